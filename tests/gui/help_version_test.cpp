// The Help menu and the version box: the help page in Lantern (started once, then handed pages),
// the box's texts and animation, and the update check against a small HTTP server on the
// loopback address: found, not newer, no archive, empty or huge pages, a server that goes away
// or breaks the transfer, and the abort.
#include <signal.h>
#include <sys/socket.h>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

#include "app/main_window.h"
#include "app/version_box.h"
#include "desktop/companion.h"
#include "desktop/update_check.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using kestrel::testing::Child;
using namespace kestrel;

namespace {

// ---- the update site: answers each path with a scripted behaviour

struct Served {
    QByteArray head;  // status line and headers, without the blank line
    QByteArray body;
    // Bytes of the body sent before the connection closes, -1 for all of it.
    qsizetype cutAfter = -1;
    bool hold = false;    // send cutAfter bytes, then keep the connection open and silent
    bool reset = false;   // after cutAfter bytes, reset the connection instead of closing it
    bool silent = false;  // read the request, then never answer and never close
    // Send the answer one byte at a time, one byte every this many milliseconds.
    int trickleMs = 0;
    // After the head, body bytes for ever (until the client goes away).
    bool endless = false;
};

Served Page(const QByteArray& body) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                QByteArray::number(body.size()),
            body};
}

class UpdateSite : public QObject {
  public:
    UpdateSite() {
        QVERIFY(server_.listen(QHostAddress::LocalHost));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++closedByClient;
                    socket->deleteLater();
                });
            }
        });
    }
    // Connections the client ended (or that ended after the answer).
    int closedByClient = 0;
    // Bytes sent so far by the trickling and endless answers.
    qint64 slowBytesSent = 0;
    QString Base() const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort());
    }

    std::map<QByteArray, Served> routes;
    QList<QByteArray> requests;  // "GET <path> <agent>"

  private:
    void Answer(QTcpSocket* socket) {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        const QList<QByteArray> lines = buffer.split('\n');
        const QByteArray path = lines.value(0).split(' ').value(1);
        QByteArray agent;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:")) agent = line.mid(11).trimmed();
        requests << "GET " + path + ' ' + agent;
        pending_.erase(socket);
        const auto found = routes.find(path);
        const Served served =
            found != routes.end()
                ? found->second
                : Served{"HTTP/1.1 404 Not Found\r\nContent-Length: 9", "not found"};
        if (served.silent) return;
        const QByteArray head = served.head + "\r\nConnection: close\r\n\r\n";
        if (served.trickleMs > 0) {
            Trickle(socket, head + served.body, served.endless, served.trickleMs);
            return;
        }
        if (served.endless) {
            socket->write(head);
            Endless(socket);
            return;
        }
        socket->write(head);
        socket->write(served.cutAfter < 0 ? served.body : served.body.left(served.cutAfter));
        if (served.hold) return;  // the socket stays open until the client gives up
        if (served.reset) {
            socket->flush();
            // No linger: the close resets the connection, as a failing network would.
            const linger now{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                         sizeof now);
            socket->abort();
            return;
        }
        socket->disconnectFromHost();
    }

    // The next byte every few milliseconds, for as long as the client listens.
    // An endless answer goes on with "x" after its bytes.
    void Trickle(QTcpSocket* socket, const QByteArray& bytes, bool endless, int everyMs) {
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, bytes, endless, sent, timer] {
            if (*sent >= bytes.size() && !endless) {
                timer->stop();
                return;
            }
            const char next = *sent < bytes.size() ? bytes[*sent] : 'x';
            ++*sent;
            socket->write(&next, 1);
            ++slowBytesSent;
        });
        timer->start(everyMs);
    }
    // Keeps a few pieces in flight and adds one whenever one has gone out.
    void Endless(QTcpSocket* socket) {
        const QByteArray piece(64 * 1024, 'z');
        const auto topUp = [this, socket, piece] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * piece.size()) {
                socket->write(piece);
                slowBytesSent += piece.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

// A port on the loopback address where nothing listens.
quint16 ClosedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return 9;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// ---- the person at the box

class AnsweringDialogs : public Dialogs {
  public:
    QStringList messages, questions;
    bool yes = true;
    std::function<int(QDialog&)> onExec;
    int execs = 0;
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    bool AskYesNo(QWidget*, const QString& title, const QString& text) override {
        questions << title + QLatin1Char('|') + text;
        return yes;
    }
    int ExecDialog(QDialog& dialog) override {
        ++execs;
        return onExec ? onExec(dialog) : QDialog::Rejected;
    }
};

class RecordingShell : public UpdateShell {
  public:
    QString folder;  // the folder chosen, empty: cancelled
    QStringList opened;
    QString ChooseSaveFolder(QWidget*, const QString& title) override {
        opened << QStringLiteral("choose:") + title;
        return folder;
    }
    void OpenFolder(const QString& path) override { opened << QStringLiteral("folder:") + path; }
    void OpenAddress(const QUrl& address) override {
        opened << QStringLiteral("address:") + address.toString();
    }
};

// What the box says when a transfer fails, by the failure.
const QString kNoConnection = QStringLiteral("インターネットに接続できません。");
const QString kCheckTimedOut = QStringLiteral("更新サイトから時間内に応答がありませんでした。");
QString HttpError(int status) {
    return QStringLiteral("更新サイトがエラーを返しました（HTTP %1）。").arg(status);
}
const QString kTooLarge =
    QStringLiteral("更新ファイルが大きすぎるため、ダウンロードを中止しました。");
const QString kDownloadTimedOut =
    QStringLiteral("ダウンロードが時間内に終わらないため、中止しました。");

QByteArray Archive(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
    return bytes;
}

}  // namespace

class HelpVersionTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testing::TempDir> dir_;
    std::unique_ptr<testing::TempDir> saveDir_;
    AnsweringDialogs dialogs_;
    RecordingShell shell_;

    std::unique_ptr<TVersionBox> MakeBox(const UpdateSite& site) {
        qputenv("KESTREL_UPDATE_URL", site.Base().toUtf8());
        auto box = std::make_unique<TVersionBox>();
        box->UpdatePageName = QStringLiteral("FreeSoftware.htm");
        box->UpdateName = QStringLiteral("Kestrel_");
        box->UpdateFolderName = QStringLiteral(" ");
        box->UpdateDownFolder = QStringLiteral("OstraInstFile");
        box->VerStr = QStringLiteral("1136");
        return box;
    }
    QStringList SavedNames() const {
        QStringList names;
        for (const std::string& name : testing::FolderNames(saveDir_->Path()))
            names << QString::fromStdString(name);
        return names;
    }

  private slots:
    void init() {
        dir_ = std::make_unique<testing::TempDir>();
        saveDir_ = std::make_unique<testing::TempDir>();
        dialogs_ = AnsweringDialogs();
        shell_ = RecordingShell();
        shell_.folder = QString::fromStdString(saveDir_->Path());
        SetDialogsForTesting(&dialogs_);
        SetUpdateShellForTesting(&shell_);
        qunsetenv("KESTREL_UPDATE_URL");
        // The loopback server is reached directly, whatever proxy this machine names.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }
    void cleanup() {
        SetUpdateLimitsForTesting(nullptr);
        SetDialogsForTesting(nullptr);
        SetUpdateShellForTesting(nullptr);
        qunsetenv("KESTREL_UPDATE_URL");
    }

    void archiveNameOnThePage_data();
    void archiveNameOnThePage();
    void addresses();
    void updateCheck_data();
    void updateCheck();
    void foundArchiveIsSavedNeverOpened();
    void brokenDownloads_data();
    void brokenDownloads();
    void abortDuringDownload();
    void checkEndsAtItsDeadline_data();
    void checkEndsAtItsDeadline();
    void checkIsCancelledAtOnce_data();
    void checkIsCancelledAtOnce();
    void oversizedOrEndlessDownloadIsRefused_data();
    void oversizedOrEndlessDownloadIsRefused();
    void declinedOrCancelledDownloadFetchesNothing();
    void versionBoxTextsAndOneAtATime();
    void animationStaysInItsLimits();
    void homePageLink();
    void helpPageStartsLanternOnceThenHandsItPages();
    void helpWithoutLanternDoesNothing();
};

