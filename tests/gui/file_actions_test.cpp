// The file commands on fixture folders: open, open with, the file manager, properties, send to,
// copy and paste, drops, and delete to a trash in the test's own folder. A recording launcher
// stands in for every program that would be started.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/file_dialogs.h"
#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "desktop/file_clipboard.h"
#include "desktop/launcher.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "platform/codepage.h"
#include "test_support.h"
#include "view/sorting.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;
using kestrel::testing::Search;

namespace {

// Says yes to every question; picks the viewer in the open-with dialog.
class FakeDialogs : public testing::RecordingDialogs {
  public:
    // The inherited answer starts as yes. Since init() assigns a fresh object before each test, a
    // test that wants a refusal sets answer to false after that.
    FakeDialogs() { answer = true; }
    // Picks the reply by dialog class or object name, and the order matters: the question about an
    // untrusted entry is itself a QMessageBox, so it has to be caught before the general message
    // box case, which would reply YesToAll and lose the recorded text. A dialog that matches
    // nothing is rejected.
    int ExecDialog(QDialog& dialog) override {
        shown << dialog.objectName();
        if (auto* chooser = qobject_cast<TOpenWithDlg*>(&dialog)) {
            // Notes each offered application and selects the row whose text equals choice. When no
            // row matches, the dialog keeps the current row it came with. The offers of several
            // dialogs add up, as the list is not cleared here.
            for (int i = 0; i < chooser->ListBox1->count(); ++i) {
                offered << chooser->ListBox1->item(i)->text();
                if (offered.last() == choice) chooser->ListBox1->setCurrentRow(i);
            }
            // Empty unless a test typed a command. The row chosen above stays selected, so a test
            // with a typed command also shows that the command wins over the selected application.
            chooser->Edit1->setText(typedCommand);
            return QDialog::Accepted;
        }
        if (dialog.objectName() == "PropertiesDlg") {
            propertyTexts.clear();
            for (QLabel* label : dialog.findChildren<QLabel*>()) propertyTexts << label->text();
            return QDialog::Rejected;
        }
        if (dialog.objectName() == "UntrustedEntryQuestion") {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            entryQuestions << box->text();
            // Whether the question has an Open button, that is, whether it offers to show the
            // entry as text instead of running it.
            offeredText << (box->button(QMessageBox::Open) != nullptr);
            return entryAnswer;
        }
        // The overwrite question of a copy ends up here and is answered for all files at once.
        if (qobject_cast<QMessageBox*>(&dialog)) return QMessageBox::YesToAll;
        // This dialog does its work inside exec(), so returning a canned answer would skip the
        // work.
        if (qobject_cast<TMsgCanselDlg*>(&dialog)) return dialog.exec();
        return QDialog::Rejected;
    }
    QStringList shown, offered;
    QString typedCommand;
    QString choice = QStringLiteral("ビューア");
    QStringList propertyTexts;  // the labels of the last properties dialog
    QStringList entryQuestions;
    QList<bool> offeredText;
    // Cancel is the default so that an unexpected question starts nothing and shows up as a
    // missing call.
    int entryAnswer = QMessageBox::Cancel;
};

// Records each call: the paths as text for the checks that read them, and as the bytes that
// were handed over.
class FakeLauncher : public DesktopLauncher {
  public:
    // The call is recorded before the result is given, so a test can see the attempt even when
    // opens is false and the launcher plays a desktop that cannot open the path.
    bool OpenPath(const QByteArray& path) override {
        Record({"open", path});
        return opens;
    }
    bool StartProgram(const QByteArray& program, const QList<QByteArray>& arguments) override {
        Record(QList<QByteArray>{"start", program} + arguments);
        return true;
    }
    // With fileManager false, the default, the call is recorded but refused, which sends the
    // window to its fallback: opening the folder, or its own properties dialog.
    bool CallFileManager(const QString& method, const QList<QByteArray>& paths) override {
        Record(QList<QByteArray>{"dbus", method.toUtf8()} + paths);
        return fileManager;
    }
    // Keeps each call twice, since decoding a name that is not valid UTF-8 loses its bytes. Checks
    // on such names compare raw; the others read calls, where a failure prints as legible text.
    // Both lists grow together, but tests clear just the one they look at.
    void Record(const QList<QByteArray>& call) {
        raw << call;
        QStringList text;
        for (const QByteArray& word : call) text << QFile::decodeName(word);
        calls << text;
    }
    QList<QStringList> calls;
    QList<QList<QByteArray>> raw;
    bool fileManager = false;
    bool opens = true;
};

const EntryInfo kInfo = testing::FixtureEntry(kAttrArchive, 1);
// Names that a shell would split, expand or take for an option.
const char* const kAwkward[] = {"-rf note.txt", "note \"quoted\" $HOME.txt",
                                "note 'single' `x`.txt"};
// The list files are lines: a name with a line break is met only by browsing its folder.
const char* const kLineBreakName = "note\nline.txt";

}  // namespace

