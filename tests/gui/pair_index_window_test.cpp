// The window makes the pair index of its list on a thread of its own once a search has answered:
// the searches after it are narrowed by it and list the same rows, and a window that goes while
// it is being made stops it first.

#include <QTest>

#include "app/main_window.h"
#include "index/list_files.h"
#include "search/scan.h"
#include "test_support.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Names;
using kestrel::testing::Search;

class PairIndexWindowTest : public QObject {
    Q_OBJECT

  private:
    testing::RecordingDialogs dialogs_;

    // Many names, a few of them with "xy".
    static void SaveList(const testing::WindowFixture& dir) {
        SearchList list;
        list.AppendDriveRoot("C:");
        const EntryInfo info = testing::FixtureEntry(kAttrArchive, 1);
        for (int i = 0; i < 40000; ++i)
            list.AppendFile(0, (i % 9973 == 5 ? "xy" : "filler") + std::to_string(i) + ".dat",
                            info);
        RebuildDriveCounts(list);
        dir.SaveList(list);
    }

  private slots:
    void madeAfterASearchAndUsedByTheNext() {
        testing::WindowFixture dir(&dialogs_);
        SaveList(dir);
        auto window = dir.MakeWindow();
        const SearchList& list = window->List();
        QCOMPARE(list.FilePairs(), nullptr);
        Search(*window, QStringLiteral("filler12"));
        QTRY_VERIFY_WITH_TIMEOUT(list.FilePairs() != nullptr, 30000);
        const size_t filtered = BlockFilteredPassesForTesting();
        Search(*window, QStringLiteral("xy"));
        QStringList shown = Names(*window), expected;
        for (int i = 5; i < 40000; i += 9973) expected << QStringLiteral("xy%1.dat").arg(i);
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        QVERIFY(BlockFilteredPassesForTesting() > filtered);
    }

    // The thread reads the list: the window waits for it before the list goes.
    void aWindowThatGoesStopsIt() {
        testing::WindowFixture dir(&dialogs_);
        SaveList(dir);
        for (int round = 0; round < 3; ++round) {
            auto window = dir.MakeWindow();
            Search(*window, QStringLiteral("x"));
            window.reset();
        }
    }
};

QTEST_MAIN(PairIndexWindowTest)
#include "pair_index_window_test.moc"