// ---- reading the page

void HelpVersionTest::archiveNameOnThePage_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("archive");
    // found
    QTest::newRow("plain") << QByteArray("<a href=x/Kestrel_1140.zip>") << "Kestrel_1140.zip";
    QTest::newRow("text archive skipped")
        << QByteArray("Kestrel_1136.txt Kestrel_1140.zip") << "Kestrel_1140.zip";
    QTest::newRow("upper-case extension") << QByteArray("Kestrel_1140.ZIP") << "Kestrel_1140.ZIP";
    QTest::newRow("name inside a name")
        << QByteArray("Kestrel_Kestrel_1150.zip") << "Kestrel_1150.zip";
    QTest::newRow("zero bytes before")
        << QByteArray("\0\0Kestrel_1140.zip", 18) << "Kestrel_1140.zip";
    // not found
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("no name") << QByteArray("<html>nothing here</html>") << QString();
    QTest::newRow("other case of the name") << QByteArray("kestrel_1140.zip") << QString();
    QTest::newRow("cut at the end") << QByteArray("Kestrel_1140.zi") << QString();
    QTest::newRow("name at the very end") << QByteArray("xx Kestrel_") << QString();
    QTest::newRow("longer version") << QByteArray("Kestrel_11400.zip") << QString();
    // four characters that would leave the save folder or break the address
    QTest::newRow("slashes") << QByteArray("Kestrel_/../.zip") << QString();
    QTest::newRow("backslash") << QByteArray("Kestrel_..\\x.zip") << QString();
    QTest::newRow("blank") << QByteArray("Kestrel_1 40.zip") << QString();
    QTest::newRow("non-ASCII") << QByteArray("Kestrel_\xe3\x81\x82x.zip") << QString();
    QTest::newRow("bad one, then a good one")
        << QByteArray("Kestrel_/../.zip Kestrel_1141.zip") << "Kestrel_1141.zip";
}

void HelpVersionTest::archiveNameOnThePage() {
    QFETCH(QByteArray, page);
    QFETCH(QString, archive);
    QCOMPARE(FindUpdateArchive(page, "Kestrel_"), archive);
    if (!archive.isEmpty()) QCOMPARE(ArchiveVersion(archive).size(), 4);
}

void HelpVersionTest::addresses() {
    QCOMPARE(UpdateCheckAddress("http://h/", " ", "FreeSoftware.htm"),
             QStringLiteral("http://h/FreeSoftware.htm"));
    QCOMPARE(UpdateCheckAddress("http://h/", " DownLoadHtml ", "UpdateFilePage.html"),
             QStringLiteral("http://h/DownLoadHtml/UpdateFilePage.html"));
    QCOMPARE(UpdateDownloadAddress("http://h/", "OstraInstFile", "Kestrel_1140.zip"),
             QStringLiteral("http://h/OstraInstFile/Kestrel_1140.zip"));
    qputenv("KESTREL_UPDATE_URL", "http://127.0.0.1:9/site");
    QCOMPARE(UpdateBaseAddress(), QStringLiteral("http://127.0.0.1:9/site/"));
    qunsetenv("KESTREL_UPDATE_URL");
    QVERIFY(UpdateBaseAddress().startsWith(QStringLiteral("http://")));
    QVERIFY(UpdateBaseAddress().endsWith(QLatin1Char('/')));
}

// ---- the check