// Drives the real main window over a temporary C: drive, with the dialogs and the launcher
// replaced by the recorders above. init() builds the folders, environment and saved list; a test
// then makes a window, searches or browses, selects rows by name and triggers an action, and
// compares the recorded calls, messages and questions with the disk. The window reads its list and
// the send-to folder at its start, so what a test adds to them has to be there before
// MakeWindow(), or be followed by another FormShow().
class FileActionsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;
    // These point $HOME and the XDG folders into dir_, so the trash, the send-to folder and the
    // application entries are those of the fixture.
    std::unique_ptr<testing::ScopedEnv> home_, data_, config_;
    FakeDialogs dialogs_;
    FakeLauncher launcher_;

    // The native path on disk of a file on the fixture's C: drive. The list itself holds the other
    // form, such as C:\docs.
    std::string C(const std::string& relative) const { return dir_->OnDrive('C', relative); }
    QString QC(const std::string& relative) const {
        return QFile::decodeName(QByteArray::fromStdString(C(relative)));
    }

    // C:\docs holds note1.txt, note2.txt, the awkward names and the folder sub\; the list
    // knows them all.
    void MakeFixture() {
        // Folders are numbered in the order they are appended: C: is 0, docs is 1 and sub is 2.
        // The number passed to AppendFile below is the parent folder, so the five files land in
        // docs.
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", kInfo);
        list.AppendFolder("C:\\docs\\sub", kInfo);
        std::vector<std::string> names = {"note1.txt", "note2.txt"};
        for (const char* name : kAwkward) names.push_back(name);
        for (const std::string& name : names) {
            // Each file contains its own name, which lets a later check of a copy tell that the
            // right file arrived.
            testing::WriteFile(C("docs/" + name), name);
            list.AppendFile(1, name, kInfo);
        }
        testing::MakeDir(C("docs/sub"));
        // On disk but deliberately not appended to the list, so a search does not find it and
        // browsing docs does.
        testing::WriteFile(C(std::string("docs/") + kLineBreakName), "x");
        // The counts per drive are derived from the entries, so they are rebuilt after the last
        // one is added and before the list is saved.
        RebuildDriveCounts(list);
        dir_->SaveList(list);
        // $XDG_DATA_HOME/applications is where a desktop looks for the user's own entries. The
        // Japanese name is the one the open-with dialog shows, and it equals the default choice of
        // FakeDialogs.
        testing::WriteFile(dir_->Path() + "/data/applications/viewer.desktop",
                           "[Desktop Entry]\nType=Application\nName=Viewer\nName[ja]=ビューア\n"
                           "Exec=fake-viewer --flag %f\nMimeType=text/plain;\n");
    }

    // A folder of its own holding executable stand-ins of the blank-separated programs, for
    // $PATH: which programs are installed is the test's choice, never the machine's.
    std::string Bin(const std::string& programs) {
        // Each call makes a new folder, bin1, bin2 and so on, so programs of an earlier call are
        // not found through a later $PATH.
        const std::string bin = dir_->Path() + "/bin" + std::to_string(++bins_);
        testing::MakeDir(bin);
        // Skipping empty parts makes an empty string mean no programs at all; the result is then
        // an empty folder, and a $PATH set to it finds nothing.
        for (const QString& program :
             QString::fromStdString(programs).split(' ', Qt::SkipEmptyParts)) {
            const std::string file = bin + "/" + program.toStdString();
            testing::WriteFile(file, "#!/bin/sh\nexit 0\n");
            chmod(file.c_str(), 0755);
        }
        return bin;
    }
    // Counts on across tests, since init() does not reset it; it only has to keep the folder names
    // apart.
    int bins_ = 0;

    // FormShow() is called by hand because the window is not shown here. Tests that need cell
    // positions, focus or a pointer over the window call show() themselves and wait until it is
    // exposed.
    std::unique_ptr<TOstraSearcher> MakeWindow() {
        auto window = std::make_unique<TOstraSearcher>(testing::WindowOptions(dir_->Path()));
        window->FormShow();
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);  // folders are hits too
        return window;
    }

    // The row depends on the sort order, so tests ask by name. Names here are in the list's form:
    // a raw name that the list writes differently has to go through ToListName() first. The first
    // match wins, and -1 means there is no such row.
    static int RowOf(TOstraSearcher& window, const std::string& name) {
        for (size_t row = 0; row < window.Records().size(); ++row)
            if (window.Records()[row]->Name() == name) return static_cast<int>(row);
        return -1;
    }

    // Replaces the selection: it is cleared once and each name is then added to it. A name without
    // a row fails the test and leaves this helper at once, with the names before it selected.
    static void Select(TOstraSearcher& window, const std::vector<std::string>& names) {
        auto* list = Child<TMyListView>(window, "ListView1");
        list->SelectionModel()->clearSelection();
        for (const std::string& name : names) {
            const int row = RowOf(window, name);
            QVERIFY2(row >= 0, name.c_str());
            list->SelectRow(row, true);
        }
    }

    // Gets into the folder the way a user does, by a double click on its row. This works because
    // MakeWindow() lets folders be hits. Afterwards the rows show what is on the disk, including
    // the name with a line break that the list does not know.
    void BrowseDocs(TOstraSearcher& window) {
        Search(window, "docs");
        Select(window, {"docs"});
        window.ListView1DblClick();
        QCOMPARE(window.Browsed(), std::string("C:\\docs"));
    }

  private slots:
    // dir_ comes first since the environment paths are built from it, and the launcher and fixture
    // are in place before a test makes a window. Some tests call this again in a loop to start
    // from an untouched fixture.
    void init() {
        dialogs_ = FakeDialogs();
        launcher_ = FakeLauncher();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        home_ = std::make_unique<testing::ScopedEnv>("HOME", dir_->Path() + "/home");
        data_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", dir_->Path() + "/data");
        config_ = std::make_unique<testing::ScopedEnv>("XDG_CONFIG_HOME", dir_->Path() + "/config");
        SetLauncher(&launcher_);
        MakeFixture();
    }
    // Takes things down in the reverse order: the launcher pointer is withdrawn, then the
    // environment variables stop pointing into dir_ before the folder itself goes.
    void cleanup() {
        SetLauncher(nullptr);
        config_.reset();
        data_.reset();
        home_.reset();
        dir_.reset();
    }

    void openingFilesHandsEachPathOverWhole() {
        auto window = MakeWindow();
        Search(*window, "note");
        for (const char* name : kAwkward) {
            Select(*window, {name});
            window->ListView1DblClick();
            // value(0) yields an empty list when nothing was recorded, so a missing call fails the
            // comparison instead of reading past the end.
            QCOMPARE(launcher_.calls.value(0),
                     (QStringList{"open", QC(std::string("docs/") + name)}));
            launcher_.calls.clear();
        }
        BrowseDocs(*window);
        // The row is found by the list's form of the name, while the launcher must receive the
        // real name with its line break.
        Select(*window, {ToListName(kLineBreakName)});
        window->ListView1DblClick();
        QCOMPARE(launcher_.calls.value(0),
                 (QStringList{"open", QC(std::string("docs/") + kLineBreakName)}));
    }

    void openWithOffersTheTypesApplicationsAndATypedCommand() {
        auto window = MakeWindow();
        Search(*window, "note");
        const std::string name = kAwkward[1];
        Select(*window, {name});
        Child<QAction>(*window, "N4")->trigger();
        // Ours (in the test's data folder) among whatever the machine has for plain text.
        QVERIFY(dialogs_.offered.contains(QStringLiteral("ビューア")));
        // The last recorded call is the one of this command. The viewer's Exec line has %f after
        // --flag, so the quoted name arrives as one argument there.
        QCOMPARE(launcher_.calls.value(launcher_.calls.size() - 1),
                 (QStringList{"start", "fake-viewer", "--flag", QC("docs/" + name)}));
        // The quotes group two words into one argument and are dropped, the lone percent sign
        // stays as typed, and the file is appended at the end because the command names no place
        // for it.
        dialogs_.typedCommand = "my-tool -x \"two words\" 100%";
        Child<QAction>(*window, "N4")->trigger();
        QCOMPARE(launcher_.calls.value(launcher_.calls.size() - 1),
                 (QStringList{"start", "my-tool", "-x", "two words", "100%", QC("docs/" + name)}));
    }

    void fileManagerShowsTheFileOrFallsBackToItsFolder() {
        auto window = MakeWindow();
        Search(*window, "note1");
        Select(*window, {"note1.txt"});
        Child<QAction>(*window, "Explore1")->trigger();
        // The file manager refuses the first call, so a second one opens the folder that holds the
        // file.
        QCOMPARE(launcher_.calls, (QList<QStringList>{{"dbus", "ShowItems", QC("docs/note1.txt")},
                                                      {"open", QC("docs")}}));
        launcher_.calls.clear();
        // With a file manager that accepts, there is no second call. A folder row also uses
        // another method: ShowFolders opens the folder itself, where ShowItems would point at it
        // in its parent.
        launcher_.fileManager = true;
        Search(*window, "sub");
        Select(*window, {"sub"});
        Child<QAction>(*window, "Explore1")->trigger();
        QCOMPARE(launcher_.calls, (QList<QStringList>{{"dbus", "ShowFolders", QC("docs/sub")}}));
    }

    void propertiesWithoutAFileManagerShowOurDialog() {
        auto window = MakeWindow();
        Search(*window, "note1");
        Select(*window, {"note1.txt"});
        Child<QAction>(*window, "Property1")->trigger();
        // The file manager is asked for its own properties window first, and the built-in dialog
        // appears after it refuses.
        QCOMPARE(launcher_.calls.value(0),
                 (QStringList{"dbus", "ShowItemProperties", QC("docs/note1.txt")}));
        QCOMPARE(dialogs_.shown, QStringList({"PropertiesDlg"}));
    }

    // The first start seeds what this desktop has: links to the user's desktop and documents
    // folders, and the mail entry only where a mail program is installed; later starts keep what
    // the user made of the folder.
    void sendToFolderIsMadeOnceAndItsEntriesWork() {
        // The first pass has no desktop folder, no documents folder and no mail program, and
        // expects an empty menu. The second has all three and expects an entry for each.
        for (bool desktopThere : {false, true}) {
            if (desktopThere) {
                // The send-to folder is seeded once, and the first pass has already done that. The
                // second needs a new fixture, or its folders and program would come too late to be
                // noticed.
                cleanup();
                init();
            }
            const std::string home = dir_->Path() + "/home";
            if (desktopThere) {
                testing::MakeDir(home + "/Desktop");
                testing::MakeDir(home + "/文書");
                // The documents folder is named by this file and not by a fixed folder name: the
                // entry is called ドキュメント although the folder is 文書.
                testing::WriteFile(dir_->Path() + "/config/user-dirs.dirs",
                                   "XDG_DOCUMENTS_DIR=\"$HOME/文書\"\n");
            }
            // Set before the window is made, because the seeding at its start looks for the mail
            // program in $PATH. Both are locals of the pass, so the window goes before the old
            // $PATH returns.
            testing::ScopedEnv path("PATH", Bin(desktopThere ? "xdg-email" : ""));
            auto window = MakeWindow();
            QStringList captions;
            for (QAction* action : Child<QMenu>(*window, "SendToMenu")->actions())
                captions << action->text();
            QCOMPARE(captions, desktopThere
                                   ? QStringList({"デスクトップ", "ドキュメント", "メール受信者"})
                                   : QStringList());
        }
        const std::string sendTo = dir_->Path() + "/data/kestrel/sendto";
        // This window starts on the folder that the second pass seeded, so its three entries are
        // there before the test adds its own.
        auto window = MakeWindow();
        auto* menu = Child<QMenu>(*window, "SendToMenu");
        // A folder entry copies; a program entry starts once with every path.
        testing::MakeDir(dir_->Path() + "/backup");
        QVERIFY(symlink((dir_->Path() + "/backup").c_str(), (sendTo + "/Backup").c_str()) == 0);
        testing::WriteFile(sendTo + "/tool.desktop",
                           "[Desktop Entry]\nType=Application\nName=Tool\nExec=fake-tool %F\n");
        testing::WriteFile(sendTo + "/ショートカット.desklink", "");
        // Reads the send-to folder again, which now has the three seeded entries and the three
        // added ones, six in all.
        window->FormShow();
        QCOMPARE(menu->actions().size(), 6);
        Search(*window, "note");
        Select(*window, {"note1.txt", kAwkward[0]});
        // Looks the action up by caption at each call, so the checks do not depend on the order of
        // the menu.
        auto entry = [&](const QString& caption) {
            for (QAction* action : menu->actions())
                if (action->text() == caption) return action;
            // The cast gives both return statements the type QAction*; a bare nullptr would have a
            // type of its own and the lambda's return type could not be deduced.
            return static_cast<QAction*>(nullptr);
        };
        QVERIFY(entry("Backup") && entry("Tool"));
        entry("Backup")->trigger();
        QCOMPARE(testing::ReadFile(dir_->Path() + "/backup/note1.txt"), std::string("note1.txt"));
        QVERIFY(QFile::exists(QString::fromStdString(dir_->Path() + "/backup/") + kAwkward[0]));
        entry("Tool")->trigger();
        // The files go out in row order, which the sorting decides, and not in the order they were
        // selected. The expected arguments are therefore built from the selected rows.
        const QList<int> rows = Child<TMyListView>(*window, "ListView1")->SelectedRows();
        QStringList expected{"start", "fake-tool"};
        for (int row : rows) expected << QC("docs/" + window->Records()[size_t(row)]->Name());
        QCOMPARE(launcher_.calls.value(launcher_.calls.size() - 1), expected);
        // The seeded desktop entry copies there.
        entry(QStringLiteral("デスクトップ"))->trigger();
        QCOMPARE(testing::ReadFile(dir_->Path() + "/home/Desktop/note1.txt"),
                 std::string("note1.txt"));
        // A shortcut entry makes one shortcut on the desktop, for the first row.
        entry(QStringLiteral("ショートカット"))->trigger();
        // Counted by the ending of the name, each match adding one. Two rows are still selected,
        // so a shortcut for each would give 2.
        int shortcuts = 0;
        for (const std::string& name : testing::FolderNames(dir_->Path() + "/home/Desktop"))
            shortcuts += QString::fromStdString(name).endsWith("へのショートカット.desktop");
        QCOMPARE(shortcuts, 1);
        QCOMPARE(dialogs_.messages, QStringList());
    }

    // Without a mail program the mail entry says so; with one, every file is attached.
    void mailSaysWhatIsMissing() {
        const std::string sendTo = dir_->Path() + "/data/kestrel/sendto";
        // Written by hand, since a first start without a mail program would not seed this entry.
        // It lets the test trigger the entry in both passes, without and with xdg-email.
        testing::WriteFile(sendTo + "/メール受信者.mapimail", "");
        for (bool installed : {false, true}) {
            testing::ScopedEnv path("PATH", Bin(installed ? "xdg-email" : ""));
            auto window = MakeWindow();
            Search(*window, "note1");
            Select(*window, {"note1.txt"});
            launcher_.calls.clear();
            dialogs_.messages.clear();
            Child<QMenu>(*window, "SendToMenu")->actions().value(0)->trigger();
            if (installed) {
                QCOMPARE(dialogs_.messages, QStringList());
                QCOMPARE(
                    launcher_.calls,
                    (QList<QStringList>{{"start", "xdg-email", "--attach", QC("docs/note1.txt")}}));
            } else {
                QCOMPARE(launcher_.calls, QList<QStringList>());
                QCOMPARE(dialogs_.messages,
                         QStringList{"メールを作成できませんでした。\nメールを作成するプログラム "
                                     "(xdg-email) がインストールされていません。"});
            }
        }
    }

    // A program that runs in a terminal starts in the desktop's terminal, or a message says
    // that there is none.
    void terminalProgramsStartInATerminal() {
        // Terminal=true is what sets this entry apart from the viewer. Without it the command line
        // would be started directly.
        testing::WriteFile(dir_->Path() + "/data/applications/editor.desktop",
                           "[Desktop Entry]\nType=Application\nName=Editor\nName[ja]=端末エディタ\n"
                           "Exec=fake-editor %F\nTerminal=true\nMimeType=text/plain;\n");
        dialogs_.choice = QStringLiteral("端末エディタ");
        struct Case {
            const char* programs;  // in the folder of $PATH
            const char* terminalVariable;
            const char* started;  // the terminal that runs it, nothing when empty
        };
        // The program in $TERMINAL is taken when it is found in $PATH, even if x-terminal-emulator
        // is there too. One that is not installed is passed over for x-terminal-emulator, and when
        // neither is found nothing starts and a message appears.
        const Case cases[] = {
            {"x-terminal-emulator", nullptr, "x-terminal-emulator"},
            {"x-terminal-emulator my-term", "my-term", "my-term"},
            {"x-terminal-emulator", "not-installed-term", "x-terminal-emulator"},
            {"", "not-installed-term", ""},
        };
        // One window serves all the cases, so the terminal has to be looked up anew at each
        // command and not once at the start.
        auto window = MakeWindow();
        Search(*window, "note1");
        Select(*window, {"note1.txt"});
        for (const Case& c : cases) {
            const std::string bin = Bin(c.programs);
            testing::ScopedEnv path("PATH", bin);
            // A null in the table turns into nullopt, which keeps a case without a value apart
            // from one with an empty string.
            testing::ScopedEnv terminal(
                "TERMINAL",
                c.terminalVariable ? std::optional<std::string>(c.terminalVariable) : std::nullopt);
            launcher_.calls.clear();
            dialogs_.messages.clear();
            Child<QAction>(*window, "N4")->trigger();
            if (*c.started) {
                QCOMPARE(dialogs_.messages, QStringList());
                // The terminal is started by its full path in the folder of $PATH, and the program
                // with its file follows -e as separate arguments, so no shell has to split them.
                QCOMPARE(
                    launcher_.calls,
                    (QList<QStringList>{{"start", QString::fromStdString(bin + "/" + c.started),
                                         "-e", "fake-editor", QC("docs/note1.txt")}}));
            } else {
                QCOMPARE(launcher_.calls, QList<QStringList>());
                QCOMPARE(dialogs_.messages.size(), 1);
                QVERIFY2(dialogs_.messages[0].contains("端末エミュレータが見つかりません") &&
                             dialogs_.messages[0].contains("x-terminal-emulator"),
                         qPrintable(dialogs_.messages[0]));
            }
        }
    }

    // With no file-manager service and no program that opens folders, ファイルマネージャ says
    // which is missing instead of doing nothing.
    void fileManagerSaysWhatIsMissing() {
        launcher_.fileManager = false;
        // OpenPath now refuses as well, so both ways of showing the folder fail and the message is
        // all the user gets.
        launcher_.opens = false;
        auto window = MakeWindow();
        Search(*window, "note1");
        Select(*window, {"note1.txt"});
        // The launcher refuses in both passes; what changes is whether xdg-open is found in $PATH.
        // The message has to tell an opener that is not installed from one that is there but could
        // not open the folder.
        for (bool opener : {false, true}) {
            testing::ScopedEnv path("PATH", Bin(opener ? "xdg-open" : ""));
            dialogs_.messages.clear();
            Child<QAction>(*window, "Explore1")->trigger();
            QCOMPARE(dialogs_.messages.size(), 1);
            QVERIFY2(dialogs_.messages[0].contains("org.freedesktop.FileManager1") &&
                         dialogs_.messages[0].contains(opener ? "xdg-open もフォルダを開けません"
                                                              : "(xdg-open) もインストールされて"),
                     qPrintable(dialogs_.messages[0]));
        }
    }

    // A name that is not valid UTF-8 reaches every program as its own bytes; the path text,
    // which cannot hold them, is not copied, and a message says why.
    void namesThatAreNotUtf8KeepTheirBytes() {
        // The bytes FF and FE occur nowhere in valid UTF-8, so this name cannot pass through a
        // QString and come back the same.
        const std::string raw = "invalid-utf8-\xff\xfe.txt";
        const QByteArray native = QByteArray::fromStdString(C("docs/" + raw));
        testing::WriteFile(native.toStdString(), "12345");
        // In place before the window is made, since the menu is filled at its start.
        testing::WriteFile(dir_->Path() + "/data/kestrel/sendto/tool.desktop",
                           "[Desktop Entry]\nType=Application\nName=Tool\nExec=fake-tool %F\n");
        auto window = MakeWindow();
        BrowseDocs(*window);
        // Runs one command on the badly named file alone and returns just the calls it caused, as
        // bytes. It selects the row and clears the record anew each time, so the commands below do
        // not depend on one another.
        const auto only = [&](QAction* action) {
            Select(*window, {ToListName(raw)});
            launcher_.raw.clear();
            action->trigger();
            return launcher_.raw;
        };
        using Calls = QList<QList<QByteArray>>;
        QCOMPARE(only(Child<QAction>(*window, "Open1")), (Calls{{"open", native}}));
        QCOMPARE(only(Child<QAction>(*window, "N4")),
                 (Calls{{"start", "fake-viewer", "--flag", native}}));
        QCOMPARE(
            only(Child<QAction>(*window, "Explore1")),
            (Calls{{"dbus", "ShowItems", native}, {"open", QByteArray::fromStdString(C("docs"))}}));
        QCOMPARE(only(Child<QAction>(*window, "Property1")),
                 (Calls{{"dbus", "ShowItemProperties", native}}));
        // The file was written with five characters. Seeing that size in the dialog shows that it
        // was found on the disk by its real bytes and not by a replacement name.
        QVERIFY2(dialogs_.propertyTexts.join(' ').contains("(5 バイト)"),
                 qPrintable(dialogs_.propertyTexts.join(" | ")));
        QAction* tool = nullptr;
        for (QAction* action : Child<QMenu>(*window, "SendToMenu")->actions())
            if (action->text() == "Tool") tool = action;
        QVERIFY(tool);
        QCOMPARE(only(tool), (Calls{{"start", "fake-tool", native}}));
        Child<QAction>(*window, "Copy1")->trigger();
        QCOMPARE(FilesInMimeData(QApplication::clipboard()->mimeData()), QList<QByteArray>{native});
        // Dragged out of the window.
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* list = Child<TMyListView>(*window, "ListView1");
        // Whether a move counts as leaving is decided by the pointer's place on the screen, so the
        // pointer is set along with each signal. The position in the signal, -1 and -1, lies on no
        // row and leaves the selection alone.
        QCursor::setPos(window->frameGeometry().center());
        emit list->MouseDown(Qt::LeftButton, QPoint(-1, -1));
        QCursor::setPos(window->frameGeometry().bottomRight() + QPoint(40, 40));
        emit list->MouseMove(Qt::LeftButton, QPoint(-1, -1));
        // The drag object is a child of the list and remains there until the event loop runs, so
        // its data can still be read here.
        const QList<QDrag*> drags = list->findChildren<QDrag*>();
        QCOMPARE(drags.size(), 1);
        QCOMPARE(FilesInMimeData(drags.first()->mimeData()), QList<QByteArray>{native});
        QVERIFY(drags.first()
                    ->mimeData()
                    ->data("text/uri-list")
                    .endsWith("/docs/invalid-utf8-%FF%FE.txt\r\n"));
        // Known text put on the clipboard beforehand: finding it unchanged shows that the refused
        // command did not empty or overwrite the clipboard.
        QApplication::clipboard()->setText("before");
        dialogs_.messages.clear();
        Child<QAction>(*window, "N21")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
        QCOMPARE(dialogs_.messages.size(), 1);
        QVERIFY2(dialogs_.messages[0].contains("テキストとしてコピーできません"),
                 qPrintable(dialogs_.messages[0]));
    }

    // Desktop entries among the listed files: whoever could write one must not get its command
    // run by a double click. Only a trusted one runs at once; the others ask first, showing the
    // command, and can be opened as text instead. The same through Enter, 開く and send to.
    void listedDesktopEntriesRunOnlyWhenTrusted() {
        // Makes entries/system one of the system data folders, so an entry in its applications
        // folder counts as an installed application.
        testing::ScopedEnv dataDirs("XDG_DATA_DIRS", C("entries/system"));
        struct Case {
            const char* folder;
            mode_t folderMode;
            mode_t fileMode;
            bool foreign;  // owned by another user
            bool trusted;
        };
        // The first entry is executable, belongs to the user, and neither it nor its folder can be
        // written by others. The second is trusted for its place alone, despite its open folder
        // and missing execute bit. Each of the rest breaks one condition: plain is not executable,
        // shared and group have folders that others can write to, writable is a file others can
        // write to, foreign has another owner, and link leads to plain's file.
        const Case cases[] = {
            {"own", 0755, 0755, false, true},
            {"system/applications", 0777, 0644, false, true},
            {"plain", 0755, 0644, false, false},
            {"shared", 0777, 0755, false, false},
            {"group", 0775, 0755, false, false},
            {"writable", 0755, 0757, false, false},
            {"foreign", 0755, 0755, true, false},
            {"link", 0755, 0755, false, false},  // a link to plain's entry
        };
        // Giving a file away needs root. Without it the foreign entry is still written and listed,
        // but its case is skipped further down.
        const bool canChown = geteuid() == 0;
        // Uses the last part of the folder, so system/applications gives run-applications.desktop.
        // Each entry thus has a name of its own, by which Select() can find it.
        const auto EntryName = [](const char* folder) {
            return "run-" + QFileInfo(folder).fileName().toStdString() + ".desktop";
        };
        SearchList list;
        list.AppendDriveRoot("C:");
        for (const Case& c : cases) {
            const std::string folder = C(std::string("entries/") + c.folder);
            const std::string file = folder + "/" + EntryName(c.folder);
            if (std::string(c.folder) == "link") {
                testing::MakeDir(folder);
                QVERIFY(symlink(C("entries/plain/run-plain.desktop").c_str(), file.c_str()) == 0);
            } else {
                // The entry passes its own folder name to the program, so the recorded call tells
                // which entry was run. Opened by itself it has no files to hand on, and %F leaves
                // nothing behind.
                testing::WriteFile(file,
                                   "[Desktop Entry]\nType=Application\nName=Run\n"
                                   "Exec=recorder \"" +
                                       std::string(c.folder) + "\" %F\n");
                // Set explicitly after the file is written, since the modes given at creation are
                // cut by the process's umask.
                QVERIFY(chmod(file.c_str(), c.fileMode) == 0);
                if (c.foreign && canChown) QVERIFY(chown(file.c_str(), 65534, 65534) == 0);
            }
            QVERIFY(chmod(folder.c_str(), c.folderMode) == 0);
            const std::string program =
                "C:\\entries\\" + QString(c.folder).replace('/', '\\').toStdString();
            // The parent folder system is appended to the list ahead of its child applications;
            // the other folders lie directly in entries.
            if (std::string(c.folder) == "system/applications")
                list.AppendFolder("C:\\entries\\system", kInfo);
            list.AppendFolder(program, kInfo);
            // The folder appended just above is the last one, so its number is the count less one,
            // whether or not system was added before it.
            list.AppendFile(uint32_t(list.FolderCount() - 1), EntryName(c.folder), kInfo);
        }
        // Gives the common parent a fixed mode, so the outcome of each case depends on the folder
        // and file in the table.
        QVERIFY(chmod(C("entries").c_str(), 0755) == 0);
        RebuildDriveCounts(list);
        dir_->SaveList(list);
        auto window = MakeWindow();
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* listView = Child<TMyListView>(*window, "ListView1");
        Search(*window, "run-");
        // One row for each case, eight in all, with the foreign one included even when it cannot
        // be tested.
        QCOMPARE(window->Model()->rowCount(), int(std::size(cases)));
        // Each way of opening a row in turn.
        int way = 0;
        // The counter runs on across the cases. The trusted own and system entries take one turn
        // each, the menu and then Enter; plain follows with a double click, the menu and Enter for
        // its three answers. An untrusted entry is opened three times in a row and so goes through
        // each way once.
        const auto open = [&](const std::string& name) {
            Select(*window, {name});
            QAbstractItemView* view = listView->ReportView();
            switch (way++ % 3) {
                case 0:
                    Child<QAction>(*window, "Open1")->trigger();
                    break;
                case 1:
                    view->setFocus();
                    QTest::keyClick(view, Qt::Key_Return);
                    break;
                default: {
                    // A real double click needs the position of a cell on the screen, which is why
                    // the window was given a size and shown.
                    const QRect rect =
                        view->visualRect(window->Model()->index(RowOf(*window, name), kColumnSize));
                    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
                }
            }
        };
        for (const Case& c : cases) {
            if (c.foreign && !canChown) continue;
            const std::string name = EntryName(c.folder);
            const std::string path = C(std::string("entries/") + c.folder + "/" + name);
            // The link's text is that of plain's entry, so plain is the argument its command shows
            // and passes.
            const QString tag =
                QString::fromLatin1(std::string(c.folder) == "link" ? "plain" : c.folder);
            // Cancel must start nothing, Open must hand the entry to the text viewer, and Yes must
            // run its command. The viewer gets the path as listed, so for the link case it is the
            // link and not the file behind it.
            for (int answer :
                 {int(QMessageBox::Cancel), int(QMessageBox::Open), int(QMessageBox::Yes)}) {
                launcher_.calls.clear();
                dialogs_.entryQuestions.clear();
                dialogs_.offeredText.clear();
                dialogs_.entryAnswer = answer;
                open(name);
                if (c.trusted) {
                    QVERIFY2(dialogs_.entryQuestions.isEmpty(), c.folder);
                    QCOMPARE(launcher_.calls, (QList<QStringList>{{"start", "recorder", tag}}));
                    // A trusted entry asks nothing, so the other two answers would make no
                    // difference.
                    break;
                }
                QCOMPARE(dialogs_.entryQuestions.size(), 1);
                QVERIFY2(dialogs_.entryQuestions[0].contains("recorder \"" + tag + "\" %F"),
                         qPrintable(dialogs_.entryQuestions[0]));
                QCOMPARE(dialogs_.offeredText, QList<bool>{true});
                if (answer == QMessageBox::Cancel)
                    QCOMPARE(launcher_.calls, QList<QStringList>());
                else if (answer == QMessageBox::Open)
                    QCOMPARE(launcher_.calls, (QList<QStringList>{{"start", "fake-viewer", "--flag",
                                                                   QString::fromStdString(path)}}));
                else
                    QCOMPARE(launcher_.calls, (QList<QStringList>{{"start", "recorder", tag}}));
            }
        }
        // A send-to entry that is a link to a listed one is judged by the file it points to.
        const std::string sendTo = dir_->Path() + "/data/kestrel/sendto";
        // The folder for this link exists because the first window created it when it started.
        QVERIFY(symlink(C("entries/plain/run-plain.desktop").c_str(),
                        (sendTo + "/Run.desktop").c_str()) == 0);
        // The send-to menu is filled at start: the program is started again.
        window = MakeWindow();
        Search(*window, "run-");
        QAction* run = nullptr;
        for (QAction* action : Child<QMenu>(*window, "SendToMenu")->actions())
            if (action->text() == "Run") run = action;
        QVERIFY(run);
        // The selected file is the trusted entry. The question must come all the same, since what
        // counts is the send-to entry that would be run and not the file that is sent to it.
        Select(*window, {"run-own.desktop"});
        launcher_.calls.clear();
        dialogs_.entryQuestions.clear();
        dialogs_.offeredText.clear();
        dialogs_.entryAnswer = QMessageBox::Cancel;
        run->trigger();
        QCOMPARE(dialogs_.entryQuestions.size(), 1);
        // From the send-to menu the question has no button for opening as text, unlike for a
        // listed row.
        QCOMPARE(dialogs_.offeredText, QList<bool>{false});
        QCOMPARE(launcher_.calls, QList<QStringList>());
        QCOMPARE(dialogs_.messages, QStringList());
    }

    void copyPutsFilesAndPathsOnTheClipboard() {
        auto window = MakeWindow();
        Search(*window, "note");
        Select(*window, {"note1.txt", "note2.txt"});
        window->Copy1Click();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data && data->hasFormat("x-special/gnome-copied-files"));
        // The files are compared in row order. This has to be read before the next command,
        // because new clipboard contents replace the mime data that the pointer refers to.
        QCOMPARE(FilesInMimeData(data),
                 (QList<QByteArray>{QByteArray::fromStdString(C("docs/note1.txt")),
                                    QByteArray::fromStdString(C("docs/note2.txt"))}));
        // The second command puts the paths there as text, one to a line, with a line end after
        // the last one too.
        window->N21Click();
        QCOMPARE(QApplication::clipboard()->text(),
                 QC("docs/note1.txt") + "\n" + QC("docs/note2.txt") + "\n");
    }

    // Dragging rows out: inside our window the move only selects; once the pointer leaves it the
    // rows go out as files, in every form a file manager reads, with their native bytes.
    void draggingRowsOutCarriesTheFiles() {
        auto window = MakeWindow();
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        BrowseDocs(*window);
        // The names as they are on the disk; the rows are selected by the list's form of them. The
        // three cover a plain name, one with quotes and a dollar sign, and one with a line break.
        const std::vector<std::string> raw = {"note1.txt", kAwkward[1], kLineBreakName};
        Select(*window, {raw[0], raw[1], ToListName(raw[2])});
        auto* list = Child<TMyListView>(*window, "ListView1");
        // Searches anew at each call, so the same expression can show that there is no drag yet
        // and later that there is one.
        const auto drags = [&] { return list->findChildren<QDrag*>(); };
        // Inside the window a move with the button held selects the rows passed over.
        QAbstractItemView* view = list->ReportView();
        // The middle of a row's size cell, in the coordinates that the list's mouse signals use.
        const auto at = [&](int row) {
            return view->visualRect(window->Model()->index(row, kColumnSize)).center();
        };
        QCursor::setPos(window->frameGeometry().center());
        emit list->MouseDown(Qt::LeftButton, at(0));
        emit list->MouseMove(Qt::LeftButton, at(2));
        // Pressing on row 0 and moving to row 2 also selects row 1, which the pointer passed over.
        QCOMPARE(list->SelectedRows(), QList<int>({0, 1, 2}));
        QVERIFY(drags().isEmpty());
        // Released inside: nothing was dragged, and a later move out starts nothing either.
        emit list->MouseUp(Qt::LeftButton, at(2));
        // The same move outside as the one further down that starts a drag. The release before it
        // has to make the difference.
        QCursor::setPos(window->frameGeometry().bottomRight() + QPoint(40, 40));
        emit list->MouseMove(Qt::LeftButton, QPoint(-1, -1));
        QVERIFY(drags().isEmpty());
        // Pressed inside, moved out with the button held: the rows go out (offscreen the drag
        // ends at once; its object waits for the event loop to go).
        Select(*window, {raw[0], raw[1], ToListName(raw[2])});
        QCursor::setPos(window->frameGeometry().center());
        emit list->MouseDown(Qt::LeftButton, QPoint(-1, -1));
        QCursor::setPos(window->frameGeometry().bottomRight() + QPoint(40, 40));
        emit list->MouseMove(Qt::LeftButton, QPoint(-1, -1));
        QCOMPARE(drags().size(), 1);
        const QMimeData* data = drags().first()->mimeData();
        QList<QByteArray> native;
        QStringList localFiles;
        // Builds the expected files in the order of the selected rows, translating each row's name
        // back to the raw name that has this list form.
        for (int row : list->SelectedRows())
            for (const std::string& name : raw)
                if (ToListName(name) == window->Records()[size_t(row)]->Name()) {
                    native << QByteArray::fromStdString(C("docs/" + name));
                    localFiles << QFile::decodeName(native.last());
                }
        // Makes sure each row found its raw name. Otherwise the comparisons below would be made
        // against a list that is too short.
        QCOMPARE(native.size(), 3);
        QVERIFY(
            native.contains(QByteArray::fromStdString(C(std::string("docs/") + kLineBreakName))));
        QStringList urlFiles;
        for (const QUrl& url : data->urls()) urlFiles << url.toLocalFile();
        // The three forms must agree: Qt's own URLs, the plain URI list and the format with a
        // leading copy line. That line is no file URI, so reading the last format as a URI list
        // gives the files alone.
        QCOMPARE(urlFiles, localFiles);
        QCOMPARE(FilesInMimeData(data), native);
        QCOMPARE(PathsFromUriList(data->data("text/uri-list")), native);
        const QByteArray copied = data->data("x-special/gnome-copied-files");
        QVERIFY(copied.startsWith("copy\nfile:///"));
        QCOMPARE(PathsFromUriList(copied), native);
        // Our own rows coming back over our window drop nothing; another program's files do.
        QVERIFY(!window->Clipboard().AcceptsDrop(list, data));
        QVERIFY(window->Clipboard().AcceptsDrop(nullptr, data));
    }

    // A paste into a folder that cannot take it says why, in Japanese, and leaves nothing
    // half-written there.
    void copyIntoAFullOrReadOnlyFolderSaysWhy() {
        testing::MakeDir(C("docs/small disk"));
        // Declared before the window, so it is taken down after the window is gone and before
        // cleanup() removes the folder it sits in.
        testing::ScratchMount mount(C("docs/small disk"), "size=256k");
        // Not each machine lets a test mount something, so the test is skipped there with the
        // reason instead of failing.
        if (!mount.Mounted())
            QSKIP(qPrintable("no small file system: " + QString::fromStdString(mount.Reason())));
        // One mebibyte, four times the 256 KiB of the mounted file system, so the copy runs out of
        // space part way.
        testing::WriteFile(dir_->Path() + "/outside/big.bin", std::string(1u << 20, 'b'));
        auto window = MakeWindow();
        BrowseDocs(*window);
        // With a folder row selected the paste goes into that folder and not into the browsed one,
        // as the path in the message shows.
        Select(*window, {"small disk"});
        SetClipboardFiles({QByteArray::fromStdString(dir_->Path() + "/outside/big.bin")});
        window->Paste1Click();
        QCOMPARE(
            dialogs_.messages,
            QStringList{QStringLiteral("コピーできませんでした。\nコピー先に書き込めません: %1 "
                                       "(ディスクの空き容量が足りません)")
                            .arg(QC("docs/small disk/big.bin"))});
        // The part that had been written before the space ran out must be gone again.
        QCOMPARE(testing::FolderNames(C("docs/small disk")), std::vector<std::string>{});
        QVERIFY(mount.MakeReadOnly());
        dialogs_.messages.clear();
        // The clipboard and the selection are unchanged, so the same paste now meets a file system
        // that refuses any write.
        window->Paste1Click();
        QCOMPARE(dialogs_.messages.size(), 1);
        QVERIFY2(
            dialogs_.messages[0].endsWith(QStringLiteral("(読み取り専用のファイルシステムです)")),
            qPrintable(dialogs_.messages[0]));
        QCOMPARE(testing::FolderNames(C("docs/small disk")), std::vector<std::string>{});
    }

    // Ten thousand files: the progress dialog counts them and its cancel button stops the copy
    // between two files; a folder copied whole gets its row in the browsed folder.
    void copyingManyFilesShowsProgressAndCancels() {
        // Enough files that the copy is still going on when the timer presses the cancel button.
        constexpr int kFiles = 10000;
        for (int i = 0; i < kFiles; ++i)
            testing::WriteFile(dir_->Path() + "/outside/many/f" + std::to_string(i), "0123456789");
        testing::WriteFile(dir_->Path() + "/outside/few/a", "a");
        auto window = MakeWindow();
        BrowseDocs(*window);
        // With no row selected the paste goes into the browsed folder itself.
        Child<TMyListView>(*window, "ListView1")->SelectionModel()->clearSelection();
        SetClipboardFiles({QByteArray::fromStdString(dir_->Path() + "/outside/many")});
        QString shownLabel;
        int shownMaximum = 0;
        // Runs at the dialog's first pump of events, once the copy is under way.
        QTimer::singleShot(0, window.get(), [&] {
            // Paste1Click() does not return until the copy is over, so the timer has to be set
            // beforehand and this runs from inside that call. A failed check here leaves just the
            // lambda, which is why the label and the maximum are looked at again afterwards.
            auto* progress = window->findChild<QDialog*>("CopyProgressDlg");
            QVERIFY(progress && progress->isVisible());
            shownLabel = Child<QLabel>(*progress, "Label2")->text();
            shownMaximum = Child<QProgressBar>(*progress, "ProgressBar1")->maximum();
            Child<QPushButton>(*progress, "CancelBtn")->click();
        });
        window->Paste1Click();
        QVERIFY2(!shownLabel.isEmpty(), "the dialog showed no progress");
        QVERIFY(shownMaximum > 0);
        QCOMPARE(dialogs_.messages, QStringList());  // a cancel is no failure
        const std::vector<std::string> copied = testing::FolderNames(C("docs/many"));
        // Fewer than all the files arrived, so the button did stop the copy.
        QVERIFY(copied.size() < size_t{kFiles});
        for (const std::string& name : copied) {
            QVERIFY2(name.rfind('f', 0) == 0, name.c_str());  // no temporary file
            // Each file that did arrive is whole: the cancel takes effect between files and does
            // not cut one short.
            QCOMPARE(testing::ReadFile(C("docs/many/" + name)), std::string("0123456789"));
        }
        QCOMPARE(RowOf(*window, "many"), -1);  // not complete: no row
        SetClipboardFiles({QByteArray::fromStdString(dir_->Path() + "/outside/few")});
        // The next paste runs to its end, so the earlier cancel has no effect on it, and a
        // complete folder gets its row.
        window->Paste1Click();
        QCOMPARE(testing::ReadFile(C("docs/few/a")), std::string("a"));
        QVERIFY(RowOf(*window, "few") >= 0);
    }

    void pasteAndDropCopyIntoTheBrowsedFolder() {
        testing::WriteFile(dir_->Path() + "/outside/pasted.txt", "p");
        testing::WriteFile(dir_->Path() + "/outside/dropped.txt", "d");
        auto window = MakeWindow();
        BrowseDocs(*window);
        const int before = window->Model()->rowCount();
        SetClipboardFiles({QByteArray::fromStdString(dir_->Path() + "/outside/pasted.txt")});
        Child<TMyListView>(*window, "ListView1")->SelectionModel()->clearSelection();
        window->Paste1Click();
        QCOMPARE(testing::ReadFile(C("docs/pasted.txt")), std::string("p"));
        QVERIFY(RowOf(*window, "pasted.txt") >= 0);
        QCOMPARE(window->Model()->rowCount(), before + 1);
        // Pasting again replaces the file (after the question) and updates its row.
        window->Paste1Click();
        QCOMPARE(window->Model()->rowCount(), before + 1);
        // The first paste met no file of that name and asked nothing, so there is exactly one
        // question here, answered with YesToAll by FakeDialogs.
        QCOMPARE(dialogs_.shown, QStringList({"OverwriteQuestion"}));

        QWidget* viewport = Child<TMyListView>(*window, "ListView1")->ReportView()->viewport();
        // The events below refer to this object without taking it over, so the test keeps it until
        // both are handled and then deletes it.
        QMimeData* mime =
            FileMimeData({QByteArray::fromStdString(dir_->Path() + "/outside/dropped.txt")});
        // Sent in the order of a real drag: the view has to accept the files as they enter before
        // they are dropped on it.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        delete mime;
        QCOMPARE(testing::ReadFile(C("docs/dropped.txt")), std::string("d"));
        QVERIFY(RowOf(*window, "dropped.txt") >= 0);
    }

    // The context menu opened with nothing selected hides ファイルパスをコピー and disables コピー
    // and 削除; their keys must still work once rows are selected.
    void keysWorkAfterTheMenuWasOpenedOverNothing() {
        auto window = MakeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        Search(*window, "note");
        auto* list = Child<TMyListView>(*window, "ListView1");
        // The menu sets the state of its actions from the selection at the moment it opens, so
        // this has to be empty before the context event is sent.
        list->SelectionModel()->clearSelection();
        QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QApplication::sendEvent(list->ReportView()->viewport(), &context);
        QVERIFY(!Child<QAction>(*window, "Delete1")->isEnabled());
        QVERIFY(!Child<QAction>(*window, "N21")->isVisible());
        // An open popup would receive the keys in place of the list, and shortcuts need their
        // window to be active, so the popup is closed and the window activated first.
        Child<QMenu>(*window, "PopupMenu1")->hide();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        testing::ClickRow(*window, "note1.txt");
        list->ReportView()->setFocus();
        // Cleared before each key, so that what is found afterwards can come from that key alone.
        QApplication::clipboard()->clear();
        QTest::keyClick(list->ReportView(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QC("docs/note1.txt") + "\n");
        QApplication::clipboard()->clear();
        QTest::keyClick(list->ReportView(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->mimeData()->hasUrls());
        // The refusal keeps note1.txt in place: the question itself proves that the key reached
        // the command.
        dialogs_.answer = false;
        QTest::keyClick(list->ReportView(), Qt::Key_Delete);
        QCOMPARE(dialogs_.questions, QStringList({"「note1.txt」をゴミ箱に移動しますか？"}));

        // With nothing selected the keys still do nothing.
        list->SelectionModel()->clearSelection();
        QApplication::clipboard()->clear();
        QTest::keyClick(list->ReportView(), Qt::Key_T, Qt::ControlModifier);
        QTest::keyClick(list->ReportView(), Qt::Key_Delete);
        QCOMPARE(QApplication::clipboard()->text(), QString());
        // Still the one question from before, so Delete with no selection asked nothing.
        QCOMPARE(dialogs_.questions.size(), 1);
    }

    void deletingSearchHits() {
        for (bool yes : {false, true}) {
            init();
            dialogs_.answer = yes;
            auto window = MakeWindow();
            Search(*window, "note");
            // The five listed files; the name with a line break is on the disk but not in the
            // list.
            QCOMPARE(window->Model()->rowCount(), 5);
            // Removed without the window's knowledge, so its row is still there when the command
            // runs. Of the three selected files two remain to be trashed, which is the number in
            // the question.
            QVERIFY(unlink(C("docs/note2.txt").c_str()) == 0);
            Select(*window, {"note1.txt", "note2.txt", kAwkward[2]});
            Child<QAction>(*window, "Delete1")->trigger();
            // The missing one left the list, and the disk within a moment, without a question.
            QCOMPARE(RowOf(*window, "note2.txt"), -1);
            // Reads the list together with its journal, as a new start would, and gives 0 when it
            // cannot be loaded. Five files less the missing one leave 4; with a yes the two
            // trashed ones go too and leave 2.
            const auto savedFiles = [this] {
                SearchList saved;
                return LoadJournaledList(dir_->DataRoot(), saved) ? saved.FileCount() : 0;
            };
            // The trashed ones follow them there.
            QTRY_COMPARE(savedFiles(), size_t(yes ? 2 : 4));
            QCOMPARE(dialogs_.questions, QStringList({"2 個の項目をゴミ箱に移動しますか？"}));
            const std::string trash = dir_->Path() + "/data/Trash/files/";
            QCOMPARE(QFile::exists(QString::fromStdString(trash + "note1.txt")), yes);
            // After a no the file stays where it was and is not in the trash; after a yes it is
            // the other way round.
            QCOMPARE(QFile::exists(QC("docs/note1.txt")), !yes);
            QCOMPARE(window->Model()->rowCount(), yes ? 2 : 4);
            QCOMPARE(window->List().FileCount(), size_t(yes ? 2 : 4));
            QCOMPARE(window->List().FileDriveCounts,
                     (std::vector<std::string>{yes ? "C=2" : "C=4"}));
            QVERIFY(window->Caption0().contains(yes ? "2" : "4"));
            // The window is destroyed before cleanup() removes the launcher and the folder it
            // works with.
            window.reset();
            cleanup();
        }
        init();
    }

    // A folder that leaves the disk, trashed by the command or found gone by it, takes
    // everything beneath it out of the search list and out of the rows; its neighbours stay.
    void deletingAFolderHitTakesItsSubtree() {
        // The first pass trashes the folder through the command, after one question. The second
        // removes it beforehand, so the command finds it gone and asks nothing.
        for (bool trashed : {true, false}) {
            init();
            SearchList list;
            list.AppendDriveRoot("C:");
            list.AppendFolder("C:\\dl", kInfo);
            list.AppendFolder("C:\\dl\\deep", kInfo);
            list.AppendFolder("C:\\dl\\deep\\inner", kInfo);
            // The name deeper begins with deep. A subtree found by comparing the start of the path
            // alone, without the separator after it, would take this neighbour along.
            list.AppendFolder("C:\\dl\\deeper", kInfo);
            // The numbers are the folders in the order appended above: C: is 0, dl 1, deep 2,
            // inner 3 and deeper 4. Two of the files lie beneath deep and one in its neighbour.
            for (auto [folder, name] : {std::pair<uint32_t, std::string>{2, "deepfile.txt"},
                                        {3, "deepinner.txt"},
                                        {4, "deepkept.txt"}}) {
                list.AppendFile(folder, name, kInfo);
                testing::WriteFile(C(std::string(folder == 4   ? "dl/deeper/"
                                                 : folder == 3 ? "dl/deep/inner/"
                                                               : "dl/deep/") +
                                     name),
                                   name);
            }
            RebuildDriveCounts(list);
            // Replaces the list saved by init(), and has to come before the window that reads it.
            dir_->SaveList(list);
            auto window = MakeWindow();
            Search(*window, "deep");
            // The folders deep and deeper and the three files; the folder inner does not have the
            // searched text in its name.
            QCOMPARE(window->Model()->rowCount(), 5);
            if (!trashed) QVERIFY(QDir(QC("dl/deep")).removeRecursively());
            Select(*window, {"deep"});
            Child<QAction>(*window, "Delete1")->trigger();
            QCOMPARE(dialogs_.questions.size(), trashed ? 1 : 0);
            QCOMPARE(QFile::exists(QC("dl/deep")), false);
            // The rows beneath it went with it.
            QTRY_COMPARE(testing::Names(*window), QStringList({"deeper", "deepkept.txt"}));
            QVERIFY(window->Caption0().contains("2"));
            QCOMPARE(window->List().FileCount(), size_t{1});
            QCOMPARE(window->List().FileDriveCounts, (std::vector<std::string>{"C=1"}));
            // A new search goes through the list itself, so this shows that inner and
            // deepinner.txt left the list and not just the rows on display.
            Search(*window, "inner");
            QCOMPARE(window->Model()->rowCount(), 0);
            Search(*window, "deep");
            QCOMPARE(testing::Names(*window), QStringList({"deeper", "deepkept.txt"}));
            window->close();  // a trashed folder's entries reach the files at close
            window.reset();
            SearchList saved;
            // Loads the list files without the journal, unlike the test above, so the removal must
            // have been written into the list by the close.
            QVERIFY(LoadSearchList(dir_->Path() + "/", saved));
            QCOMPARE(saved.FileCount(), size_t{1});
            // Number 3 was the folder inner, which must no longer have a path in the saved list.
            QCOMPARE(saved.FolderPath(3), std::string_view());
            cleanup();
        }
        init();
    }

    void deletingInABrowsedFolderRemovesRowsOnlyWhenMoved() {
        auto window = MakeWindow();
        BrowseDocs(*window);
        // Taken after browsing and before the removal, to show below that the list keeps its
        // number of entries although the rows go.
        const size_t listed = window->List().FileCount();
        Select(*window, {"note1.txt", "sub"});
        Child<QAction>(*window, "Delete1")->trigger();
        QCOMPARE(RowOf(*window, "note1.txt"), -1);
        QCOMPARE(RowOf(*window, "sub"), -1);
        QVERIFY(QFile::exists(QString::fromStdString(dir_->Path() + "/data/Trash/files/sub")));
        QCOMPARE(window->List().FileCount(), listed);  // the search list waits for a clean-up
        // The second half is the refused case: the row may go only when the file really moved, so
        // both must still be there.
        dialogs_.answer = false;
        Select(*window, {"note2.txt"});
        Child<QAction>(*window, "Delete1")->trigger();
        QVERIFY(RowOf(*window, "note2.txt") >= 0);
        QVERIFY(QFile::exists(QC("docs/note2.txt")));
    }
};

// Supplies the main function with the QApplication that windows and clipboard need. The moc output
// is included after it because the class with Q_OBJECT is defined in a .cpp and not in a header.
QTEST_MAIN(FileActionsTest)
#include "file_actions_test.moc"
