// When the window's search list reaches the disk: a list another program saved meanwhile is never
// overwritten (the window says so and keeps its own); the close folds the journal into the list
// files; and a window killed with SIGKILL once its trash or update is durable leaves a list in
// which kestrel-find sees it (the window runs in a child process of this program).

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <cstdio>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;

namespace {

// Says yes to every question and accepts every dialog; the progress dialog runs its work.
class YesDialogs : public testing::RecordingDialogs {
  public:
    YesDialogs() { answer = true; }
    int ExecDialog(QDialog& dialog) override {
        if (qobject_cast<TMsgCanselDlg*>(&dialog)) return dialog.exec();
        return QDialog::Accepted;
    }
};

const EntryInfo kInfo = testing::FixtureEntry(kAttrArchive, 1);

// drive C: (the folder "c" of appDir) with docs\note1.txt .. note3.txt, saved as the list.
void MakeDocs(const std::string& appDir, const std::string& dataRoot) {
    SearchList list;
    list.AppendDriveRoot("C:");
    list.AppendFolder("C:\\docs", kInfo);
    for (const char* name : {"note1.txt", "note2.txt", "note3.txt"}) {
        testing::WriteFile(appDir + "/c/docs/" + name, name);
        list.AppendFile(1, name, kInfo);
    }
    RebuildDriveCounts(list);
    testing::SaveAppFolder(dataRoot, list, {{'C', appDir + "/c"}});
}

QStringList FileNames(const SearchList& list) {
    QStringList names;
    for (size_t i = 0; i < list.FileCount(); ++i) names << QString::fromUtf8(list.FileName(i));
    names.sort();
    return names;
}

void WaitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// ---- the child: a portable window over appDir that trashes docs\note1.txt (or updates the
// list), says "durable" once the window has nothing unsaved, and waits to be killed.
int WindowChild(const std::string& appDir, const std::string& what) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "window-child";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    YesDialogs dialogs;
    SetDialogsForTesting(&dialogs);
    TOstraSearcher window(testing::WindowOptions(appDir));
    window.LoadSearchList();
    if (what == "trash") {
        Child<QLineEdit>(window, "Edit1")->setText(QStringLiteral("note1"));
        WaitUntil([&] { return window.Flags().SearchIdle.load() && window.Model()->rowCount(); });
        Child<TMyListView>(window, "ListView1")
            ->SelectionModel()
            ->select(window.Model()->index(0, 0),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Child<QAction>(window, "Delete1")->trigger();
        if (access((appDir + "/c/docs/note1.txt").c_str(), F_OK) == 0) return 3;
    } else {
        testing::WriteFile(appDir + "/c/docs/fresh.txt", "x");
        Child<QAction>(window, "SearchNewMenu")->trigger();
        // The update's end has run (its save begins there), not only the walk.
        WaitUntil([&] {
            return window.Flags().BuilderIdle.load() &&
                   Child<QFrame>(window, "Panel3")->isHidden() && window.List().FileCount() == 4;
        });
    }
    WaitUntil([&] { return !window.HasUnsavedList(); });
    std::printf(window.HasUnsavedList() ? "unsaved\n" : "durable\n");
    std::fflush(stdout);
    return app.exec();  // until killed
}

}  // namespace

class ListSavesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::WindowFixture> dir_;
    YesDialogs dialogs_;

  private slots:
    void init() { dialogs_ = YesDialogs(); }
    void cleanup() { dir_.reset(); }

    // Another program saved a list after the window loaded its own: the window's update is not
    // saved over it, the window says so naming the data folder, and keeps its new list.
    void aNewerListOnDiskIsNeverOverwritten() {
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_, testing::Copy::Installed);
        MakeDocs(dir_->Path(), dir_->DataRoot());
        auto window = dir_->MakeWindow();
        QCOMPARE(window->List().FileCount(), size_t{3});
        SearchList other;
        other.AppendDriveRoot("C:");
        other.AppendFile(0, "other.txt", kInfo);
        RebuildDriveCounts(other);
        QVERIFY(SaveSearchList(dir_->DataRoot(), other));

        testing::WriteFile(dir_->OnDrive('C', "docs/fresh.txt"), "x");
        Child<QAction>(*window, "SearchNewMenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.messages.isEmpty(), 20000);
        const QString folder = QString::fromStdString(dir_->DataRoot() + "data");
        QVERIFY2(dialogs_.messages.size() == 1 && dialogs_.messages[0].contains(folder) &&
                     dialogs_.messages[0].contains(QStringLiteral("別のプログラム")),
                 qPrintable(dialogs_.messages.join('\n')));
        QCOMPARE(FileNames(window->List()),
                 QStringList({"fresh.txt", "note1.txt", "note2.txt", "note3.txt"}));
        window->close();
        window.reset();
        QCOMPARE(dialogs_.messages.size(), 1);  // the close tells it no second time
        SearchList saved;
        QVERIFY(LoadJournaledList(dir_->DataRoot(), saved));
        QCOMPARE(FileNames(saved), QStringList({"other.txt"}));
    }

    // Small changes wait in the journal; the close writes them into the list files, with the
    // saving caption up while it runs.
    void theCloseFoldsTheJournalIntoTheListFiles() {
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_, testing::Copy::Installed);
        MakeDocs(dir_->Path(), dir_->DataRoot());
        auto window = dir_->MakeWindow();
        testing::Search(*window, "note");
        testing::SelectNames(*window, {"note2.txt"});
        Child<QAction>(*window, "Delete1")->trigger();
        QTRY_VERIFY(!window->HasUnsavedList());
        SearchList plain;  // the list files alone, without the journal
        QVERIFY(LoadSearchList(dir_->DataRoot(), plain));
        QCOMPARE(plain.FileCount(), size_t{3});
        QVERIFY(ReadJournal(dir_->DataRoot()).present);

        QStringList captions;
        QObject::connect(window.get(), &QWidget::windowTitleChanged,
                         [&](const QString& title) { captions << title; });
        window->close();
        QVERIFY2(captions.contains(QStringLiteral("Kestrel [ 変更内容の保存中... ]")),
                 qPrintable(captions.join('|')));
        QVERIFY(LoadSearchList(dir_->DataRoot(), plain));
        QCOMPARE(FileNames(plain), QStringList({"note1.txt", "note3.txt"}));
        QVERIFY(dialogs_.messages.isEmpty());
    }

    // A window killed with SIGKILL once its change is durable: kestrel-find on the same data
    // folder sees the change.
    void aKilledWindowLosesNoDurableChange_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("trash") << "trash" << QStringList({"note2.txt", "note3.txt"});
        QTest::newRow("update") << "update"
                                << QStringList(
                                       {"fresh.txt", "note1.txt", "note2.txt", "note3.txt"});
    }
    void aKilledWindowLosesNoDurableChange() {
        QFETCH(QString, what);
        QFETCH(QStringList, found);
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        MakeDocs(dir_->Path(), dir_->DataRoot());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The trash and the desktop's folders in the test's folder.
        environment.insert("XDG_DATA_HOME", QString::fromStdString(*dir_ / "share"));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(*dir_ / "config"));
        environment.insert("HOME", QString::fromStdString(*dir_ / "home"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--window-child", QString::fromStdString(dir_->Path()), what});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning,
                                 30000);
        QCOMPARE(child.readLine().trimmed(), QByteArray("durable"));
        QVERIFY(::kill(static_cast<pid_t>(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QProcess find;
        find.start(KESTREL_FIND_PATH, {"--appdir", QString::fromStdString(dir_->Path()), "txt"});
        QVERIFY(find.waitForFinished(30000));
        QCOMPARE(find.exitCode(), 0);
        QStringList names;
        for (const QByteArray& line : find.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) names << QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1));
        names.sort();
        QCOMPARE(names, found);
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--window-child") return WindowChild(argv[2], argv[3]);
    QApplication app(argc, argv);
    ListSavesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "list_saves_test.moc"