void HelpVersionTest::updateCheck_data() {
    QTest::addColumn<QByteArray>("page");  // "-" : no page at that address
    QTest::addColumn<bool>("noCheck");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("asked");
    QTest::newRow("newer archive") << QByteArray("Kestrel_1140.zip") << false << QString() << true;
    QTest::newRow("not newer") << QByteArray("<a>Kestrel_1136.zip</a>") << false
                               << "お使いのソフトは最新のバージョンです。" << false;
    QTest::newRow("older") << QByteArray("Kestrel_1035.zip") << false
                           << "お使いのソフトは最新のバージョンです。" << false;
    QTest::newRow("not newer, offered anyway")
        << QByteArray("Kestrel_1136.zip") << true << QString() << true;
    QTest::newRow("no archive") << QByteArray("Kestrel_1140.txt only") << false
                                << "アップデートファイルが有りません！" << false;
    QTest::newRow("empty page") << QByteArray() << false << "アップデートファイルが有りません！"
                                << false;
    QTest::newRow("garbage") << QByteArray("\xff\xfe\0\0Kestrel_\0\0\0\0.zip", 20) << false
                             << "アップデートファイルが有りません！" << false;
    // The page is a short list: what lies past its first mebibyte is not read.
    QTest::newRow("50 MB page, name at the end")
        << QByteArray(50 << 20, 'x') + "Kestrel_1140.zip" << false
        << "アップデートファイルが有りません！" << false;
    QTest::newRow("50 MB page, name at the start")
        << "Kestrel_1140.zip" + QByteArray(50 << 20, 'x') << false << QString() << true;
    QTest::newRow("no page") << QByteArray("-") << false << HttpError(404) << false;
    QTest::newRow("nothing listens") << QByteArray("refused") << false << kNoConnection << false;
}

void HelpVersionTest::updateCheck() {
    QFETCH(QByteArray, page);
    QFETCH(bool, noCheck);
    QFETCH(QString, message);
    QFETCH(bool, asked);
    UpdateSite site;
    if (page != "-") site.routes["/FreeSoftware.htm"] = Page(page);
    auto box = MakeBox(site);
    box->NoChkDownLoad = noCheck;
    if (page == "refused")
        qputenv("KESTREL_UPDATE_URL",
                QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()).toUtf8());
    dialogs_.yes = false;  // the question is the end of this test
    box->UpdateChkBtnClick();
    QCOMPARE(dialogs_.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(dialogs_.questions.size(), asked ? 1 : 0);
    QVERIFY(!box->Downloading());
    if (page == "refused") return;
    QVERIFY(!site.requests.isEmpty());
    QCOMPARE(site.requests.front(), QByteArray("GET /FreeSoftware.htm ostra"));
    QCOMPARE(site.requests.size(), 1);  // nothing fetched without a yes
}

void HelpVersionTest::foundArchiveIsSavedNeverOpened() {
    UpdateSite site;
    const QByteArray archive = Archive(300 * 1024 + 17);
    site.routes["/FreeSoftware.htm"] = Page("Kestrel_1136.txt <a>Kestrel_1140.ZIP</a>");
    site.routes["/OstraInstFile/Kestrel_1140.ZIP"] = Page(archive);
    // An older archive of the same name in the folder is replaced.
    testing::WriteFile(saveDir_->Path() + "/Kestrel_1140.ZIP", "old");
    auto box = MakeBox(site);
    box->UpdateChkBtnClick();
    QCOMPARE(dialogs_.questions,
             QStringList{QStringLiteral("Update|最新のアップデートファイルが見つかりました。\n'"
                                        "Kestrel_1140.ZIP' をダウンロードしますか？")});
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(site.requests.last(), QByteArray("GET /OstraInstFile/Kestrel_1140.ZIP ostra"));
    QCOMPARE(QByteArray::fromStdString(testing::ReadFile(saveDir_->Path() + "/Kestrel_1140.ZIP")),
             archive);
    QCOMPARE(SavedNames(), QStringList{QStringLiteral("Kestrel_1140.ZIP")});
    // The folder is shown; the archive itself is never opened.
    QCOMPARE(shell_.opened, (QStringList{QStringLiteral("choose:保存先を選択して下さい"),
                                         QStringLiteral("folder:") + shell_.folder}));
    QCOMPARE(Child<QPushButton>(*box, "UpdateChkBtn")->text(), QStringLiteral("Update"));
    QVERIFY(!Child<QPushButton>(*box, "OKButton")->isHidden());
    QVERIFY(Child<QProgressBar>(*box, "ColorProgressBar1")->isHidden());
}

void HelpVersionTest::brokenDownloads_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("server gone mid-download") << 0;
    QTest::newRow("read error (connection reset)") << 1;
    QTest::newRow("archive missing on the server") << 2;
    QTest::newRow("server gone before the download") << 3;
}

