// The main window's own speed, offscreen: from a change of Edit1 to SearchFinished with the rows
// counted, for every keystroke of a few typed queries, over a generated search list; and the
// process's memory with the list loaded, against the search list alone.
//
//   kestrel-window-bench [ENTRIES...]      (default: 1000000 10000000)

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/result_model.h"
#include "bench/generator.h"
#include "window_child.h"

using kestrel::testing::Child;

using namespace kestrel;

namespace {

double ResidentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Queries typed one character at a time, as a user types them.
const char* const kQueries[] = {"report", "xylophone", "資料", "a", "screenshot", "2024"};

// The list is made in memory: the start-up question about a missing list is answered No.
class QuietDialogs : public Dialogs {
  public:
    void ShowMessage(QWidget*, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietDialogs dialogs;
    SetDialogsForTesting(&dialogs);
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::stoull(argv[i]));
    if (sizes.empty()) sizes = {1000000, 10000000};

    for (size_t entries : sizes) {
        QTemporaryDir appDir;
        double baseMB = ResidentMB();
        MainWindowOptions options;
        options.appDir = appDir.path();
        options.listenForCompanions = false;
        TOstraSearcher window(options);
        window.resize(968, 493);
        window.show();
        QApplication::processEvents();
        double windowMB = ResidentMB();
        bench::GenerateSearchList(entries, window.ForTesting().searchList);
        window.ForTesting().searchList.ShrinkToFit();
        double listBytes = static_cast<double>(window.ForTesting().searchList.MemoryBytes());

        std::vector<double> latencies;
        for (const char* query : kQueries) {
            QString text = QString::fromUtf8(query);
            for (int length = 1; length <= text.size(); ++length) {
                QElapsedTimer clock;
                clock.start();
                Child<QLineEdit>(window, "Edit1")->setText(text.left(length));
                while (!window.Flags().SearchIdle.load())
                    QApplication::processEvents(QEventLoop::AllEvents, 1);
                // The rows are counted and the visible ones drawn, as the user sees them.
                int rows = window.Model()->rowCount();
                window.repaint();
                latencies.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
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
        std::printf(
            "  memory: process %.0f MB (empty window %.0f MB, before %.0f MB); list %.0f MB "
            "(%.1f B/entry); process growth / list %.2f\n",
            loadedMB, windowMB, baseMB, engineMB, listBytes / static_cast<double>(entries),
            processListMB / engineMB);
        std::fflush(stdout);
        window.close();
    }
    return 0;
}
