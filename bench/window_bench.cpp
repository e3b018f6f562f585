// The main window's own speed, offscreen, over a generated search list:
//  - keystrokes: from a change of Edit1 to SearchFinished with the rows counted and drawn, for
//    every keystroke of a few typed queries (after a first search, once the pair index the window
//    then makes is there); the process's memory against the list alone;
//  - 100,000 rows: the same for "a" with the hit limit at 100,000;
//  - a typing storm: 100 keys as fast as the event loop takes them, the longest gap between two
//    ticks of a 1 ms timer meanwhile, and whether the rows left are those of the last query;
//  - with --start: from the start of a new process, which loads the saved list (its image), to
//    the first search answered;
//  - with --save: a completed update's list handed to the window's list owner, which counts its
//    drive runs and saves it in full on its own thread: the longest gap of the window's event
//    loop (a 1 ms timer) from the hand-over to the end of the save, and how long each step took.
//
//   kestrel-window-bench [ENTRIES...]          (default: 1000000 10000000)
//   kestrel-window-bench --start [ENTRIES...]
//   kestrel-window-bench --save [ENTRIES...]   (default: 10000000; 3 runs each)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/result_model.h"
#include "bench/generator.h"
#include "index/list_files.h"
#include "window_child.h"

using kestrel::testing::Child;

using namespace kestrel;

