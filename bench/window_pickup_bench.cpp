// The pickup list at sizes no person types in, offscreen:
//  - showing it: how long the button's click keeps the event loop, the longest gap between two
//    ticks of a 1 ms timer until the rows are there, and the time until they are;
//  - removing every row (all selected, the delete command answered yes).
// The lines name a thousand real files over and over, so that every line is a row.
//
//   kestrel-pickup-bench [LINES...]            (default: 16000 64000 1000000)

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "platform/atomic_file.h"
#include "window_child.h"

using kestrel::testing::Child;
using namespace kestrel;

namespace {

class YesDialogs : public Dialogs {
  public:
    void ShowMessage(QWidget*, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return true; }
};

double Ms(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void Run(size_t lines) {
    QTemporaryDir appDir;
    const std::string app = appDir.path().toStdString();
    const std::string drive = app + "/c";
    MakeDirectories(drive + "/pick");
    MakeDirectories(app + "/data");
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        WriteFileAtomically(drive + "/pick/file" + std::to_string(i) + ".txt", "x");
    WriteFileAtomically(app + "/data/drives.ini", "[drives]\nC=" + drive + "\n");
    std::string text;
    for (size_t i = 0; i < lines; ++i)
        text += drive + "/pick/file" + std::to_string(i % kFiles) + ".txt\r\n";
    WriteFileAtomically(app + "/data/hitkeep.txt", text);

    MainWindowOptions options;
    options.appDir = appDir.path();
    options.listenForCompanions = false;
    TOstraSearcher window(options);
    window.resize(968, 493);
    window.show();
    QApplication::processEvents();

    // Showing.
    QElapsedTimer tick;
    double longestGap = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, Ms(tick));
        tick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    tick.start();
    timer.start();
    Child<QToolButton>(window, "HitListSpBtn")->click();
    const double clickMs = Ms(clock);
    longestGap = std::max(longestGap, Ms(tick));
    while (window.Model()->rowCount() != static_cast<int>(lines))
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    const double rowsMs = Ms(clock);
    timer.stop();

    // Removing every row.
    auto* list = Child<TMyListView>(window, "ListView1");
    ResultModel* model = window.Model();
    list->SelectionModel()->select(
        QItemSelection(model->index(0, 0), model->index(model->rowCount() - 1, 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    clock.restart();
    Child<QAction>(window, "Delete1")->trigger();
    const double removeMs = Ms(clock);
    std::printf(
        "lines %zu: show: click returns after %.1f ms, longest event-loop gap %.1f ms, rows "
        "after %.0f ms; remove all: %.0f ms (%d rows left)\n",
        lines, clickMs, longestGap, rowsMs, removeMs, model->rowCount());
    std::fflush(stdout);
    window.close();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    YesDialogs dialogs;
    SetDialogsForTesting(&dialogs);
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::stoull(argv[i]));
    if (sizes.empty()) sizes = {16000, 64000, 1000000};
    for (size_t lines : sizes) Run(lines);
    return 0;
}
