// A close that reaches the window inside a worker's hand-off (the events such a hand-off pumps:
// the end of an update counts its drives so) is put off until the hand-off is over, then done:
// done at once, it would wait for the worker that waits for the hand-off.

#include <QFile>
#include <QTest>
#include <atomic>
#include <thread>

#include "index/list_files.h"
#include "platform/thread.h"
#include "window_fixture.h"

using namespace kestrel;

class CloseInHandOffTest : public QObject {
    Q_OBJECT

  private slots:
    void closeInsideAHandOffHappensAfterIt() {
        testing::RecordingDialogs dialogs;
        testing::WindowFixture dir(&dialogs);
        SearchList list;
        list.AppendDriveRoot("C:");
        RebuildDriveCounts(list);
        dir.SaveList(list);
        auto window = dir.MakeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString settings = QString::fromStdString(dir / "data/searchdata.ini");
        QVERIFY(!QFile::exists(settings));

        std::atomic<int> closedInside{-1};
        std::thread worker([&] {
            MainThreadDispatcher::Instance().RunAndWait(
                [&] { closedInside = window->close() ? 1 : 0; });
        });
        QTRY_VERIFY_WITH_TIMEOUT(closedInside.load() != -1, 20000);
        worker.join();
        QCOMPARE(closedInside.load(), 0);  // put off, not refused
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        QVERIFY(QFile::exists(settings));  // the close's own work ran
    }
};

QTEST_MAIN(CloseInHandOffTest)
#include "close_in_hand_off_test.moc"
