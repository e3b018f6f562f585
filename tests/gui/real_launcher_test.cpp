// The real launcher, not a stand-in: a test-owned program (a shell script in the test's folder
// that records its arguments) started through DesktopLauncher and through a test-owned desktop
// entry chosen in the open-with dialog, with file names a shell would split, expand or take for
// options. No program of the machine is started.

#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QTest>

#include "app/file_dialogs.h"
#include "app/main_window.h"
#include "controls/my_list_view.h"
#include "desktop/launcher.h"
#include "index/list_files.h"
#include "platform/codepage.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;

namespace {

// Names that must reach the program as one argument each, with their bytes (the last one is not
// valid UTF-8).
const std::vector<std::string> kAwkward = {
    "-rf",    "a b.txt", "quote\"d 'single'.txt", "$HOME `x`.txt", "new\nline.txt",
    "--help", "*",       "invalid-utf8-\xff\xfe"};

// Chooses the application named `choice` in the open-with dialog.
class ChoosingDialogs : public testing::RecordingDialogs {
  public:
    int ExecDialog(QDialog& dialog) override {
        auto* chooser = qobject_cast<TOpenWithDlg*>(&dialog);
        if (!chooser) return QDialog::Rejected;
        for (int i = 0; i < chooser->ListBox1->count(); ++i)
            if (chooser->ListBox1->item(i)->text() == choice) chooser->ListBox1->setCurrentRow(i);
        return QDialog::Accepted;
    }
    QString choice;
};

}  // namespace

class RealLauncherTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;
    std::unique_ptr<testing::ScopedEnv> data_, config_;
    ChoosingDialogs dialogs_;

    // A folder with a blank in its name, so that the desktop entry must quote the program.
    std::string Recorder() const { return *dir_ / "bin dir/recorder"; }
    std::string Record() const { return *dir_ / "bin dir/argv.out"; }

    // The recorder writes each argument ended by a NUL byte (a newline may be inside one), to a
    // temporary file renamed when complete, so the test never reads half a record.
    void MakeRecorder() {
        testing::WriteFile(Recorder(),
                           "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/argv.out\"\n"
                           ": > \"$out.part\"\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                           "mv \"$out.part\" \"$out\"\n");
        QVERIFY(chmod(Recorder().c_str(), 0755) == 0);
    }

    // The arguments of the recorder's last start, once it has written them.
    std::vector<std::string> Recorded() {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(Record())), 10000); }();
        const std::string bytes = testing::ReadFile(Record());
        QFile::remove(QString::fromStdString(Record()));
        std::vector<std::string> arguments;
        for (size_t start = 0; start < bytes.size();) {
            const size_t end = bytes.find('\0', start);
            if (end == std::string::npos) break;
            arguments.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return arguments;
    }

  private slots:
    void init() {
        dialogs_ = ChoosingDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        data_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", *dir_ / "data");
        config_ = std::make_unique<testing::ScopedEnv>("XDG_CONFIG_HOME", *dir_ / "config");
        SetLauncher(nullptr);  // the real one
        MakeRecorder();
    }
    void cleanup() {
        config_.reset();
        data_.reset();
        dir_.reset();
    }

    void startProgramPassesEachArgumentWhole() {
        QList<QByteArray> arguments;
        for (const std::string& name : kAwkward) arguments << QByteArray::fromStdString(name);
        QVERIFY(GetLauncher().StartProgram(QByteArray::fromStdString(Recorder()), arguments));
        QCOMPARE(Recorded(), kAwkward);
        // A program that is not there is a failure to report, not a crash.
        QVERIFY(!GetLauncher().StartProgram(QByteArray::fromStdString(*dir_ / "no-such-program"),
                                            {"x"}));
    }

    // Through the window: each awkward file opened with a desktop entry of the test's own data
    // folder; its Exec line quotes the program and puts options before the file.
    void openWithADesktopEntryHandsTheFileWhole() {
        testing::WriteFile(*dir_ / "data/applications/recorder.desktop",
                           "[Desktop Entry]\nType=Application\nName=Recorder\nName[ja]=記録係\n"
                           "Exec=\"" +
                               Recorder() + "\" --flag %F\nMimeType=text/plain;\n");
        dialogs_.choice = QStringLiteral("記録係");
        const std::string docs = dir_->OnDrive('C', "docs");
        for (const std::string& name : kAwkward)
            testing::WriteFile(docs + "/" + name + ".txt", "x");
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", testing::FixtureEntry(kAttrDirectory, 0));
        RebuildDriveCounts(list);
        dir_->SaveList(list, "C");
        auto window = dir_->MakeWindow();
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);
        testing::Search(*window, "docs");
        Child<TMyListView>(*window, "ListView1")->SelectRow(0, true);
        window->ListView1DblClick();  // browsing: the name with a line break is listed only so
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        for (const std::string& name : kAwkward) {
            const std::string file = name + ".txt";
            int row = -1;
            for (size_t i = 0; i < window->Records().size(); ++i)
                if (window->Records()[i]->Name() == ToListName(file)) row = static_cast<int>(i);
            QVERIFY2(row >= 0, file.c_str());
            auto* list = Child<TMyListView>(*window, "ListView1");
            list->SelectionModel()->clearSelection();
            list->SelectRow(row, true);
            Child<QAction>(*window, "N4")->trigger();
            QCOMPARE(Recorded(), (std::vector<std::string>{"--flag", docs + "/" + file}));
        }
        QCOMPARE(dialogs_.messages, QStringList());
    }
    // A listed desktop entry that is executable and the user's own, in a folder only the user
    // may write to, runs its command from a double click's menu twin 開く.
    void aTrustedListedEntryRunsItsCommand() {
        const std::string folder = dir_->OnDrive('C', "launchers");
        const std::string entry = folder + "/run.desktop";
        testing::WriteFile(entry, "[Desktop Entry]\nType=Application\nName=Run\nExec=\"" +
                                      Recorder() + "\" trusted\n");
        QVERIFY(chmod(entry.c_str(), 0755) == 0);
        QVERIFY(chmod(folder.c_str(), 0755) == 0);
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\launchers", testing::FixtureEntry(kAttrDirectory, 0));
        list.AppendFile(1, "run.desktop", testing::FixtureEntry(kAttrArchive, 1));
        RebuildDriveCounts(list);
        dir_->SaveList(list, "C");
        auto window = dir_->MakeWindow();
        testing::Search(*window, "run");
        Child<TMyListView>(*window, "ListView1")->SelectRow(0, true);
        Child<QAction>(*window, "Open1")->trigger();
        QCOMPARE(Recorded(), std::vector<std::string>{"trusted"});
        QCOMPARE(dialogs_.messages, QStringList());
    }
};

QTEST_MAIN(RealLauncherTest)
#include "real_launcher_test.moc"
