// Lantern's window: the page from its command line, pages handed over by the companion message,
// back, forward and "R", the caption from the page's title and the button layout rule. The
// messages come from another thread over the real socket, as another program would send them.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "desktop/companion.h"
#include "lantern/help_dialog.h"
#include "lantern/page_channel.h"
#include "window_child.h"

using kestrel::testing::Child;
using lantern::TOstraHelpDlg;

namespace {

// Title and body go in as raw HTML, unescaped, so a body may hold a link. The file is closed when
// the function returns, so a window built afterwards reads the whole page.
void WritePage(const QString& path, const QString& title, const QString& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                              "<body>%2</body></html>")
                   .arg(title, body)
                   .toUtf8());
}

// Sends one frame from a thread of its own and waits for the answer while the test's thread runs
// the window's event loop. (The test process is the listener, so the frame goes straight to its
// socket: a sender looking the class up would take the listener for one of its own endpoints.)
struct Sent {
    // The sending thread writes these and the test's thread polls them, hence the atomics. done is
    // set last: once it reads true, delivered and answer no longer change.
    std::atomic<bool> done{false};
    std::atomic<bool> delivered{false};
    std::atomic<int32_t> answer{0};
};

// The path, payload and code are copied into the thread because callers pass temporaries. sent is
// held by reference, so it has to stay alive until done is true.
void SendFromThread(Sent& sent, const QString& socketPath, const QByteArray& payload,
                    uint32_t code = 0) {
    std::thread([&sent, socketPath, payload, code] {
        // Created inside the thread that uses it. The blocking waitFor calls below need no event
        // loop here.
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(5000)) {
            socket.write(
                kestrel::MakeCompanionFrame(QStringLiteral("TOstraSearcher"), code, payload));
            socket.waitForBytesWritten(5000);
            // The answer is four bytes and may come in pieces. The loop ends once four are there,
            // or when a wait fails by timeout or a closed connection.
            while (socket.bytesAvailable() < 4 && socket.waitForReadyRead(5000)) {
            }
            if (socket.bytesAvailable() >= 4) {
                sent.answer = qFromLittleEndian<qint32>(socket.read(4).constData());
                sent.delivered = true;
            }
        }
        // Set on every path, a failed connection included, so the waiting test stops polling and
        // learns the outcome from delivered.
        sent.done = true;
    }).detach();
}

// A connected socket that never blocks.
int ConnectRaw(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that just fills sun_path is refused too, since one byte must stay for the closing
    // zero that address{} put there. With Linux's 108 bytes the longest name is 107.
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return -1;
    std::memcpy(address.sun_path, native.constData(), native.size());
    // The listener lives in the same thread as the caller, so a blocking connect or send could
    // wait forever for an event loop that is not running.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A full backlog also ends here, as a non-blocking connect fails at once. The caller gets -1
    // and can try again.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

class LanternTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void commandLinePageWithBlanks();
    void messageChangesPageAndHistory();
    void otherDataIsAnsweredAndIgnored();
    void floodIsBounded();
    void missingPageAndNoPage();
    void buttonsStayCentred_data();
    void buttonsStayCentred();
    void realHelpPageHasItsTitleAndSections();

  private:
    // The blanks in the folder name put blanks into every path the tests use. One folder serves
    // the whole run and is removed with the test object.
    QTemporaryDir folder_{QDir::tempPath() + QStringLiteral("/lantern test XXXXXX")};
    QString first_, second_;
};

// Runs before each test function and each data row, so both pages are written afresh every time.
void LanternTest::init() {
    QVERIFY(folder_.isValid());
    qputenv("KESTREL_COMPANION_DIR", QFile::encodeName(folder_.filePath(QStringLiteral("meet"))));
    first_ = folder_.filePath(QStringLiteral("最初 の ページ.htm"));
    second_ = folder_.filePath(QStringLiteral("second page.htm"));
    WritePage(first_, QStringLiteral("最初のページ"),
              QStringLiteral("<a href=\"second page.htm\">次へ</a>"));
    WritePage(second_, QStringLiteral("Second"), QStringLiteral("two"));
}

void LanternTest::commandLinePageWithBlanks() {
    // The page's name holds blanks and is followed by a second argument, a bare ".htm". The home
    // page must still be exactly the first argument.
    TOstraHelpDlg window({first_, QStringLiteral(".htm")});
    QCOMPARE(window.HomePage(), first_);
    QCOMPARE(window.windowTitle(), QStringLiteral("最初のページ"));
    auto* browser = Child<QTextBrowser>(window, "WebBrowser1");
    QCOMPARE(browser->source().toLocalFile(), first_);
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.size(), QSize(723, 531));
    QCOMPARE(window.focusProxy(), browser);
}

