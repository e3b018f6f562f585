// Folder browsing at scale, offscreen: opening a folder of 100,000 entries until its first rows
// are painted, the detail thread filling every row's size, date and attributes and the icon
// thread every row's icon behind that, and the icon table's size and the process's memory after
// the icons of 100,000 rows were looked up.
//
//   kestrel-browse-bench [ENTRIES] [RUNS]      (default: 100000 5)

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/result_model.h"
#include "bench/generator.h"
#include "controls/my_list_view.h"
#include "desktop/icons.h"
#include "index/list_files.h"
#include "window_child.h"

using kestrel::testing::Child;

using namespace kestrel;

namespace {

// Bytes divided by 1024 twice, so 52,428,800 bytes read as 50.0. The last report in main uses it
// as a before and after pair, where only the difference matters.
double ResidentMB() {
    return static_cast<double>(bench::ResidentBytes()) / (1024.0 * 1024.0);
}

// Stands in for the window's message and question boxes, since nobody can answer one offscreen:
// messages are dropped and each question gets a no.
class QuietDialogs : public Dialogs {
  public:
    void ShowMessage(QWidget*, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
};

// Twenty kinds of file, as a download or project folder mixes them.
const char* const kExtensions[] = {".txt", ".png", ".jpg", ".pdf",  ".html", ".c",   ".h",
                                   ".py",  ".sh",  ".csv", ".json", ".xml",  ".md",  ".zip",
                                   ".gz",  ".mp3", ".ogg", ".svg",  ".odt",  ".docx"};

// Makes empty files whose extensions cycle with the index: file0.txt, file1.png, and again .txt at
// file20. The returned paths keep creation order, and the icon passes at the end of main walk
// them.
std::vector<std::string> MakeFolder(const std::string& folder, size_t entries) {
    std::vector<std::string> paths;
    paths.reserve(entries);
    for (size_t i = 0; i < entries; ++i) {
        const std::string path = folder + "/file" + std::to_string(i) +
                                 kExtensions[i % (sizeof kExtensions / sizeof *kExtensions)];
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        // Closed at once, because holding 100,000 descriptors open would run past the usual limit
        // per process.
        if (fd >= 0) close(fd);
        paths.push_back(path);
    }
    return paths;
}

// Compares the displayed text of column 0 row by row and selects the first match. False means no
// row has that name and the selection was left alone.
bool SelectName(TOstraSearcher& window, const QString& name) {
    for (int row = 0; row < window.Model()->rowCount(); ++row)
        if (window.Model()->data(window.Model()->index(row, 0), Qt::DisplayRole) == name) {
            Child<TMyListView>(window, "ListView1")->SelectRow(row, true);
            return true;
        }
    return false;
}

// Takes a copy to sort, so the caller's values stay in run order for printing. An even count gives
// the upper of the two middle values: for 4 values, index 2, the third smallest. The vector must
// not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is constructed, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietDialogs dialogs;
    SetDialogsForTesting(&dialogs);
    const size_t entries = argc > 1 ? std::stoull(argv[1]) : 100000;
    const int runs = argc > 2 ? std::stoi(argv[2]) : 5;

    // Declared before the window, so both folders are deleted only after the window is destroyed.
    QTemporaryDir appDir, drive;
    const std::string big = drive.path().toStdString() + "/big";
    QDir().mkpath(QString::fromStdString(big));
    const std::vector<std::string> paths = MakeFolder(big, entries);
    QDir().mkpath(appDir.path() + "/data");
    // The temporary stream is flushed and closed at the end of this statement, so the drive table
    // is complete on disk before the window is built.
    std::ofstream(appDir.path().toStdString() + "/data/drives.ini")
        << "[drives]\nC=" << drive.path().toStdString() << "\n";

    MainWindowOptions options;
    options.appDir = appDir.path();
    options.listenForCompanions = false;
    TOstraSearcher window(options);
    window.resize(968, 493);
    window.show();
    QApplication::processEvents();
    // Into C:\ through the drive list, as a user would get there.
    Child<QLineEdit>(window, "Edit1")->setText("no-such-name");
    while (!window.Flags().SearchIdle.load()) QApplication::processEvents();
    Child<QToolButton>(window, "SpeedButton4")->click();
    // Row 0 is the only drive in drives.ini. Opening it shows the "big" row that each run starts
    // from.
    Child<TMyListView>(window, "ListView1")->SelectRow(0, true);
    window.ListView1DblClick();

    std::vector<double> firstRows, allDetails, allIcons;
    for (int run = 0; run < runs; ++run) {
        if (!SelectName(window, "big")) {
            std::fprintf(stderr, "no folder row\n");
            return 1;
        }
        QElapsedTimer clock;
        // Started after the row was found, so that search is not timed. All three figures come
        // from this one clock and are cumulative: the icon time includes the detail time.
        clock.start();
        window.ListView1DblClick();
        // Paints before returning, where update() would only queue a paint for the event loop.
        window.repaint();  // the first rows as the user sees them
        firstRows.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        // Events are handled while waiting, so the main thread still takes in work queued to it.
        while (window.Browser().DetailThreadRunning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        allDetails.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        while (window.Browser().IconThreadRunning())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        allIcons.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        // Goes back up to the drive's root, where the next run looks for "big" again.
        window.ListView1KeyDown(Qt::Key_Backspace);
    }
    std::printf("browse %zu entries: first painted rows median %.1f ms (runs:", entries,
                Median(firstRows));
    for (double ms : firstRows) std::printf(" %.1f", ms);
    std::printf(")\n  every row's size, date and attributes: median %.0f ms\n", Median(allDetails));
    std::printf("  every row's icon by the icon thread: median %.0f ms\n", Median(allIcons));
    std::printf("  icon table after browsing: %zu icons\n", window.Icons().Images().Count());

    // The icons of 100,000 rows looked up one by one, as the rows in view ask for them.
    ShellIcons icons;
    // Taken once before both passes, so the growth printed covers the uncached and the cached
    // lookups together.
    const double before = ResidentMB();
    QElapsedTimer clock;
    clock.start();
    for (const std::string& path : paths) icons.GetIconCached(path, /*useCache=*/false);
    // Milliseconds for the whole pass; the report turns them into microseconds per row, so 500 ms
    // over 100,000 rows prints as 5.0.
    const double uncachedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    for (const std::string& path : paths) icons.GetIconCached(path, /*useCache=*/true);
    const double cachedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::printf(
        "icons of %zu rows: %zu icons in the table, resident growth %.1f MB; %.1f us/row "
        "uncached, %.2f us/row cached\n",
        paths.size(), icons.Images().Count(), ResidentMB() - before,
        uncachedMs * 1000.0 / static_cast<double>(paths.size()),
        cachedMs * 1000.0 / static_cast<double>(paths.size()));
    window.close();
    return 0;
}
