// Where the window writes its search list and settings: into the data folder only, as a portable
// copy (data/ beside the program) and as an installed one ($XDG_DATA_HOME/kestrel/data/, nothing
// beside the program). The removal of a missing entry, the removal of trashed files, the
// clean-up and the update reach the disk without a close, and the close folds them; settings are
// written as soon as they change.

#include <unistd.h>

#include <QLineEdit>
#include <QTest>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/option_dialog.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "search/settings.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;
using kestrel::testing::Copy;

namespace {

// Says yes to every question and accepts every dialog; the progress dialog runs its work. The
// options dialog gets its "KB" box turned over.
class YesDialogs : public testing::RecordingDialogs {
  public:
    YesDialogs() { answer = true; }
    int ExecDialog(QDialog& dialog) override {
        if (qobject_cast<TMsgCanselDlg*>(&dialog)) return dialog.exec();
        if (auto* options = qobject_cast<TOptionDlg*>(&dialog))
            options->CheckBox5->setChecked(!options->CheckBox5->isChecked());
        return QDialog::Accepted;
    }
};

const EntryInfo kInfo = testing::FixtureEntry(kAttrArchive, 1);

enum class Command { DeleteMissing, TrashAndRemove, CleanUp, Update };

}  // namespace

Q_DECLARE_METATYPE(Copy)
Q_DECLARE_METATYPE(Command)

class DataFolderWritesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::WindowFixture> dir_;
    // Trash, send-to folder and the like of a portable copy: not the user's, not the program's.
    std::unique_ptr<testing::TempDir> elsewhere_;
    std::unique_ptr<testing::ScopedEnv> home_, config_, data_;
    YesDialogs dialogs_;

    std::string C(const std::string& relative) const { return dir_->OnDrive('C', relative); }

    // C:\docs holds note1.txt .. note4.txt; the list knows them all.
    void MakeFixture(Copy copy) {
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_, copy);
        elsewhere_ = std::make_unique<testing::TempDir>();
        home_ = std::make_unique<testing::ScopedEnv>("HOME", *elsewhere_ / "home");
        config_ = std::make_unique<testing::ScopedEnv>("XDG_CONFIG_HOME", *elsewhere_ / "config");
        if (copy == Copy::Portable)
            data_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", *elsewhere_ / "share");
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", kInfo);
        for (int i = 1; i <= 4; ++i) {
            const std::string name = "note" + std::to_string(i) + ".txt";
            testing::WriteFile(C("docs/" + name), name);
            list.AppendFile(1, name, kInfo);
        }
        RebuildDriveCounts(list);
        dir_->SaveList(list);
    }

    // The names of the file entries of the list saved in the data folder.
    QStringList SavedFiles() const {
        SearchList saved;
        if (!LoadJournaledList(dir_->DataRoot(), saved)) return {QStringLiteral("(no list)")};
        QStringList names;
        for (size_t i = 0; i < saved.FileCount(); ++i)
            names << QString::fromUtf8(saved.FileName(i));
        names.sort();
        return names;
    }

    static void WaitForBuilder(TOstraSearcher& window) {
        QTRY_VERIFY_WITH_TIMEOUT(
            window.Flags().BuilderIdle.load() && Child<QFrame>(window, "Panel3")->isHidden(),
            20000);
    }

  private slots:
    void init() { dialogs_ = YesDialogs(); }
    void cleanup() {
        data_.reset();
        config_.reset();
        home_.reset();
        dir_.reset();
        elsewhere_.reset();
    }

    void listCommandsWriteOnlyTheDataFolder_data() {
        QTest::addColumn<Copy>("copy");
        QTest::addColumn<Command>("command");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = {"note1.txt", "note2.txt", "note3.txt", "note4.txt"};
        for (Copy copy : {Copy::Portable, Copy::Installed}) {
            const char* name = copy == Copy::Portable ? "portable" : "installed";
            QTest::addRow("%s, delete of a missing file", name)
                << copy << Command::DeleteMissing
                << QStringList({"note1.txt", "note3.txt", "note4.txt"});
            QTest::addRow("%s, trash and removal", name)
                << copy << Command::TrashAndRemove
                << QStringList({"note2.txt", "note3.txt", "note4.txt"});
            QTest::addRow("%s, clean-up", name)
                << copy << Command::CleanUp << QStringList({"note1.txt", "note2.txt", "note4.txt"});
            QTest::addRow("%s, update", name)
                << copy << Command::Update << QStringList({"new.txt"}) + all;
        }
    }
    void listCommandsWriteOnlyTheDataFolder() {
        QFETCH(Copy, copy);
        QFETCH(Command, command);
        QFETCH(QStringList, expected);
        MakeFixture(copy);
        const std::vector<std::string> programFolder = testing::FolderNames(dir_->AppDir());
        auto window = dir_->MakeWindow();
        testing::Search(*window, "note");
        switch (command) {
            case Command::DeleteMissing:
                QVERIFY(unlink(C("docs/note2.txt").c_str()) == 0);
                testing::SelectNames(*window, {"note2.txt"});
                Child<QAction>(*window, "Delete1")->trigger();
                break;
            case Command::TrashAndRemove:
                testing::SelectNames(*window, {"note1.txt"});
                Child<QAction>(*window, "Delete1")->trigger();
                QCOMPARE(dialogs_.questions,
                         QStringList({"「note1.txt」をゴミ箱に移動しますか？"}));
                QVERIFY(!QFile::exists(QString::fromStdString(C("docs/note1.txt"))));
                break;
            case Command::CleanUp:
                QVERIFY(unlink(C("docs/note3.txt").c_str()) == 0);
                Child<QAction>(*window, "N19")->trigger();
                QCOMPARE(dialogs_.messages, QStringList({"1個削除しました。"}));
                break;
            case Command::Update:
                testing::WriteFile(C("docs/new.txt"), "x");
                Child<QAction>(*window, "SearchNewMenu")->trigger();
                WaitForBuilder(*window);
                break;
        }
        QCOMPARE(window->List().FileCount(), static_cast<size_t>(expected.size()));
        // On disk within a few seconds, before any close: the update saved in full, the small
        // changes in the journal beside the list.
        QTRY_COMPARE_WITH_TIMEOUT(SavedFiles(), expected, 10000);
        window->close();
        window.reset();
        QCOMPARE(SavedFiles(), expected);
        QVERIFY(QFile::exists(QString::fromStdString(dir_->Data("searchdata.ini"))));
        // Nothing new beside the program: an installed copy's folder stays empty.
        QCOMPARE(testing::FolderNames(dir_->AppDir()), programFolder);
        if (copy == Copy::Installed) QVERIFY(programFolder.empty());
    }

    // A changed setting reaches the file while the window stays open: a session that ends
    // without closing it keeps what was set.
    void changedSettingsAreSavedWithoutAClose_data() {
        QTest::addColumn<Copy>("copy");
        QTest::newRow("portable") << Copy::Portable;
        QTest::newRow("installed") << Copy::Installed;
    }
    void changedSettingsAreSavedWithoutAClose() {
        QFETCH(Copy, copy);
        MakeFixture(copy);
        auto window = dir_->MakeWindow();
        auto* maximum = Child<QLineEdit>(*window, "NumberEdit1");
        maximum->selectAll();
        QTest::keyClicks(maximum, "250");
        QTRY_COMPARE_WITH_TIMEOUT(ReadSettings(dir_->DataRoot()).MaxHits, int64_t{250}, 10000);

        Child<QCheckBox>(*window, "PathSearchBox")->click();
        QTRY_VERIFY_WITH_TIMEOUT(ReadSettings(dir_->DataRoot()).PathSearch, 10000);

        const bool sizesInKB = window->CurrentSettings().SizesInKB;
        Child<QAction>(*window, "OptionMenu")->trigger();
        QCOMPARE(window->CurrentSettings().SizesInKB, !sizesInKB);
        QTRY_COMPARE_WITH_TIMEOUT(ReadSettings(dir_->DataRoot()).SizesInKB, !sizesInKB, 10000);
        QCOMPARE(ReadSettings(dir_->DataRoot()).MaxHits, int64_t{250});
        if (copy == Copy::Installed) QVERIFY(testing::FolderNames(dir_->AppDir()).empty());
    }
};

QTEST_MAIN(DataFolderWritesTest)
#include "data_folder_writes_test.moc"