void HelpVersionTest::brokenDownloads() {
    QFETCH(int, kind);
    auto site = std::make_unique<UpdateSite>();
    site->routes["/FreeSoftware.htm"] = Page("Kestrel_1140.zip");
    const QByteArray archive = Archive(200000);
    Served& served = site->routes["/OstraInstFile/Kestrel_1140.zip"];
    switch (kind) {
        case 0:
            served = Page(archive);
            served.cutAfter = 70000;
            break;
        case 1:
            served = Page(archive);
            served.cutAfter = 90000;
            served.reset = true;
            break;
        case 2:
            site->routes.erase("/OstraInstFile/Kestrel_1140.zip");
            break;
        case 3:
            break;
    }
    testing::WriteFile(saveDir_->Path() + "/Kestrel_1140.zip", "the archive saved last time");
    auto box = MakeBox(*site);
    if (kind == 3) {
        // The server stops while the person answers the question.
        dialogs_.yes = true;
        shell_.folder = QString::fromStdString(saveDir_->Path());
        struct StopAtQuestion : AnsweringDialogs {
            std::unique_ptr<UpdateSite>* site;
            QStringList* messages;
            bool AskYesNo(QWidget*, const QString&, const QString&) override {
                site->reset();
                return true;
            }
            void ShowMessage(QWidget*, const QString& text) override { *messages << text; }
        } stopping;
        stopping.site = &site;
        stopping.messages = &dialogs_.messages;
        SetDialogsForTesting(&stopping);
        box->UpdateChkBtnClick();
        SetDialogsForTesting(&dialogs_);
    } else {
        box->UpdateChkBtnClick();
    }
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("down load error")});
    // No half archive under the real name, no temporary file left, the earlier file untouched.
    QCOMPARE(SavedNames(), QStringList{QStringLiteral("Kestrel_1140.zip")});
    QCOMPARE(testing::ReadFile(saveDir_->Path() + "/Kestrel_1140.zip"),
             std::string("the archive saved last time"));
    QVERIFY(!shell_.opened.contains(QStringLiteral("folder:") + shell_.folder));
    QVERIFY(!box->Downloading());
    QVERIFY(!Child<QPushButton>(*box, "OKButton")->isHidden());
}

void HelpVersionTest::abortDuringDownload() {
    UpdateSite site;
    site.routes["/FreeSoftware.htm"] = Page("Kestrel_1140.zip");
    Served slow = Page(Archive(4 << 20));
    slow.cutAfter = 256 * 1024;
    slow.hold = true;  // the rest never comes: only the abort ends this transfer
    site.routes["/OstraInstFile/Kestrel_1140.zip"] = slow;
    auto box = MakeBox(site);
    auto* button = Child<QPushButton>(*box, "UpdateChkBtn");
    auto* bar = Child<QProgressBar>(*box, "ColorProgressBar1");
    bool sawRunning = false;
    int requestsWhileRunning = 0;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!box->Downloading() || bar->value() <= 0) return;
        watch.stop();
        sawRunning = true;
        QCOMPARE(button->text(), QStringLiteral("中止"));
        QVERIFY(Child<QPushButton>(*box, "OKButton")->isHidden());
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->maximum(), (4 << 20) / 1024);
        // The box cannot be closed in the middle of a download.
        box->reject();
        QVERIFY(box->Downloading());
        requestsWhileRunning = site.requests.size();
        // A click now aborts; it does not start a second check.
        QTest::mouseClick(button, Qt::LeftButton);
    });
    watch.start();
    box->UpdateChkBtnClick();
    QVERIFY(sawRunning);
    QCOMPARE(site.requests.size(), requestsWhileRunning);
    QCOMPARE(dialogs_.messages, QStringList{QStringLiteral("ダウンロードを中止しました。")});
    QCOMPARE(SavedNames(), QStringList());
    QCOMPARE(button->text(), QStringLiteral("Update"));
    QVERIFY(!box->Downloading());
}

// A server that takes the request and then says nothing, or sends a byte now and then, does not
// hold the box: the check ends at its deadline, however the bytes come, and says so.
void HelpVersionTest::checkEndsAtItsDeadline_data() {
    QTest::addColumn<bool>("trickle");
    QTest::newRow("accepts and never answers") << false;
    QTest::newRow("a byte now and then") << true;
}

