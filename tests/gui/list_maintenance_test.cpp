// The survey of missing rows and the clean-up of the search list, driven through the main
// window's menus on fixture folders; every test runs for a portable copy and for an installed
// one.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_maintenance.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;
using kestrel::testing::Column;
using kestrel::testing::Search;

namespace {

// Answers the questions; the progress dialog runs for real, as its work is what is tested.
class FakeDialogs : public Dialogs {
  public:
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    // No question of this kind is expected here, so the answer is a plain no.
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    // The confirmation is answered without being shown, its box set before the result returns so
    // that the caller can read it. Other dialogs really run, and a progress dialog also leaves its
    // title behind.
    int ExecDialog(QDialog& dialog) override {
        if (auto* question = qobject_cast<TYesNoChkDlg*>(&dialog)) {
            questions << question->windowTitle() + "|" + question->Label1->text();
            question->CheckBox1->setChecked(keepMissingDrives);
            return answerYes ? QDialog::Accepted : QDialog::Rejected;
        }
        if (auto* progress = qobject_cast<TMsgCanselDlg*>(&dialog))
            progressCaptions << progress->windowTitle();
        return dialog.exec();
    }
    // Each question is kept as title and label joined by "|", so one comparison checks both.
    QStringList messages, questions, progressCaptions;
    bool answerYes = true;
    bool keepMissingDrives = true;
};

const EntryInfo kInfo = testing::FixtureEntry(kAttrArchive, 1);

}  // namespace

// Each test gets its own fixture folder and freshly reset dialog answers; the copy kind stays
// fixed for a whole run.
class ListMaintenanceTest : public QObject {
    Q_OBJECT

  public:
    explicit ListMaintenanceTest(testing::Copy copy) : copy_(copy) {}

  private:
    const testing::Copy copy_;
    std::unique_ptr<testing::WindowFixture> dir_;
    FakeDialogs dialogs_;

    std::string C(const std::string& relative) const { return dir_->OnDrive('C', relative); }