void LanternTest::messageChangesPageAndHistory() {
    TOstraHelpDlg window({first_});
    lantern::PageChannel channel;
    // Set before Listen(), so no page can arrive without a receiver. The window is declared before
    // the channel and so outlives the lambda that refers to it.
    channel.OnPage = [&window](const QString& page) { window.PageReceived(page); };
    QVERIFY(channel.Listen());
    window.show();

    Sent sent;
    SendFromThread(sent, channel.SocketPath(), QByteArray("Ostra") + QFile::encodeName(second_));
    // Polling runs the event loop, and the channel needs that to accept the connection and answer.
    // Joining the thread here would leave the frame unanswered.
    QTRY_VERIFY(sent.done);
    QVERIFY(sent.delivered);
    QCOMPARE(sent.answer.load(), 1);
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("Second"));
    QCOMPARE(window.HomePage(), second_);

    // "<" crosses back to the page of the command line, ">" forward again, "R" to the new home.
    QTest::mouseClick(Child<QToolButton>(window, "Button1"), Qt::LeftButton);
    QCOMPARE(window.windowTitle(), QStringLiteral("最初のページ"));
    QTest::mouseClick(Child<QToolButton>(window, "Button2"), Qt::LeftButton);
    QCOMPARE(window.windowTitle(), QStringLiteral("Second"));
    // Goes back first so that "R" has something to change: the title is "Second" already, and the
    // click on Button3 would otherwise prove nothing.
    QTest::mouseClick(Child<QToolButton>(window, "Button1"), Qt::LeftButton);
    QTest::mouseClick(Child<QToolButton>(window, "Button3"), Qt::LeftButton);
    QCOMPARE(window.windowTitle(), QStringLiteral("Second"));
    // With no history further back, "<" changes nothing.
    TOstraHelpDlg fresh({first_});
    QTest::mouseClick(Child<QToolButton>(fresh, "Button1"), Qt::LeftButton);
    QCOMPARE(fresh.windowTitle(), QStringLiteral("最初のページ"));
}

void LanternTest::otherDataIsAnsweredAndIgnored() {
    TOstraHelpDlg window({first_});
    lantern::PageChannel channel;
    int pages = 0;
    channel.OnPage = [&](const QString& page) {
        ++pages;
        window.PageReceived(page);
    };
    QVERIFY(channel.Listen());
    // The three near misses are a prefix in the wrong case, a prefix one byte short and no data at
    // all. They also carry code 7 where the page message carries 0.
    for (const QByteArray& payload :
         {QByteArray("ostra") + QFile::encodeName(second_), QByteArray("Ostr"), QByteArray()}) {
        Sent sent;
        SendFromThread(sent, channel.SocketPath(), payload, 7);
        QTRY_VERIFY(sent.done);
        QVERIFY(sent.delivered);
        // The same answer as for a real page: 1 says the message was received, not that a page was
        // opened.
        QCOMPARE(sent.answer.load(), 1);
    }
    QCOMPARE(pages, 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("最初のページ"));
    QCOMPARE(window.HomePage(), first_);

    QString page;
    QVERIFY(!lantern::PageFromPayload("ostra/x", page));
    // The bare prefix is a valid message with an empty page, so callers must look at the return
    // value and not at whether page is empty.
    QVERIFY(lantern::PageFromPayload("Ostra", page));
    QVERIFY(page.isEmpty());
}