void HelpVersionTest::checkEndsAtItsDeadline() {
    QFETCH(bool, trickle);
    UpdateSite site;
    Served served = Page("Kestrel_1140.zip");
    served.silent = !trickle;
    served.trickleMs = trickle ? 50 : 0;
    site.routes["/FreeSoftware.htm"] = served;
    UpdateLimits limits;
    limits.checkDeadlineMs = 1500;
    SetUpdateLimitsForTesting(&limits);
    auto box = MakeBox(site);
    box->show();
    auto* button = Child<QPushButton>(*box, "UpdateChkBtn");
    bool sawChecking = false;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (site.requests.isEmpty()) return;
        watch.stop();
        sawChecking = true;
        // While it waits, the box says how to stop it and can still be left.
        QCOMPARE(button->text(), QStringLiteral("中止"));
        QVERIFY(!Child<QPushButton>(*box, "OKButton")->isHidden());
    });
    watch.start();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(sawChecking);
    QCOMPARE(dialogs_.messages, QStringList{kCheckTimedOut});
    QCOMPARE(dialogs_.questions, QStringList());
    QCOMPARE(button->text(), QStringLiteral("Update"));
    QVERIFY(box->isVisible());
    // The client gave the connection up.
    QTRY_COMPARE(site.closedByClient, 1);
}

// OK, Escape, the window's close button and a second click on the button end a running check at
// once, with nothing more to say.
void HelpVersionTest::checkIsCancelledAtOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "OK";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("close button") << "close";
    QTest::newRow("the button again") << "Update";
}

void HelpVersionTest::checkIsCancelledAtOnce() {
    QFETCH(QString, how);
    UpdateSite site;
    Served served = Page("Kestrel_1140.zip");
    served.silent = true;
    site.routes["/FreeSoftware.htm"] = served;
    auto box = MakeBox(site);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    auto* button = Child<QPushButton>(*box, "UpdateChkBtn");
    bool acted = false;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (site.requests.isEmpty()) return;
        watch.stop();
        acted = true;
        if (how == "OK")
            QTest::mouseClick(Child<QPushButton>(*box, "OKButton"), Qt::LeftButton);
        else if (how == "Escape")
            QTest::keyClick(box.get(), Qt::Key_Escape);
        else if (how == "close")
            box->close();
        else
            QTest::mouseClick(button, Qt::LeftButton);
    });
    watch.start();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(acted);
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(button->text(), QStringLiteral("Update"));
    QCOMPARE(box->isVisible(), how == "Update");
    QTRY_COMPARE(site.closedByClient, 1);
    QCOMPARE(site.requests.size(), 1);
}

// The archive is streamed to its file and capped: a body over the cap, announced or not, is
// refused and leaves no file; a transfer that trickles ends at its deadline.
void HelpVersionTest::oversizedOrEndlessDownloadIsRefused_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("trickleMs");
    QTest::addColumn<QString>("message");
    QTest::newRow("endless body, no length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/zip") << 0 << kTooLarge;
    QTest::newRow("length over the cap")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10737418240") << 0 << kTooLarge;
    QTest::newRow("a byte now and then")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000") << 20 << kDownloadTimedOut;
}