    // C:\docs holds note1.txt .. note5.txt; D: (a folder that may be taken away) holds
    // notes\note6.txt.
    void MakeFixture() {
        // The append order sets the folder indices: C: is 0, C:\docs 1, D: 2 and D:\notes 3. The
        // AppendFile calls below and the FolderPath(3) check rely on them.
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", kInfo);
        list.AppendDriveRoot("D:");
        list.AppendFolder("D:\\notes", kInfo);
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "note" + std::to_string(i) + ".txt";
            // The file is written as well as listed, so a row counts as missing only after a test
            // deletes its file.
            testing::WriteFile(C("docs/" + name), "x");
            list.AppendFile(1, name, kInfo);
        }
        testing::WriteFile(dir_->OnDrive('D', "notes/note6.txt"), "x");
        list.AppendFile(3, "note6.txt", kInfo);
        RebuildDriveCounts(list);
        dir_->SaveList(list, "CD");
    }

    std::unique_ptr<TOstraSearcher> MakeWindow() { return dir_->MakeWindow(); }

  private slots:
    void init() {
        // Assigned in place, so the address handed to the fixture below stays the same while the
        // recorded texts and answers return to their defaults.
        dialogs_ = FakeDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_, copy_);
        MakeFixture();
    }
    // Dropped here because dialogs_ is declared after dir_ and would otherwise be destroyed before
    // the fixture that was given its address.
    void cleanup() { dir_.reset(); }

    void surveySelectsExactlyTheMissingRows() {
        auto window = MakeWindow();
        Search(*window, "note");
        QCOMPARE(Column(*window, kColumnName).size(), 6);
        // The row is looked up before the file goes, so the test does not depend on the sort
        // order.
        const int third = static_cast<int>(Column(*window, kColumnName).indexOf("note3.txt"));
        auto* list = Child<TMyListView>(*window, "ListView1");
        list->SelectRow(0, true);  // an existing row selected before: the survey deselects it
        // Deleted after the search, so the row is still shown when the survey runs.
        QVERIFY(unlink(C("docs/note3.txt").c_str()) == 0);
        Child<QAction>(*window, "NotFileMenu")->trigger();
        QCOMPARE(dialogs_.progressCaptions, QStringList({"不明リストの選択"}));
        QCOMPARE(list->SelectedRows(), QList<int>({third}));
        QCOMPARE(Column(*window, kColumnAttr)[third], QStringLiteral("不明"));
        QVERIFY(window->Flags().SearchIdle.load());
        // The list of names is unchanged: the survey only marks.
        QCOMPARE(window->List().FileCount(), size_t{6});
    }

    void cleanUpRemovesMissingEntriesAndSearchesAgain() {
        auto window = MakeWindow();
        Search(*window, "note");
        QVERIFY(unlink(C("docs/note2.txt").c_str()) == 0);
        QVERIFY(unlink(C("docs/note4.txt").c_str()) == 0);
        Child<QAction>(*window, "N19")->trigger();
        QCOMPARE(dialogs_.questions,
                 QStringList({"確認|存在しないファイル名をリストから削除してもよろしいですか？"}));
        QCOMPARE(dialogs_.progressCaptions, QStringList({"検索リストの掃除"}));
        // The two files deleted above, note2.txt and note4.txt.
        QCOMPARE(dialogs_.messages, QStringList({"2個削除しました。"}));
        // The clean-up starts a new search, so the rows are counted only once it is idle: 6 - 2 =
        // 4.
        QTRY_VERIFY_WITH_TIMEOUT(window->Flags().SearchIdle.load(), 10000);
        QCOMPARE(Column(*window, kColumnName).size(), 4);
        QVERIFY(!Column(*window, kColumnName).contains("note2.txt"));
        // On disk within a moment, without a close.
        QTRY_VERIFY(!window->HasUnsavedList());
        SearchList saved;
        // Reads the journal along with the list files, as the change may so far be only in the
        // journal.
        QVERIFY(LoadJournaledList(dir_->DataRoot(), saved));
        QCOMPARE(saved.FileCount(), size_t{4});
        // C: had five files and lost two; D: keeps its one.
        QCOMPARE(window->List().FileDriveCounts, (std::vector<std::string>{"C=3", "D=1"}));
    }

    void cleanUpWithNothingMissingSaysNothing() {
        auto window = MakeWindow();
        Child<QAction>(*window, "N19")->trigger();
        QVERIFY(dialogs_.messages.isEmpty());
        QVERIFY(!window->HasUnsavedList());
    }

    void declinedCleanUpDoesNothing() {
        // Set before the trigger, as the fake reads it when the question comes up.
        dialogs_.answerYes = false;
        auto window = MakeWindow();
        QVERIFY(unlink(C("docs/note2.txt").c_str()) == 0);
        Child<QAction>(*window, "N19")->trigger();
        QVERIFY(dialogs_.progressCaptions.isEmpty());
        // note2.txt is gone from disk but still listed, so the count stays at 6.
        QCOMPARE(window->List().FileCount(), size_t{6});
    }

    void cleanUpAndAnUnpluggedDrive() {
        for (bool keep : {true, false}) {
            // Both cases run in one slot, so each pass builds its own fixture; the first replaces
            // the one QTest made.
            init();
            // Must follow init(), which sets the answer back to true.
            dialogs_.keepMissingDrives = keep;
            auto window = MakeWindow();
            // Takes away the whole folder behind D:, not just the file in it.
            QVERIFY(QDir(QString::fromStdString(dir_->Path() + "/d")).removeRecursively());
            Child<QAction>(*window, "N19")->trigger();
            QCOMPARE(window->List().FileCount(), size_t(keep ? 6 : 5));
            // With the box cleared, D: and D:\notes go too, so index 3 gives an empty path.
            QCOMPARE(window->List().FolderPath(3), std::string_view(keep ? "D:\\notes" : ""));
            // Three entries are counted though only one file went (6 to 5): the other two are
            // folder rows.
            QCOMPARE(dialogs_.messages, keep ? QStringList() : QStringList({"3個削除しました。"}));
            // The window goes before the fixture it was made from.
            window.reset();
            cleanup();
        }
        init();
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    for (testing::Copy copy : {testing::Copy::Portable, testing::Copy::Installed}) {
        ListMaintenanceTest test(copy);
        // qExec returns the number of failed tests, so the exit code is 0 only when both copies
        // pass.
        failed += QTest::qExec(&test, argc, argv);
    }
    return failed;
}
#include "list_maintenance_test.moc"
