// What the main window says about its own files: a settings file it could not read and keeps at
// close, a drive folder missing from the drive table (named by the table's whole path), and a
// search with no search list. Each as a portable copy and as an installed one, whose data folder
// lies in the XDG data folder.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;

namespace {

// Accepts every dialog (the update dialog among them) and says no to every question.
class AcceptingDialogs : public testing::RecordingDialogs {
  public:
    int ExecDialog(QDialog&) override { return QDialog::Accepted; }
};

}  // namespace

class WindowMessagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::WindowFixture> dir_;
    std::unique_ptr<testing::ScopedEnv> xdg_;
    AcceptingDialogs dialogs_;

    // The program's folder and its data folder: a portable copy keeps data/ beside the program,
    // an installed one has none there and uses $XDG_DATA_HOME/kestrel/data/.
    std::string appDir_, dataDir_;
    void Setup(bool installed) {
        appDir_ = *dir_ / "program/";
        testing::MakeDir(appDir_);
        dataDir_ = installed ? *dir_ / "xdg/kestrel/data/" : appDir_ + "data/";
        testing::MakeDir(dataDir_);
        QCOMPARE(QString::fromStdString(DataDir(DataRoot(appDir_))),
                 QString::fromStdString(dataDir_));
    }

    std::unique_ptr<TOstraSearcher> MakeWindow() {
        auto window = std::make_unique<TOstraSearcher>(testing::WindowOptions(appDir_));
        window->show();
        return window;
    }

  private slots:
    void init() {
        dialogs_ = AcceptingDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        xdg_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", *dir_ / "xdg");
    }
    void cleanup() {
        xdg_.reset();
        dir_.reset();
    }

    void installation_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("portable") << false;
        QTest::newRow("installed") << true;
    }

    // Former bug: a settings file over the size cap was replaced at close by the defaults.
    void unreadableSettingsAreKeptAndNamed_data() { installation_data(); }
    void unreadableSettingsAreKeptAndNamed() {
        QFETCH(bool, installed);
        Setup(installed);
        const std::string path = dataDir_ + "searchdata.ini";
        const std::string text = "[OTHER]\r\nkeep=1\r\n[DATA]\r\nmax=200\r\n;" +
                                 std::string(kSmallFileCap, 'x') + "\r\n";
        testing::WriteFile(path, text);
        {
            auto window = MakeWindow();
            QTRY_VERIFY(!dialogs_.questions.isEmpty());  // no list: the start-up question
            window->close();
        }
        QVERIFY(testing::ReadFile(path) == text);  // compared without a 16 MiB diff
        const QString expected =
            QStringLiteral("設定ファイル「%1」を読み込めなかったため、設定を保存しませんでした。")
                .arg(QString::fromStdString(path));
        QVERIFY2(dialogs_.messages.size() == 1 && dialogs_.messages[0].startsWith(expected),
                 qPrintable(dialogs_.messages.join('\n')));
    }

    // Former bug: the message named "data/drives.ini", relative to nothing the user knows.
    void missingDriveFolderNamesTheWholeDriveTablePath_data() { installation_data(); }
    void missingDriveFolderNamesTheWholeDriveTablePath() {
        QFETCH(bool, installed);
        Setup(installed);
        testing::MakeDir(*dir_ / "c");
        testing::WriteFile(dataDir_ + "drives.ini",
                           "[drives]\nC=" + (*dir_ / "c") + "\nD=" + (*dir_ / "gone") + "\n");
        auto window = MakeWindow();
        QTRY_VERIFY(!dialogs_.questions.isEmpty());
        Child<QAction>(*window, "SearchNewMenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.messages.isEmpty(), 20000);
        const QString message = dialogs_.messages.join('\n');
        QVERIFY2(message.contains(QStringLiteral("「%1」を確認して下さい")
                                      .arg(QString::fromStdString(dataDir_ + "drives.ini"))),
                 qPrintable(message));
        QVERIFY2(message.contains(QString::fromStdString(*dir_ / "gone")), qPrintable(message));
    }

    // Former bug: typing into the search box without a list showed nothing at all.
    void searchWithoutAListSaysHowToMakeOne_data() { installation_data(); }
    void searchWithoutAListSaysHowToMakeOne() {
        QFETCH(bool, installed);
        Setup(installed);
        testing::MakeDir(*dir_ / "c");
        testing::WriteFile(dataDir_ + "drives.ini", "[drives]\nC=" + (*dir_ / "c") + "\n");
        testing::WriteFile(*dir_ / "c/report.txt", "x");
        auto window = MakeWindow();
        QTRY_VERIFY(!dialogs_.questions.isEmpty());  // declined: the list stays empty
        auto* edit = Child<QLineEdit>(*window, "Edit1");
        auto* status = Child<QLabel>(*window, "StatusPanel1");
        QTest::keyClicks(edit, QStringLiteral("report"));
        testing::WaitForSearch(*window);
        const QString noList = QStringLiteral(
            "検索リストがありません。「ファイル」メニューの「検索リストの更新」で作成して下さい。");
        QTRY_COMPARE(status->text(), noList);

        // Once the list is made, a search finds the file and the word goes.
        Child<QAction>(*window, "SearchNewMenu")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            window->Flags().BuilderIdle.load() && Child<QWidget>(*window, "Panel3")->isHidden(),
            20000);
        testing::WaitForSearch(*window);
        QTRY_COMPARE(testing::Names(*window), QStringList{QStringLiteral("report.txt")});
        QVERIFY2(status->text() != noList, qPrintable(status->text()));
    }
};

QTEST_MAIN(WindowMessagesTest)
#include "window_messages_test.moc"