void HelpVersionTest::oversizedOrEndlessDownloadIsRefused() {
    QFETCH(QByteArray, head);
    QFETCH(int, trickleMs);
    QFETCH(QString, message);
    UpdateSite site;
    site.routes["/FreeSoftware.htm"] = Page("Kestrel_1140.zip");
    Served archive{head, {}};
    archive.endless = true;
    archive.trickleMs = trickleMs;
    site.routes["/OstraInstFile/Kestrel_1140.zip"] = archive;
    UpdateLimits limits;
    limits.maxArchiveBytes = 1 << 20;
    limits.downloadDeadlineMs = 2000;
    SetUpdateLimitsForTesting(&limits);
    testing::WriteFile(saveDir_->Path() + "/Kestrel_1140.zip", "the archive saved last time");
    auto box = MakeBox(site);
    // A person who gives up long after the limits should have ended it.
    const qint64 givesUpAfter = trickleMs > 0 ? 300 : qint64{64} << 20;
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!box->Downloading() || site.slowBytesSent < givesUpAfter) return;
        watch.stop();
        QTest::mouseClick(Child<QPushButton>(*box, "UpdateChkBtn"), Qt::LeftButton);
    });
    watch.start();
    QTest::mouseClick(Child<QPushButton>(*box, "UpdateChkBtn"), Qt::LeftButton);
    QCOMPARE(dialogs_.messages, QStringList{message});
    QCOMPARE(SavedNames(), QStringList{QStringLiteral("Kestrel_1140.zip")});
    QCOMPARE(testing::ReadFile(saveDir_->Path() + "/Kestrel_1140.zip"),
             std::string("the archive saved last time"));
    QVERIFY(!shell_.opened.contains(QStringLiteral("folder:") + shell_.folder));
    QVERIFY(!box->Downloading());
    QTRY_COMPARE(site.closedByClient, 2);  // the page's connection and the archive's
}

void HelpVersionTest::declinedOrCancelledDownloadFetchesNothing() {
    UpdateSite site;
    site.routes["/FreeSoftware.htm"] = Page("Kestrel_1140.zip");
    site.routes["/OstraInstFile/Kestrel_1140.zip"] = Page("zip");
    auto box = MakeBox(site);
    dialogs_.yes = false;
    box->UpdateChkBtnClick();
    dialogs_.yes = true;
    shell_.folder.clear();  // the folder dialog is cancelled
    box->UpdateChkBtnClick();
    QCOMPARE(site.requests.size(), 2);  // the page twice, never the archive
    QCOMPARE(dialogs_.messages, QStringList());
    QCOMPARE(SavedNames(), QStringList());
}

// ---- the box

