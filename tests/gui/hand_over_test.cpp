// The hand-over of a second start to the window of its data folder, in one process: the name a
// window listens under belongs to its data folder whatever path names it, the message carries the
// folder so that another folder's window refuses it, and what the window does with a start's
// command line. The real programs meet in program_instance_test.

#include <unistd.h>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "app/companion_channel.h"
#include "desktop/companion.h"
#include "index/list_files.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using testing::Child;

class HandOverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempDir> dir_;
    std::unique_ptr<testing::ScopedEnv> companionDir_;

    // A window over the portable folder `appDir` that listens for companions and hand-overs.
    std::unique_ptr<TOstraSearcher> ListeningWindow(const std::string& appDir) {
        testing::MakeDir(appDir + "data");
        SearchList list;
        list.AppendDriveRoot("C:");
        RebuildDriveCounts(list);
        testing::MakeDir(appDir + "c");
        testing::SaveAppFolder(appDir, list, {{'C', appDir + "c"}});
        MainWindowOptions options = testing::WindowOptions(appDir);
        options.listenForCompanions = true;
        auto window = std::make_unique<TOstraSearcher>(options);
        window->LoadSearchList();
        return window;
    }

  private slots:
    void init() {
        dir_ = std::make_unique<testing::TempDir>();
        companionDir_ = std::make_unique<testing::ScopedEnv>("KESTREL_COMPANION_DIR",
                                                             dir_->Path() + "/sockets");
    }
    void cleanup() {
        companionDir_.reset();
        dir_.reset();
    }

    void nameBelongsToTheFolder() {
        const std::string root = dir_->Path() + "/app/";
        testing::MakeDir(root + "data");
        testing::MakeDir(dir_->Path() + "/other/data");
        QCOMPARE(symlink(root.c_str(), (dir_->Path() + "/linked").c_str()), 0);
        const QString name = HandOverClassName(root);
        QVERIFY(IsCompanionClassName(name));
        // Every path of the same folder, and none of another.
        for (const std::string& same :
             {dir_->Path() + "/app", dir_->Path() + "/linked/", dir_->Path() + "/other/../app/"})
            QCOMPARE(HandOverClassName(same), name);
        QVERIFY(HandOverClassName(dir_->Path() + "/other/") != name);
    }

    void payloadRoundTrip_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("-search") << QStringList{"-search"};
        QTest::newRow("empty and Japanese") << QStringList{"", "検索", "-open"};
    }
    void payloadRoundTrip() {
        QFETCH(QStringList, arguments);
        const QByteArray payload = MakeHandOverPayload("/data/root/", "/opt/bin/", arguments);
        std::string root, appDir;
        QStringList split;
        QVERIFY(SplitHandOverPayload(payload, root, appDir, split));
        QCOMPARE(root, std::string("/data/root/"));
        QCOMPARE(appDir, std::string("/opt/bin/"));
        QCOMPARE(split, arguments);
    }

    void foreignPayloadsAreRefused_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no end") << QByteArray("/root/\0/bin/", 12);
        QTest::newRow("no program folder") << QByteArray("/root/\0", 7);
        QTest::newRow("empty root") << QByteArray("\0/bin/\0", 7);
        QTest::newRow("Plover's prefix") << MakeOstraPayload("x");
    }
    void foreignPayloadsAreRefused() {
        QFETCH(QByteArray, payload);
        std::string root, appDir;
        QStringList arguments;
        QVERIFY(!SplitHandOverPayload(payload, root, appDir, arguments));
    }

    void onlyPloversSearchAsksForAnUpdate_data() {
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("update");
        QTest::newRow("-search from Plover's folder")
            << "/home/me/Ostra/Plover/" << QStringList{"-search"} << true;
        QTest::newRow("-search elsewhere") << "/usr/bin/" << QStringList{"-search"} << false;
        QTest::newRow("-search not first")
            << "/home/me/Ostra/Plover/" << QStringList{"-open", "-search"} << false;
        QTest::newRow("plain start") << "/home/me/Ostra/Plover/" << QStringList{} << false;
    }
    void onlyPloversSearchAsksForAnUpdate() {
        QFETCH(QString, appDir);
        QFETCH(QStringList, arguments);
        QFETCH(bool, update);
        QCOMPARE(AsksUnattendedUpdate(appDir.toStdString(), arguments), update);
    }

    void windowTakesTheCommandLineOfItsFolder() {
        const std::string root = dir_->Path() + "/app/";
        auto window = ListeningWindow(root);
        QTimer* timer3 = Child<QTimer>(*window, "Timer3");
        QVERIFY(!timer3->isActive());

        // A plain start brings the window up: shown, not minimised.
        window->showMinimized();
        QCOMPARE(HandOverToWindow(root, "/usr/bin/", {}, 5000), HandOverResult::Done);
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
        QVERIFY(!timer3->isActive());

        // Plover's "-search" starts the deferred update, as its schedule message does.
        QCOMPARE(HandOverToWindow(root, dir_->Path() + "/Ostra/Plover/", {"-search"}, 5000),
                 HandOverResult::Done);
        QVERIFY(timer3->isActive());
        timer3->stop();

        // A message for another folder under this window's name is refused: the sender finds
        // no window for its folder.
        bool delivered = false;
        const int32_t answer =
            SendCompanionMessage(HandOverClassName(root), QStringLiteral("KestrelStart"), 1,
                                 MakeHandOverPayload(dir_->Path() + "/other/",
                                                     dir_->Path() + "/Ostra/Plover/", {"-search"}),
                                 5000, &delivered);
        QVERIFY(delivered);
        QCOMPARE(answer, int32_t{CompanionChannel::kHandOverOtherFolder});
        QVERIFY(!timer3->isActive());

        // No window listens for another folder.
        testing::MakeDir(dir_->Path() + "/other/data");
        QCOMPARE(HandOverToWindow(dir_->Path() + "/other/", "/usr/bin/", {}, 5000),
                 HandOverResult::NoWindow);
        // And none once the window is gone.
        window.reset();
        QCOMPARE(HandOverToWindow(root, "/usr/bin/", {}, 5000), HandOverResult::NoWindow);
    }
};

QTEST_MAIN(HandOverTest)
#include "hand_over_test.moc"
