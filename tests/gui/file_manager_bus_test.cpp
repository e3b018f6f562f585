// The file manager over D-Bus, for real: a private session bus of the test's own (dbus-daemon
// with a configuration that activates nothing, so no file manager of the machine can start),
// and a fake org.freedesktop.FileManager1 registered on it, which records the URIs it is asked
// to show. Without it the window falls back to opening the folder, which a recording launcher
// notes instead of starting anything.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <mutex>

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

// Answers the three methods the window calls; lives on a thread of its own, since the window's
// call blocks the main thread until the answer comes.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) {
        Record("ShowItems", uris);
    }
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString&) {
        Record("ShowFolders", uris);
    }
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString&) {
        Record("ShowItemProperties", uris);
    }

  public:
    QList<QStringList> TakeCalls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

  private:
    void Record(const QString& method, const QStringList& uris) {
        std::lock_guard lock(mutex_);
        calls_ << (QStringList{method} + uris);
    }
    std::mutex mutex_;
    QList<QStringList> calls_;
};

// Opening records instead of starting a program; the file manager call is the real one.
class RecordingOpen : public DesktopLauncher {
  public:
    bool OpenPath(const QByteArray& path) override {
        opened << QFile::decodeName(path);
        return true;
    }
    bool StartProgram(const QByteArray& program, const QList<QByteArray>&) override {
        opened << QFile::decodeName(program);
        return true;
    }
    QStringList opened;
};

const char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:path=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

const std::vector<std::string> kNames = {"a b.txt", "new\nline.txt", "100%.txt", "quote\"d $x.txt",
                                         "日本語.txt"};

}  // namespace

class FileManagerBusTest : public QObject {
    Q_OBJECT

  private:
    testing::TempDir busDir_;
    QProcess bus_;
    QString address_;
    QThread serviceThread_;
    FakeFileManager* fake_ = nullptr;  // lives on serviceThread_
    std::unique_ptr<testing::WindowFixture> dir_;
    testing::RecordingDialogs dialogs_;
    RecordingOpen launcher_;

    std::string Docs(const std::string& name = "") const {
        return dir_->OnDrive('C', name.empty() ? "docs" : "docs/" + name);
    }

    // Registers the fake file manager on its own connection, from its own thread.
    bool StartFakeFileManager(const QString& address) {
        fake_ = new FakeFileManager;
        fake_->moveToThread(&serviceThread_);
        QObject::connect(&serviceThread_, &QThread::finished, fake_, &QObject::deleteLater);
        serviceThread_.start();
        bool registered = false;
        QMetaObject::invokeMethod(
            fake_,
            [&] {
                QDBusConnection connection =
                    QDBusConnection::connectToBus(address, QStringLiteral("fake-file-manager"));
                registered =
                    connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                              fake_, QDBusConnection::ExportScriptableSlots) &&
                    connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
            },
            Qt::BlockingQueuedConnection);
        return registered;
    }

    void SelectName(TOstraSearcher& window, const std::string& name) {
        auto* list = Child<TMyListView>(window, "ListView1");
        list->SelectionModel()->clearSelection();
        for (size_t i = 0; i < window.Records().size(); ++i)
            if (window.Records()[i]->Name() == ToListName(name)) list->SelectRow(int(i), true);
        QCOMPARE(list->SelectedRows().size(), 1);
    }

    std::unique_ptr<TOstraSearcher> BrowseDocs() {
        auto window = dir_->MakeWindow();
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);
        testing::Search(*window, "docs");
        Child<TMyListView>(*window, "ListView1")->SelectRow(0, true);
        window->ListView1DblClick();
        return window;
    }

    // The paths the URIs stand for, read back by Qt's own URL parser.
    static QStringList LocalFiles(const QStringList& call) {
        QStringList files{call.value(0)};
        for (qsizetype i = 1; i < call.size(); ++i) {
            const QUrl url(call[i], QUrl::StrictMode);
            files << (url.isValid() && url.isLocalFile() && call[i].startsWith("file:///")
                          ? url.toLocalFile()
                          : QStringLiteral("not a file URI: ") + call[i]);
        }
        return files;
    }

  private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed: no private bus to test on");
        const std::string config = busDir_ / "bus.conf";
        testing::WriteFile(config, QString::fromLatin1(kBusConfig)
                                       .arg(QString::fromStdString(busDir_ / "socket"))
                                       .toStdString());
        bus_.start(daemon, {"--config-file=" + QString::fromStdString(config), "--nofork",
                            "--print-address=1"});
        QVERIFY(bus_.waitForStarted(10000));
        QVERIFY(bus_.waitForReadyRead(10000));
        address_ = QString::fromLatin1(bus_.readLine()).trimmed();
        QVERIFY(!address_.isEmpty());
        // Before anything asks for the session bus: the connection is made once per process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLatin1());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase() {
        serviceThread_.quit();
        serviceThread_.wait();
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished(10000);
        }
    }
    void init() {
        dialogs_ = testing::RecordingDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        launcher_ = RecordingOpen();
        SetLauncher(&launcher_);
        for (const std::string& name : kNames) testing::WriteFile(Docs(name), "x");
        testing::MakeDir(Docs("sub folder"));
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", testing::FixtureEntry(kAttrDirectory, 0));
        RebuildDriveCounts(list);
        dir_->SaveList(list, "C");
    }
    void cleanup() {
        SetLauncher(nullptr);
        dir_.reset();
    }

    // Declared first: the fake is registered by the next one and stays for the rest.
    void withoutAFileManagerTheFolderOpens() {
        auto window = BrowseDocs();
        SelectName(*window, "a b.txt");
        Child<QAction>(*window, "Explore1")->trigger();
        QCOMPARE(launcher_.opened, QStringList{QString::fromStdString(Docs())});
        SelectName(*window, "sub folder");
        Child<QAction>(*window, "Explore1")->trigger();
        QCOMPARE(launcher_.opened.value(1), QString::fromStdString(Docs("sub folder")));
    }

    void theFileManagerIsAskedWithFileUris() {
        QVERIFY(StartFakeFileManager(address_));
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.FileManager1")));
        auto window = BrowseDocs();
        for (const std::string& name : kNames) {
            SelectName(*window, name);
            Child<QAction>(*window, "Explore1")->trigger();
            const QList<QStringList> calls = fake_->TakeCalls();
            QCOMPARE(calls.size(), 1);
            QCOMPARE(LocalFiles(calls[0]),
                     (QStringList{"ShowItems", QFile::decodeName(Docs(name).c_str())}));
            // Percent-encoded: no blank, line break or percent sign stands as itself.
            QVERIFY(!calls[0][1].contains(' ') && !calls[0][1].contains('\n'));
        }
        SelectName(*window, "sub folder");
        Child<QAction>(*window, "Explore1")->trigger();
        QCOMPARE(LocalFiles(fake_->TakeCalls().value(0)),
                 (QStringList{"ShowFolders", QString::fromStdString(Docs("sub folder"))}));
        SelectName(*window, "a b.txt");
        Child<QAction>(*window, "Property1")->trigger();
        QCOMPARE(LocalFiles(fake_->TakeCalls().value(0)),
                 (QStringList{"ShowItemProperties", QString::fromStdString(Docs("a b.txt"))}));
        // The file manager answered every time: nothing was opened instead, no dialog shown.
        QCOMPARE(launcher_.opened, QStringList());
        QCOMPARE(dialogs_.messages, QStringList());
    }
};

QTEST_MAIN(FileManagerBusTest)
#include "file_manager_bus_test.moc"