// Many connections holding frames that never complete: Lantern keeps a few within its byte
// budget, closes the rest, drops the held ones at the frame deadline and then takes pages again.
void LanternTest::floodIsBounded() {
    TOstraHelpDlg window({first_});
    lantern::PageChannel channel;
    QStringList pages;
    channel.OnPage = [&](const QString& page) { pages << page; };
    QVERIFY(channel.Listen());
    // The payload is 1,048,575 times 'f' plus one 'x', 1 MiB in all. Chopping the 'x' leaves each
    // frame one byte short, so it never completes however much is sent.
    const QByteArray frame = kestrel::MakeCompanionFrame(QStringLiteral("TOstraSearcher"), 0,
                                                         QByteArray((1 << 20) - 1, 'f') + 'x')
                                 .chopped(1);
    // ended means there is nothing more to send, either because the frame went out up to its
    // missing byte or because the connection failed. The descriptor stays open in both cases.
    struct Flooding {
        int fd = -1;
        qsizetype sent = 0;
        bool ended = false;
    };
    std::vector<Flooding> flood;
    for (int i = 0; i < 60; ++i) {
        Flooding one;
        // Handling events between attempts lets the channel accept waiting connections and so make
        // room in the backlog.
        for (int attempt = 0; attempt < 10000 && one.fd < 0; ++attempt) {
            one.fd = ConnectRaw(channel.SocketPath());
            if (one.fd < 0) QCoreApplication::processEvents();
        }
        QVERIFY(one.fd >= 0);
        flood.push_back(one);
    }
    const QDeadlineTimer deadline(60000);
    bool all = false;
    while (!all && !deadline.hasExpired()) {
        all = true;
        for (Flooding& one : flood) {
            while (!one.ended && one.sent < frame.size()) {
                // MSG_NOSIGNAL turns a write to a connection the channel has closed into an error.
                // Otherwise SIGPIPE would end the test process.
                const ssize_t written = ::send(one.fd, frame.constData() + one.sent,
                                               frame.size() - one.sent, MSG_NOSIGNAL);
                if (written > 0) {
                    one.sent += written;
                } else {
                    // EAGAIN only means the socket's buffer is full, so the next round resumes at
                    // one.sent. Any other error counts as the channel having dropped the
                    // connection.
                    one.ended = errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
            }
            one.ended = one.ended || one.sent >= frame.size();
            all = all && one.ended;
        }
        // Gives the channel time to read and to close connections. Both limits are checked after
        // every round, so they must hold during the flood and not just at its end.
        QTest::qWait(1);
        QVERIFY2(channel.Connections() <= lantern::kMaxPageConnections,
                 qPrintable(QString::number(channel.Connections())));
        QVERIFY2(channel.Buffered() <= lantern::kMaxPageBuffered,
                 qPrintable(QString::number(channel.Buffered())));
    }
    QVERIFY(all);
    // The flood's descriptors are still open and send nothing more, so the count can reach 0 only
    // if the channel itself drops the held frames. Closing them earlier would hide a deadline that
    // never fires.
    QTRY_COMPARE_WITH_TIMEOUT(channel.Connections(), 0, 4 * lantern::kPageFrameDeadlineMs);
    QCOMPARE(channel.Buffered(), 0);
    for (Flooding& one : flood) ::close(one.fd);
    QCOMPARE(pages, QStringList());

    Sent sent;
    SendFromThread(sent, channel.SocketPath(), QByteArray("Ostra") + QFile::encodeName(second_));
    QTRY_VERIFY(sent.done);
    QVERIFY(sent.delivered);
    QCOMPARE(pages, QStringList{second_});
}

void LanternTest::missingPageAndNoPage() {
    const QString missing = folder_.filePath(QStringLiteral("none.htm"));
    TOstraHelpDlg window({missing});
    QCOMPARE(window.windowTitle(), QStringLiteral("ページが見つかりません"));
    QVERIFY(Child<QTextBrowser>(window, "WebBrowser1")->toPlainText().contains(missing));

    // Without an argument there is no home page, so "R" must leave the browser empty.
    TOstraHelpDlg empty({});
    QCOMPARE(empty.windowTitle(), QStringLiteral("Lantern"));
    QTest::mouseClick(Child<QToolButton>(empty, "Button3"), Qt::LeftButton);
    QVERIFY(Child<QTextBrowser>(empty, "WebBrowser1")->toPlainText().isEmpty());
}

void LanternTest::buttonsStayCentred_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("opening size") << 723;
    QTest::newRow("narrow") << 200;
    QTest::newRow("wide, odd") << 1501;
}

void LanternTest::buttonsStayCentred() {
    QFETCH(int, width);
    TOstraHelpDlg window({});
    window.show();
    window.resize(width, 400);
    // A window system may apply the new size later, so the width is polled before positions are
    // measured.
    QTRY_COMPARE(window.width(), width);
    // Half of the outer width, rounded down. If the frame adds nothing, 723 gives 361: the back
    // button, 25 wide, starts at 334 and the forward button at 363, leaving 2 pixels on each side
    // of the middle.
    const int half = window.frameGeometry().width() / 2;
    auto* back = Child<QToolButton>(window, "Button1");
    auto* forward = Child<QToolButton>(window, "Button2");
    auto* home = Child<QToolButton>(window, "Button3");
    QCOMPARE(back->size(), QSize(25, 22));
    QCOMPARE(back->x() + back->width() + 2, half);
    QCOMPARE(forward->x(), half + 2);
    QCOMPARE(home->x(), forward->x() + forward->width() + 4);
    QCOMPARE(back->toolTip(), QStringLiteral("戻る"));
    QCOMPARE(forward->toolTip(), QStringLiteral("進む"));
    QCOMPARE(home->toolTip(), QStringLiteral("最初に戻る"));
}

void LanternTest::realHelpPageHasItsTitleAndSections() {
    // HELP_SOURCE_DIR is a string literal set by the build, so this checks the help page in the
    // source tree and not a fixture.
    const QString page = QStringLiteral(HELP_SOURCE_DIR) + QStringLiteral("/Kestrel.htm");
    TOstraHelpDlg window({page});
    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrel ヘルプ"));
    const QString text = Child<QTextBrowser>(window, "WebBrowser1")->toPlainText();
    for (const char* heading : {"名前で検索する", "全角と半角、ひらがなとカタカナを区別しない",
                                "最大数", "結果リストと並べ替え", "ピックアップリスト",
                                "検索リストの更新と手入れ", "キー操作", "kestrel-find"})
        QVERIFY2(text.contains(QString::fromUtf8(heading)), heading);
    // The page speaks of this system only.
    QVERIFY(!text.contains(QStringLiteral("Windows")));
    QVERIFY(!text.contains(QStringLiteral("エクスプローラ")));
    QVERIFY(!text.contains(QStringLiteral(".exe")));
}

// Supplies a main() with the QApplication that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(LanternTest)
#include "lantern_test.moc"
