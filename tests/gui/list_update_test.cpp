// Updating the search list from the main window: the update dialog, the power-off request, the
// cancel button, both update modes, closing during an update and the unattended "-search".

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <random>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "desktop/companion.h"
#include "index/list_files.h"
#include "platform/power.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;

namespace {

// Accepts the update dialog with the given boxes.
class ScriptedDialogs : public Dialogs {
  public:
    bool shutdown = false, force = false, accept = true;
    QStringList messages;
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    int ExecDialog(QDialog& dialog) override {
        if (auto* exit = qobject_cast<TAppExitDlg*>(&dialog)) {
            exit->CheckBox1->setChecked(shutdown);
            exit->CheckBox2->setChecked(force);
        }
        return accept ? QDialog::Accepted : QDialog::Rejected;
    }
};

class FakePower : public PowerControl {
  public:
    int requests = 0;
    bool forced = false;
    bool PowerOff(bool force) override {
        ++requests;
        forced = force;
        return true;
    }
};

}  // namespace

class ListUpdateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::WindowFixture> dir_;
    ScriptedDialogs dialogs_;
    FakePower power_;
    std::string appDir_;

    // A drive C: with `files` files, and an old list on disk with one file "old.txt".
    void MakeFixture(int files, const std::string& appDir) {
        appDir_ = appDir;
        for (int i = 0; i < files; ++i)
            testing::WriteFile(
                appDir + "c/folder" + std::to_string(i % 7) + "/new" + std::to_string(i) + ".txt",
                "x");
        SearchList old;
        old.AppendDriveRoot("C:");
        old.AppendFile(
            0, "old.txt",
            EntryInfo{PackTimeText("2020/01/01 00:00"), PackTimeText("2020/01/01 00:00"), 0x10, 1});
        RebuildDriveCounts(old);
        testing::SaveAppFolder(appDir, old, {{'C', appDir + "c"}});
    }

    std::unique_ptr<TOstraSearcher> MakeWindow() { return testing::MakeLoadedWindow(appDir_); }

    static void WaitForBuilder(TOstraSearcher& window) {
        QTRY_VERIFY_WITH_TIMEOUT(
            window.Flags().BuilderIdle.load() && Child<QFrame>(window, "Panel3")->isHidden(),
            20000);
    }

    std::string ListFileText() const {
        return testing::ReadFile(appDir_ + "data/sachfile.txt") +
               testing::ReadFile(appDir_ + "data/sach.txt");
    }

  private slots:
    void init() {
        dialogs_ = ScriptedDialogs();
        power_ = FakePower();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        SetPowerControlForTesting(&power_);
    }
    void cleanup() {
        SetPowerControlForTesting(nullptr);
        dir_.reset();
    }

    void updateWithPowerOff_data() {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no power-off") << false << false << QString();
        QTest::newRow("power-off")
            << true << false
            << QStringLiteral("検索リストの更新後に、コンピューターをシャットダウンします。");
        QTest::newRow("forced")
            << true << true
            << QStringLiteral(
                   "検索リストの更新後に、コンピューターを強制的にシャットダウンします。");
    }
    void updateWithPowerOff() {
        QFETCH(bool, shutdown);
        QFETCH(bool, force);
        QFETCH(QString, notice);
        MakeFixture(20, dir_->Path() + "/");
        auto window = MakeWindow();
        dialogs_.shutdown = shutdown;
        dialogs_.force = force;
        window->SearchNewMenuClick();
        QCOMPARE(Child<QLabel>(*window, "NoticeLabel")->text(), notice);
        WaitForBuilder(*window);
        QCOMPARE(window->List().FileCount(), size_t{20});
        // Saved at once, without waiting for the close (a power-off waits for the save).
        QTRY_VERIFY_WITH_TIMEOUT(ListFileText().find("new0.txt") != std::string::npos, 10000);
        QTRY_VERIFY(!window->HasUnsavedList());
        QCOMPARE(window->List().FileDriveCounts, (std::vector<std::string>{"C=20"}));
        QCOMPARE(power_.requests, shutdown ? 1 : 0);
        QCOMPARE(power_.forced, force);
        QVERIFY(Child<QLabel>(*window, "NoticeLabel")->text().isEmpty());
        QVERIFY(Child<QLabel>(*window, "NoticeLabel")->isHidden());
        QVERIFY(Child<QLineEdit>(*window, "Edit1")->isEnabled() &&
                Child<QAction>(*window, "OptionMenu")->isEnabled());
        if (shutdown) QVERIFY(ListFileText().find("new0.txt") != std::string::npos);
    }

    void cancelledDialogStartsNothing() {
        MakeFixture(3, dir_->Path() + "/");
        auto window = MakeWindow();
        dialogs_.accept = false;
        window->SearchNewMenuClick();
        QVERIFY(window->ListBuilder() == nullptr);
        QCOMPARE(window->List().FileCount(), size_t{1});
    }

    void cancelInNormalModeRestoresTheSavedList() {
        MakeFixture(3000, dir_->Path() + "/");
        auto window = MakeWindow();
        dialogs_.shutdown = true;
        // A running scan makes the builder yield after every entry: the update stays running.
        window->ForTesting().flags.SearchInProgress = true;
        window->SearchNewMenuClick();
        QTRY_VERIFY(!Child<QLabel>(*window, "ProgressLabel")->text().isEmpty());
        QVERIFY(!Child<QFrame>(*window, "Panel3")->isHidden());
        QVERIFY(Child<QLabel>(*window, "StaticText1")->isHidden());
        QVERIFY(!Child<QLineEdit>(*window, "Edit1")->isEnabled());
        window->File1Click();
        QVERIFY(!Child<QAction>(*window, "SearchNewMenu")->isEnabled());
        QVERIFY(!Child<QAction>(*window, "OptionMenu")->isEnabled());
        // A companion's update request during the update starts nothing.
        window->Timer3Timer();
        QTest::mouseClick(Child<QPushButton>(*window, "CancelBtn"), Qt::LeftButton);
        window->ForTesting().flags.SearchInProgress = false;
        WaitForBuilder(*window);
        QVERIFY(window->Flags().BuildCancelled.load());
        QCOMPARE(window->List().FileCount(), size_t{1});  // the saved list again
        QCOMPARE(std::string(window->List().FileName(0)), std::string("old.txt"));
        QVERIFY(!window->HasUnsavedList());
        QCOMPARE(power_.requests, 0);
        QVERIFY(Child<QLabel>(*window, "NoticeLabel")->text().isEmpty());
        window->File1Click();
        QVERIFY(Child<QAction>(*window, "SearchNewMenu")->isEnabled());
    }

    void updateAndSearchKeepsTheOldListSearchable() {
        MakeFixture(2000, dir_->Path() + "/");
        auto window = MakeWindow();
        window->ForTesting().settings.SearchWhileUpdating = true;
        window->ForTesting().flags.SearchInProgress = true;
        window->SearchNewMenuClick();
        QTRY_VERIFY(!Child<QLabel>(*window, "ProgressLabel")->text().isEmpty());
        QVERIFY(Child<QLineEdit>(*window, "Edit1")->isEnabled());
        QCOMPARE(window->List().FileCount(), size_t{1});
        window->Tool1Click();
        QVERIFY(Child<QAction>(*window, "N7")->isEnabled());  // criteria searches stay usable
        window->ForTesting().flags.SearchInProgress = false;
        WaitForBuilder(*window);
        QCOMPARE(window->List().FileCount(), size_t{2000});
        QCOMPARE(window->Update().BuildingList().FileCount(), size_t{0});
    }

    void closingDuringAnUpdateNeverSavesAHalfList() {
        MakeFixture(3000, dir_->Path() + "/");
        const std::string before = ListFileText();
        for (bool searchWhileUpdating : {false, true}) {
            auto window = MakeWindow();
            window->ForTesting().settings.SearchWhileUpdating = searchWhileUpdating;
            window->ForTesting().flags.SearchInProgress = true;
            window->SearchNewMenuClick();
            QTRY_VERIFY(!Child<QLabel>(*window, "ProgressLabel")->text().isEmpty());
            window->close();
            QVERIFY(window->Flags().BuilderIdle.load());
            QVERIFY(window->ListBuilder() == nullptr);
            QCOMPARE(ListFileText(), before);
        }
    }

    // Typing, updating in both modes, cancelling, quitting and starting again in a random order:
    // whenever no update runs, the list in memory is the last complete one, and so is the list a
    // restart loads.
    void anyOrderOfTypingUpdatingCancellingAndRestarting() {
        MakeFixture(1200, dir_->Path() + "/");
        for (const char* name : {"sach.txt", "sachfile.txt", "sachinfo1.txt", "sachinfo2.txt"})
            QFile::remove(QString::fromStdString(appDir_ + "data/" + name));
        std::mt19937 random(20261217);
        size_t expected = 0;  // files of the last complete list
        bool updating = false;
        auto window = MakeWindow();
        // Once an update has ended, what it left is the list to expect from then on.
        auto observe = [&] {
            if (!updating || !window->Flags().BuilderIdle.load() ||
                !Child<QFrame>(*window, "Panel3")->isHidden())
                return;
            updating = false;
            if (!window->Flags().BuildCancelled.load()) expected = 1200;
        };
        for (int step = 0; step < 80; ++step) {
            switch (random() % 6) {
                case 0:
                case 1:
                    Child<QLineEdit>(*window, "Edit1")
                        ->setText(QStringLiteral("new%1").arg(random() % 100));
                    break;
                case 2:
                    if (!updating) {
                        window->ForTesting().settings.SearchWhileUpdating = random() % 2;
                        window->SearchNewMenuClick();
                        updating = true;
                    }
                    break;
                case 3:
                    Child<QPushButton>(*window, "CancelBtn")->click();
                    break;
                case 4:
                    window->close();  // stops a running update first
                    observe();
                    QVERIFY(!updating);
                    window = MakeWindow();
                    QCOMPARE(window->List().FileCount(), expected);
                    break;
                default:
                    QTest::qWait(static_cast<int>(random() % 20));
                    break;
            }
            QCoreApplication::processEvents();
            observe();
            if (!updating) QCOMPARE(window->List().FileCount(), expected);
        }
        WaitForBuilder(*window);
        observe();
        QCOMPARE(window->List().FileCount(), expected);
    }

    // ---- former bugs

    // Typing through the end of an update-and-search update: the builder's last hand-off searches
    // again inside the wait of a search stop, which stopped the same thread a second time.
    void typingThroughTheEndOfAnUpdateNeverCrashes() {
        MakeFixture(1500, dir_->Path() + "/");
        auto window = MakeWindow();
        window->ForTesting().settings.SearchWhileUpdating = true;
        for (int round = 0; round < 4; ++round) {
            window->SearchNewMenuClick();
            int key = 0;
            while (!(window->Flags().BuilderIdle.load() &&
                     Child<QFrame>(*window, "Panel3")->isHidden())) {
                Child<QLineEdit>(*window, "Edit1")
                    ->setText(QStringLiteral("new%1").arg(key++ % 40));
                QCoreApplication::processEvents();
            }
            Child<QLineEdit>(*window, "Edit1")->setText(QStringLiteral("new12"));
            QTRY_VERIFY(window->Flags().SearchIdle.load());
            QCOMPARE(window->List().FileCount(), size_t{1500});
            // "new12", "new120".."new129", "new1200".."new1299"
            QCOMPARE(window->Records().size(), size_t{111});
        }
    }

    // No search may run while a normal update fills the live lists: not from typing, 再検索,
    // the criteria commands or a companion's query.
    void noSearchStartsDuringANormalUpdate() {
        MakeFixture(3000, dir_->Path() + "/");
        auto window = MakeWindow();
        Child<QLineEdit>(*window, "Edit1")->setText(QStringLiteral("old"));
        QTRY_VERIFY(window->Flags().SearchIdle.load());
        window->ForTesting().flags.SearchInProgress =
            true;  // the builder yields: the update stays running
        window->SearchNewMenuClick();
        QTRY_VERIFY(!Child<QLabel>(*window, "ProgressLabel")->text().isEmpty());
        QVERIFY(!Child<QToolButton>(*window, "SpeedButton3")->isEnabled());
        Child<QToolButton>(*window, "SpeedButton3")->click();
        window->SpeedButton3Click();
        Child<QLineEdit>(*window, "Edit1")->setText(QStringLiteral("new"));
        window->Edit1Change(Child<QLineEdit>(*window, "Edit1"));
        window->ComboBox3Change(Child<QComboBox>(*window, "ComboBox3"));
        Child<QCheckBox>(*window, "CheckBox4")->setChecked(true);
        window->Tool1Click();
        QVERIFY(!Child<QAction>(*window, "N7")->isEnabled());
        QVERIFY(window->SearchThread() == nullptr);
        QVERIFY(window->Flags().SearchIdle.load());
        window->ForTesting().flags.SearchInProgress = false;
        WaitForBuilder(*window);
        // The update's end searches once, over the complete list.
        QTRY_VERIFY(window->Flags().SearchIdle.load() && window->Records().size() > 0);
        QVERIFY(Child<QToolButton>(*window, "SpeedButton3")->isEnabled());
    }

    // A cancelled normal update used to leave the half-walked list in memory, and the close
    // saved it over nothing or kept the earlier update's list unsaved.
    void cancelledUpdateLeavesTheLastCompleteList() {
        MakeFixture(3000, dir_->Path() + "/");
        auto removeListFiles = [this] {
            for (const char* name : {"sach.txt", "sachfile.txt", "sachinfo1.txt", "sachinfo2.txt"})
                QFile::remove(QString::fromStdString(appDir_ + "data/" + name));
        };
        auto cancelEarly = [](TOstraSearcher& window) {
            window.ForTesting().flags.SearchInProgress =
                true;  // the builder yields after every entry
            window.SearchNewMenuClick();
            QTRY_VERIFY(!Child<QLabel>(window, "ProgressLabel")->text().isEmpty());
            Child<QPushButton>(window, "CancelBtn")->click();
            window.ForTesting().flags.SearchInProgress = false;
            WaitForBuilder(window);
            QVERIFY(window.Flags().BuildCancelled.load());
        };

        // No list, one complete update (saved at once), then a cancelled one: the complete list
        // stays, on disk and in memory.
        removeListFiles();
        {
            auto window = MakeWindow();
            window->SearchNewMenuClick();
            WaitForBuilder(*window);
            QCOMPARE(window->List().FileCount(), size_t{3000});
            cancelEarly(*window);
            QCOMPARE(window->List().FileCount(), size_t{3000});
            QTRY_VERIFY(!window->HasUnsavedList());
            window->close();
        }
        SearchList saved;
        QVERIFY(LoadSearchList(appDir_, saved));
        QCOMPARE(saved.FileCount(), size_t{3000});
        QCOMPARE(saved.FolderCount(), size_t{8});

        // No list and only a cancelled update: nothing in memory, nothing saved.
        removeListFiles();
        {
            auto window = MakeWindow();
            cancelEarly(*window);
            QCOMPARE(window->List().FileCount(), size_t{0});
            QCOMPARE(window->List().FolderCount(), size_t{0});
            QVERIFY(!window->HasUnsavedList());
            window->close();
        }
        QVERIFY(!LoadSearchList(appDir_, saved));
    }

    // The query field lost the focus to 最大数 when it was disabled for the update.
    void theQueryFieldHasTheFocusAgainAfterAnUpdate() {
        MakeFixture(50, dir_->Path() + "/");
        auto window = MakeWindow();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        Child<QLineEdit>(*window, "Edit1")->setFocus();
        QTRY_VERIFY(Child<QLineEdit>(*window, "Edit1")->hasFocus());
        window->SearchNewMenuClick();
        WaitForBuilder(*window);
        QTRY_VERIFY(Child<QLineEdit>(*window, "Edit1")->hasFocus());
    }

    // A drives.ini entry that points at a missing folder emptied that drive without a word.
    void aDriveWithoutItsFolderIsReportedAfterTheUpdate() {
        MakeFixture(5, dir_->Path() + "/");
        const std::string gone = dir_->Path() + "/gone";
        testing::WriteDrivesIni(appDir_, {{'C', appDir_ + "c"}, {'D', gone}});
        auto window = MakeWindow();
        window->SearchNewMenuClick();
        WaitForBuilder(*window);
        QTRY_COMPARE(dialogs_.messages.size(), 1);
        QVERIFY2(dialogs_.messages[0].contains(QStringLiteral("ドライブ D: のフォルダ「") +
                                               QString::fromStdString(gone) +
                                               QStringLiteral("」がありません")),
                 qPrintable(dialogs_.messages[0]));
        QVERIFY(!dialogs_.messages[0].contains(QStringLiteral("ドライブ C:")));
        QCOMPARE(window->List().FileCount(), size_t{5});
    }

    // A drive whose folder holds a NUL byte would be cut short at every system call: the table
    // refuses it, the window names it after the update, and the other drive is walked.
    void aDriveTheTableRefusesIsNamedAfterTheUpdate() {
        MakeFixture(5, dir_->Path() + "/");
        testing::WriteFile(appDir_ + "d/only.txt", "d");
        testing::WriteFile(
            appDir_ + "data/drives.ini",
            "[drives]\nC=" + appDir_ + "c\nD=" + appDir_ + "d" + std::string("\0/x", 3) + "\n");
        auto window = MakeWindow();
        Child<QAction>(*window, "SearchNewMenu")->trigger();
        WaitForBuilder(*window);
        QTRY_COMPARE(dialogs_.messages.size(), 1);
        QVERIFY2(dialogs_.messages[0].contains(QStringLiteral("ドライブ D: のフォルダ「") +
                                               QString::fromStdString(appDir_ + "d") +
                                               QStringLiteral("\\0/x」は使えません")),
                 qPrintable(dialogs_.messages[0]));
        QVERIFY(!dialogs_.messages[0].contains(QStringLiteral("ドライブ C:")));
        QCOMPARE(window->List().FileCount(), size_t{5});  // nothing of d/ under D:
    }

    // An unattended update run with a display (by Plover's schedule) has nobody to answer a
    // message box: a save that fails is printed, never shown in a box that waits for ever.
    void unattendedUpdateNeverWaitsOnAMessageBox() {
        const std::string appDir = dir_->Path() + "/Ostra/Plover/";
        MakeFixture(5, appDir);
        QFile::remove(QString::fromStdString(appDir + "data/sachinfo2.txt"));
        testing::MakeDir(appDir + "data/sachinfo2.txt/inside");
        MainWindowOptions options = testing::WindowOptions(appDir);
        options.arguments = {QStringLiteral("-search")};
        TOstraSearcher window(options);
        QVERIFY(window.Unattended());
        // A small drive is walked, and the window closed, between two looks at the builder: the
        // list left unsaved (its save failed) shows the update ran all the same.
        QTRY_VERIFY(window.ListBuilder() != nullptr || window.HasUnsavedList());
        WaitForBuilder(window);
        QTRY_VERIFY(window.isHidden() && window.Flags().SearchIdle.load());
        window.close();
        QVERIFY(dialogs_.messages.isEmpty());
        // The update's end asked the application to exit, which would end every later event
        // loop of this test program at once; a run of the application's own loop clears that.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    void progressSymbolTurnsEverySecond() {
        MakeFixture(1, dir_->Path() + "/");
        auto window = MakeWindow();
        Child<QLabel>(*window, "ProgressLabel")
            ->setText(QStringLiteral("D: ドライブのリストを作成中 ∵ "));
        window->Timer4Timer();
        QCOMPARE(Child<QLabel>(*window, "ProgressLabel")->text(),
                 QStringLiteral("D: ドライブのリストを作成中 ∵ "));
        window->Timer4Timer();
        QCOMPARE(Child<QLabel>(*window, "ProgressLabel")->text(),
                 QStringLiteral("D: ドライブのリストを作成中 ∴ "));
        window->Timer4Timer();
        QCOMPARE(Child<QLabel>(*window, "ProgressLabel")->text(),
                 QStringLiteral("D: ドライブのリストを作成中 ∵ "));
    }

    void progressDialogRunsItsWorkUntilCancelled() {
        std::atomic<bool> stop{false};
        TMsgCanselDlg dialog(nullptr, stop);
        MsgCanselDlg = &dialog;
        dialog.MessageText = QStringLiteral("リストの調査中...");
        QString shownAtStart;
        int steps = 0;
        dialog.Work = [&] {
            shownAtStart = dialog.Panel1->text();
            dialog.ProgressBar1->setMaximum(1000);
            // The work pumps messages, so the cancel button reaches it.
            QTimer::singleShot(50, dialog.CancelBtn, &QPushButton::click);
            while (!stop && steps < 100000) {
                ++steps;
                dialog.ProgressBar1->setValue(steps % 1000);
                QCoreApplication::processEvents();
            }
        };
        QCOMPARE(dialog.exec(), int{QDialog::Accepted});
        QVERIFY(stop.load());
        QVERIFY(steps < 100000);
        QCOMPARE(shownAtStart, QStringLiteral("∴ リストの調査中..."));
        QVERIFY(MsgCanselDlg == &dialog);
    }

    // Copies the program into appDir and runs it there without a display. The exit code, or -1
    // when it did not end within the time.
    int RunHeadless(const std::string& appDir, const QStringList& arguments,
                    QString* errors = nullptr) {
#ifndef KESTREL_PATH
        Q_UNUSED(appDir);
        Q_UNUSED(arguments);
        Q_UNUSED(errors);
        return -2;
#else
        const QString program = QString::fromStdString(appDir + "kestrel");
        if (!QFile::exists(program)) {
            testing::MakeDir(appDir);
            if (!QFile::copy(KESTREL_PATH, program)) return -3;
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        environment.insert("KESTREL_COMPANION_DIR",
                           QString::fromStdString(dir_->Path() + "/companions"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForStarted()) return -3;
        const bool ended = process.waitForFinished(30000);
        if (errors) *errors = QString::fromUtf8(process.readAllStandardError());
        if (!ended) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -4;
#endif
    }

    void unattendedUpdateRunsWithoutADisplayAndTellsPlover() {
#ifndef KESTREL_PATH
        QSKIP("the program is not built");
#endif
        // The program must run from Plover's folder: a copy of it goes there.
        const std::string appDir = dir_->Path() + "/Ostra/Plover/";
        testing::MakeDir(appDir);
        MakeFixture(25, appDir);
        testing::ScopedEnv companionDir("KESTREL_COMPANION_DIR", dir_->Path() + "/companions");
        CompanionEndpoint plover(QStringLiteral("TOstraPlover"));
        QList<uint32_t> codes;
        plover.OnMessage = [&](const CompanionMessage& message) {
            codes << message.code;
            return 1;
        };
        QVERIFY(plover.Listen());
        int exitCode = -5;
        QTimer::singleShot(0, [&] { exitCode = RunHeadless(appDir, {"-search"}); });
        QTRY_VERIFY_WITH_TIMEOUT(exitCode != -5, 40000);
        QCOMPARE(exitCode, 0);
        QTRY_COMPARE(codes, QList<uint32_t>({0}));
        SearchList saved;
        QVERIFY(LoadSearchList(appDir, saved));
        QCOMPARE(saved.FileCount(), size_t{25});
    }

    // Without a display, a start that would need a window used to wait for ever on a question
    // nobody could see.
    void headlessStartsThatNeedAWindowEndAtOnce_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-search outside Plover's folder") << "elsewhere" << QStringList{"-search"};
        QTest::newRow("no arguments") << "elsewhere" << QStringList{};
        QTest::newRow("-open in Plover's folder") << "Ostra/Plover" << QStringList{"-open"};
    }
    void headlessStartsThatNeedAWindowEndAtOnce() {
#ifndef KESTREL_PATH
        QSKIP("the program is not built");
#endif
        QFETCH(QString, folder);
        QFETCH(QStringList, arguments);
        const std::string appDir = dir_->Path() + "/" + folder.toStdString() + "/";
        MakeFixture(3, appDir);
        QFile::remove(QString::fromStdString(appDir + "data/sach.txt"));  // would ask to build
        QString errors;
        QCOMPARE(RunHeadless(appDir, arguments, &errors), 1);
        QVERIFY2(errors.contains(QStringLiteral("DISPLAY")), qPrintable(errors));
    }

    void unattendedUpdateThatCannotSaveFailsItsExit() {
#ifndef KESTREL_PATH
        QSKIP("the program is not built");
#endif
        const std::string appDir = dir_->Path() + "/Ostra/Plover/";
        MakeFixture(5, appDir);
        // A folder where the list file should be: it cannot be replaced, whoever runs this.
        QFile::remove(QString::fromStdString(appDir + "data/sachinfo2.txt"));
        testing::MakeDir(appDir + "data/sachinfo2.txt/inside");
        QString errors;
        QCOMPARE(RunHeadless(appDir, {"-search"}, &errors), 1);
        QVERIFY2(errors.contains(QStringLiteral("検索リストを保存できませんでした")),
                 qPrintable(errors));
    }
};

QTEST_MAIN(ListUpdateTest)
#include "list_update_test.moc"