namespace {

double ResidentMB() {
    return static_cast<double>(bench::ResidentBytes()) / (1024.0 * 1024.0);
}

// Queries typed one character at a time, as a user types them. Their first one or two
// characters are where a search has least to go on: common letters ("re", "sc"), rare ones
// ("xy", "zi", "js", "qt"), and two kanji or kana.
const char* const kQueries[] = {"report", "xylophone", "資料", "a",    "screenshot", "2024",
                                "zip",    "json",      "qt",   "写真", "ファイル"};

// The list is made in memory: the start-up question about a missing list is answered No.
class QuietDialogs : public Dialogs {
  public:
    void ShowMessage(QWidget*, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QLineEdit* Edit1(TOstraSearcher& window) {
    return Child<QLineEdit>(window, "Edit1");
}

void WaitForSearch(TOstraSearcher& window) {
    while (!window.Flags().SearchIdle.load()) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

QStringList RowNames(TOstraSearcher& window) {
    QStringList names;
    ResultModel* model = window.Model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->data(model->index(row, 0), Qt::DisplayRole).toString();
    return names;
}

// "a" with the hit limit at 100,000: keystroke to painted rows, from an empty query each time.
void HundredThousandRows(TOstraSearcher& window, size_t entries) {
    const int64_t before = window.ForTesting().settings.MaxHits;
    window.ForTesting().settings.MaxHits = 100000;
    std::vector<double> times;
    int rows = 0;
    for (int run = 0; run < 7; ++run) {
        Edit1(window)->clear();
        WaitForSearch(window);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        Edit1(window)->setText(QStringLiteral("a"));
        WaitForSearch(window);
        rows = window.Model()->rowCount();
        window.repaint();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With the 100,000 rows still shown: everything the process holds, list included.
    const double residentMB = ResidentMB();
    std::printf(
        "entries %zu: \"a\" with limit 100,000: %d rows, keystroke to painted rows median "
        "%.1f ms (min %.1f, max %.1f, %zu runs); resident %.0f MB (%.1f B/entry)\n",
        entries, rows, Median(times), times.front(), times.back(), times.size(), residentMB,
        residentMB * 1024.0 * 1024.0 / static_cast<double>(entries));
    Edit1(window)->clear();
    WaitForSearch(window);
    window.ForTesting().settings.MaxHits = before;
}

// 100 keys, each posted when the event loop has taken the one before; a 1 ms timer meanwhile
// shows the longest stretch the loop was busy.
void TypingStorm(TOstraSearcher& window, size_t entries) {
    const QString words = QStringLiteral("report xylophone 資料 screenshot 2024 notes");
    QElapsedTimer clock;
    clock.start();
    int64_t lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const int64_t now = clock.nsecsElapsed();
        if (lastTick > 0) longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);
    QString text;
    int keys = 0;
    bool done = false;
    std::function<void()> nextKey = [&] {
        // Type on through the words; a space ends a word and clears the query, as a new query.
        const QChar key = words[keys % words.size()];
        text = key == QLatin1Char(' ') ? QString() : text + key;
        Edit1(window)->setText(text);
        if (++keys < 100)
            QTimer::singleShot(0, nextKey);
        else
            done = true;
    };
    QTimer::singleShot(0, nextKey);
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double typingMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    WaitForSearch(window);
    QApplication::processEvents();
    ticker.stop();
    const QStringList left = RowNames(window);
    // The same query once more, alone: the rows the storm must have left.
    Edit1(window)->clear();
    WaitForSearch(window);
    Edit1(window)->setText(text);
    WaitForSearch(window);
    const QStringList expected = RowNames(window);
    std::printf(
        "entries %zu: typing storm of %d keys in %.0f ms, longest event-loop gap %.1f ms; "
        "rows left %lld, %s the last query's (\"%s\")\n",
        entries, keys, typingMs, static_cast<double>(longestGap) / 1e6,
        static_cast<long long>(left.size()), left == expected ? "exactly" : "NOT",
        text.toUtf8().constData());
    Edit1(window)->clear();
    WaitForSearch(window);
}

// ---- window start

// The child: a window over the saved list in appDir, one search, a line on stdout when answered.
int StartChild(const QString& appDir) {
    QuietDialogs dialogs;
    SetDialogsForTesting(&dialogs);
    MainWindowOptions options;
    options.appDir = appDir;
    options.listenForCompanions = false;
    TOstraSearcher window(options);
    window.resize(968, 493);
    window.show();
    // The list loads once the window is on screen.
    while (window.List().FileCount() == 0) QApplication::processEvents(QEventLoop::AllEvents, 1);
    Edit1(window)->setText(QStringLiteral("xylophone"));
    WaitForSearch(window);
    window.repaint();
    std::printf("answered %d %zu\n", window.Model()->rowCount(), window.List().FileCount());
    std::fflush(stdout);
    return 0;
}

void WindowStart(const char* program, size_t entries) {
    QTemporaryDir appDir;
    {
        SearchList list;
        bench::GenerateSearchList(entries, list);
        RebuildDriveCounts(list);
        if (!SaveSearchList(appDir.path().toStdString() + "/", list)) {
            std::printf("entries %zu: cannot save the list\n", entries);
            return;
        }
    }
    std::vector<double> times;
    QByteArray answer;
    for (int run = 0; run < 6; ++run) {
        QProcess child;
        QElapsedTimer clock;
        clock.start();
        child.start(QString::fromLocal8Bit(program),
                    {QStringLiteral("--start-child"), appDir.path()});
        while (child.state() != QProcess::NotRunning && !child.canReadLine())
            child.waitForReadyRead(1);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        answer = child.readLine().trimmed();
        child.waitForFinished(-1);
        if (run > 0) times.push_back(ms);  // the first run warms the page cache
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "entries %zu: window start to the first search answered: median %.0f ms (min %.0f, "
        "max %.0f, %zu runs; %s)\n",
        entries, Median(times), times.front(), times.back(), times.size(), answer.constData());
    std::fflush(stdout);
}

// Hands a generated list to the window's owner as a completed update would, and waits for the
// save that follows. Returns the milliseconds of the hand-over (on the main thread: the drive
// runs are counted there, pumping events) and of the whole save; gapMs receives the longest
// stretch the event loop was busy meanwhile.
void InstallAndSave(TOstraSearcher& window, SearchList& built, double& installMs, double& saveMs,
                    double& gapMs) {
    ListOwner& owner = window.ForTesting().owner;
    QElapsedTimer clock;
    int64_t lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const int64_t now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);
    QApplication::processEvents();
    clock.start();
    lastTick = 0;
    owner.InstallBuilt(built, [] { QApplication::processEvents(); });
    installMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    while (owner.Saving()) QApplication::processEvents(QEventLoop::AllEvents, 1);
    saveMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const int64_t now = clock.nsecsElapsed();
    longestGap = std::max(longestGap, now - lastTick);
    ticker.stop();
    gapMs = static_cast<double>(longestGap) / 1e6;
}

// A window as a portable copy in its own temporary folder: whatever it saves stays there.
struct BenchWindow {
    QTemporaryDir appDir;
    std::unique_ptr<TOstraSearcher> window;
    BenchWindow() {
        QDir(appDir.path()).mkpath(QStringLiteral("data"));
        MainWindowOptions options;
        options.appDir = appDir.path();
        options.listenForCompanions = false;
        window = std::make_unique<TOstraSearcher>(options);
        window->resize(968, 493);
        window->show();
        QApplication::processEvents();
    }
};

// The longest gap of the same 1 ms timer over so long with nothing to do: what the machine's
// load alone costs the loop.
double IdleGapMs(double milliseconds) {
    QElapsedTimer clock;
    int64_t lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const int64_t now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start(1);
    while (static_cast<double>(clock.nsecsElapsed()) / 1e6 < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return static_cast<double>(longestGap) / 1e6;
}

void BackgroundSave(size_t entries) {
    std::vector<double> installs, saves, gaps, idleGaps;
    for (int run = 0; run < 3; ++run) {
        BenchWindow bench;
        SearchList built;
        bench::GenerateSearchList(entries, built);
        built.ShrinkToFit();
        double installMs = 0, saveMs = 0, gapMs = 0;
        InstallAndSave(*bench.window, built, installMs, saveMs, gapMs);
        if (bench.window->ForTesting().owner.LastSaveOutcome() != SaveOutcome::Saved) {
            std::printf("entries %zu: the save failed\n", entries);
            return;
        }
        installs.push_back(installMs);
        saves.push_back(saveMs);
        gaps.push_back(gapMs);
        idleGaps.push_back(IdleGapMs(saveMs));
        std::printf(
            "entries %zu, run %d: hand-over %.0f ms, saved after %.0f ms, longest event-loop "
            "gap %.1f ms (idle for as long: %.1f ms)\n",
            entries, run + 1, installMs, saveMs, gapMs, idleGaps.back());
        std::fflush(stdout);
        bench.window->close();
    }
    std::printf(
        "entries %zu: update's list saved in the background: hand-over median %.0f ms, save "
        "done after median %.0f ms, longest event-loop gap median %.1f ms (max %.1f; idle "
        "window over as long: median %.1f ms; %zu runs)\n",
        entries, Median(installs), Median(saves), Median(gaps),
        *std::max_element(gaps.begin(), gaps.end()), Median(idleGaps), gaps.size());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--save") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QuietDialogs dialogs;
        SetDialogsForTesting(&dialogs);
        std::vector<size_t> sizes;
        for (int i = 2; i < argc; ++i) sizes.push_back(std::stoull(argv[i]));
        if (sizes.empty()) sizes = {10000000};
        for (size_t entries : sizes) BackgroundSave(entries);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--start-child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return StartChild(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 2 && std::string(argv[1]) == "--start") {
        QCoreApplication app(argc, argv);
        std::vector<size_t> sizes;
        for (int i = 2; i < argc; ++i) sizes.push_back(std::stoull(argv[i]));
        if (sizes.empty()) sizes = {1000000, 10000000};
        for (size_t entries : sizes) WindowStart(argv[0], entries);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietDialogs dialogs;
    SetDialogsForTesting(&dialogs);
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::stoull(argv[i]));
    if (sizes.empty()) sizes = {1000000, 10000000};

    for (size_t entries : sizes) {
        double baseMB = ResidentMB();
        BenchWindow bench;
        TOstraSearcher& window = *bench.window;
        double windowMB = ResidentMB();
        {
            // As an update leaves it: handed to the owner, which saves it; the keystrokes are
            // timed once the save has ended.
            SearchList built;
            bench::GenerateSearchList(entries, built);
            built.ShrinkToFit();
            double installMs = 0, saveMs = 0, gapMs = 0;
            InstallAndSave(window, built, installMs, saveMs, gapMs);
        }
        double listBytes = static_cast<double>(window.List().MemoryBytes());

        // The window makes the pair index of its list on a thread once a search has answered;
        // the user reads those rows before typing on. (Keystrokes while it is being made wait
        // for the processors it takes.)
        {
            QElapsedTimer made;
            made.start();
            Edit1(window)->setText(QStringLiteral("a"));
            WaitForSearch(window);
            const SearchList& list = window.List();
            while (!list.FilePairs() && made.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::printf(
                "entries %zu: pair index made %.0f ms after the first search (%.2f B/entry)\n",
                entries, static_cast<double>(made.nsecsElapsed()) / 1e6,
                list.FilePairs() ? static_cast<double>(list.FilePairs()->MemoryBytes()) /
                                       static_cast<double>(entries)
                                 : 0.0);
            Edit1(window)->clear();
            WaitForSearch(window);
        }
        std::vector<double> latencies, answeredTimes;
        std::vector<std::pair<double, std::string>> slowest;  // keystroke time, query
        for (const char* query : kQueries) {
            QString text = QString::fromUtf8(query);
            for (int length = 1; length <= text.size(); ++length) {
                QElapsedTimer clock;
                clock.start();
                Child<QLineEdit>(window, "Edit1")->setText(text.left(length));
                while (!window.Flags().SearchIdle.load())
                    QApplication::processEvents(QEventLoop::AllEvents, 1);
                const double answered = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                // The rows are counted and the visible ones drawn, as the user sees them.
                int rows = window.Model()->rowCount();
                window.repaint();
                latencies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
                answeredTimes.push_back(answered);
                slowest.emplace_back(latencies.back(), text.left(length).toStdString());
                (void)rows;
            }
            Child<QLineEdit>(window, "Edit1")->clear();
            QApplication::processEvents();
        }
        double loadedMB = ResidentMB();
        std::sort(latencies.begin(), latencies.end());
        auto percentile = [&](double p) {
            size_t index = static_cast<size_t>(p * static_cast<double>(latencies.size() - 1) + 0.5);
            return latencies[index];
        };
        double engineMB = listBytes / (1024.0 * 1024.0);
        double processListMB = loadedMB - windowMB;
        std::printf("entries %zu: keystrokes %zu  p50 %.1f ms  p95 %.1f ms  max %.1f ms\n", entries,
                    latencies.size(), percentile(0.5), percentile(0.95), latencies.back());
        // The same without the paint (to SearchIdle), and the slowest keystrokes.
        std::sort(answeredTimes.begin(), answeredTimes.end());
        std::sort(slowest.rbegin(), slowest.rend());
        std::string slow;
        for (size_t i = 0; i < std::min<size_t>(5, slowest.size()); ++i) {
            char item[64];
            std::snprintf(item, sizeof item, " \"%s\" %.1f", slowest[i].second.c_str(),
                          slowest[i].first);
            slow += item;
        }
        std::printf("  answered (before the paint): p50 %.1f ms  p95 %.1f ms; slowest:%s\n",
                    answeredTimes[answeredTimes.size() / 2],
                    answeredTimes[static_cast<size_t>(
                        0.95 * static_cast<double>(answeredTimes.size() - 1) + 0.5)],
                    slow.c_str());
        std::printf(
            "  memory: process %.0f MB (empty window %.0f MB, before %.0f MB); list %.0f MB "
            "(%.1f B/entry); process growth / list %.2f\n",
            loadedMB, windowMB, baseMB, engineMB, listBytes / static_cast<double>(entries),
            processListMB / engineMB);
        std::fflush(stdout);
        HundredThousandRows(window, entries);
        TypingStorm(window, entries);
        window.close();
    }
    return 0;
}