void CheckBoxShown(TVersionBox* box, TOstraSearcher& window) {
    box->show();
    QCOMPARE(box->windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(box->size(), QSize(298, 203));
    QCOMPARE(Child<QLabel>(*box, "StaticText1")->text(), QStringLiteral("Kestrel  "));
    QCOMPARE(Child<QLabel>(*box, "StaticText2")->text(), QStringLiteral("[ 1.1.3.6 ]"));
    QVERIFY(Child<QLabel>(*box, "Label2")->text().startsWith(QStringLiteral("Programming by ")));
    QCOMPARE(Child<QLabel>(*box, "Label4")->text(), QStringLiteral("Ostra"));
    auto* label4 = Child<QLabel>(*box, "Label4");
    QCOMPARE(label4->x() + label4->width() + 16, Child<QWidget>(*box, "Panel1")->width());
    QCOMPARE(box->UpdatePageName, QStringLiteral("FreeSoftware.htm"));
    QCOMPARE(box->VerStr, QStringLiteral("1136"));
    QCOMPARE(Child<QWidget>(*box, "Panel1")->palette().color(QPalette::Window),
             QColor(241, 255, 191));
    QVERIFY(Child<QTimer>(*box, "Timer1")->isActive());
    window.N1Click();  // a second box while one is open: nothing
}

void HelpVersionTest::versionBoxTextsAndOneAtATime() {
    testing::WriteDrivesIni(dir_->Path(), {{'C', dir_->Path()}});
    TOstraSearcher window(testing::WindowOptions(dir_->Path()));
    dialogs_.onExec = [&](QDialog& dialog) {
        auto* box = qobject_cast<TVersionBox*>(&dialog);
        if (!box) return int(QDialog::Rejected);
        CheckBoxShown(box, window);
        return int(QDialog::Accepted);
    };
    window.N1Click();
    QCOMPARE(dialogs_.execs, 1);
    window.N1Click();  // closed again: a new box opens
    QCOMPARE(dialogs_.execs, 2);
}

void HelpVersionTest::animationStaysInItsLimits() {
    TVersionBox box;
    box.JumpXY = 4;
    box.StretchMax = 3;
    box.show();
    auto* image = Child<QLabel>(box, "Image1");
    const QPoint home(8, 8);
    int lastFrame = box.Frame();
    QSet<int> growths;
    for (int step = 0; step < 400; ++step) {
        box.Timer1Timer();
        QCOMPARE(box.Frame(), 1 - lastFrame);
        lastFrame = box.Frame();
        QVERIFY(qAbs(box.Growth()) <= 3);
        growths << box.Growth();
        QCOMPARE(image->size(), QSize(64 + box.Growth(), 64 + box.Growth()));
        QVERIFY(qAbs(image->x() - home.x()) <= 2 && qAbs(image->y() - home.y()) <= 2);
    }
    QVERIFY(growths.size() > 1);  // it breathes
    // The mouse over the icon makes it large, a press small.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), image->mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(image, &move);
    QCOMPARE(box.Growth(), 10);
    QTest::mousePress(image, Qt::LeftButton);
    QCOMPARE(box.Growth(), -10);
    QApplication::sendEvent(image, &move);
    QCOMPARE(box.Growth(), -10);  // still pressed
    // With no jitter range the icon stays home.
    TVersionBox still;
    still.JumpXY = 0;
    for (int step = 0; step < 10; ++step) still.Timer1Timer();
    QCOMPARE(Child<QLabel>(still, "Image1")->pos(), home);
}

void HelpVersionTest::homePageLink() {
    qputenv("KESTREL_UPDATE_URL", "http://127.0.0.1:9/ostra/");
    TVersionBox box;
    box.show();
    QTest::mouseClick(Child<QLabel>(box, "Label4"), Qt::LeftButton);
    QCOMPARE(shell_.opened, QStringList{QStringLiteral("address:http://127.0.0.1:9/ostra/")});
}

// ---- the help page

void HelpVersionTest::helpPageStartsLanternOnceThenHandsItPages() {
    const QString appDir = QString::fromStdString(dir_->Path());
    qputenv("KESTREL_COMPANION_DIR", QFile::encodeName(appDir + "/meet"));
    testing::WriteDrivesIni(dir_->Path(), {{'C', dir_->Path()}});
    QDir(appDir).mkpath("Help");
    QVERIFY(
        QFile::copy(QStringLiteral(HELP_SOURCE_DIR "/Kestrel.htm"), appDir + "/Help/Kestrel.htm"));
    QVERIFY(QFile::link(QStringLiteral(LANTERN_PATH), appDir + "/Help/Lantern"));
    TOstraSearcher window(testing::WindowOptions(dir_->Path()));

    window.Help2Click();
    QTRY_COMPARE(FindWindowsByClass(QStringLiteral("TOstraHelpDlg")).size(), 1);
    const qint64 pid = WindowProcessId(QStringLiteral("TOstraHelpDlg"));
    QVERIFY(pid > 0);
    const auto stop = qScopeGuard([pid] { ::kill(static_cast<pid_t>(pid), SIGTERM); });
    QVERIFY(PeerExecutablePath(pid).endsWith(QStringLiteral("lantern")));
    // The running one is handed the page; no second Lantern starts.
    window.Help2Click();
    window.ShowHelpPage(QStringLiteral("Kestrel.htm"));
    QTest::qWait(300);
    QCOMPARE(FindWindowsByClass(QStringLiteral("TOstraHelpDlg")), QList<qint64>{pid});
}

void HelpVersionTest::helpWithoutLanternDoesNothing() {
    const QString appDir = QString::fromStdString(dir_->Path());
    qputenv("KESTREL_COMPANION_DIR", QFile::encodeName(appDir + "/meet"));
    testing::WriteDrivesIni(dir_->Path(), {{'C', dir_->Path()}});
    QDir(appDir).mkpath("Help");
    // Not executable: not a program to start.
    testing::WriteFile(dir_->Path() + "/Help/Lantern", "#!/bin/sh\n");
    TOstraSearcher window(testing::WindowOptions(dir_->Path()));
    QElapsedTimer clock;
    clock.start();
    window.Help2Click();
    QVERIFY(clock.elapsed() < 1000);  // no wait for a window that cannot come
    QVERIFY(FindWindowsByClass(QStringLiteral("TOstraHelpDlg")).isEmpty());
    QCOMPARE(dialogs_.messages, QStringList());
}

QTEST_MAIN(HelpVersionTest)
#include "help_version_test.moc"
