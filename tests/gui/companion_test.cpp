// Companion messages between processes: the test binary runs itself as the companion program
// ("--serve CLASS") so that frames really cross a process boundary.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/companion.h"

using namespace kestrel;

namespace {

// ---- the companion side, run in a child process

// Answers code * 10 and reports each message on stdout as
// "<code> <verified sender class or -> <payload size> <payload md5>". A code 4 request from a
// verified sender is answered the way the companions answer it: with a code 4 message of their
// own, sent before the request returns.
int ServeMain(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    QCoreApplication app(argc, argv);
    const QString className = QString::fromUtf8(argv[2]);
    CompanionEndpoint endpoint(className);
    endpoint.OnMessage = [&](const CompanionMessage& message) -> int32_t {
        const QByteArray line =
            QByteArray::number(message.code) + ' ' +
            (message.senderClass.isEmpty() ? QByteArray("-") : message.senderClass.toUtf8()) + ' ' +
            QByteArray::number(message.payload.size()) + ' ' +
            QCryptographicHash::hash(message.payload, QCryptographicHash::Md5).toHex() + '\n';
        std::fwrite(line.constData(), 1, line.size(), stdout);
        std::fflush(stdout);
        if (message.code == 4 && !message.senderClass.isEmpty()) {
            SendCompanionMessage(message.senderClass, className, 4,
                                 MakeOstraPayload("Binder1\r\nBinder2"));
        }
        if (message.code == 13) QThread::msleep(1500);  // a companion that hangs for a while
        return static_cast<int32_t>(message.code * 10);
    };
    if (!endpoint.Listen()) return 2;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

QByteArray ReportLine(uint32_t code, const char* senderClass, const QByteArray& payload) {
    return QByteArray::number(code) + ' ' + senderClass + ' ' + QByteArray::number(payload.size()) +
           ' ' + QCryptographicHash::hash(payload, QCryptographicHash::Md5).toHex();
}

class ServedChild {
  public:
    explicit ServedChild(const QString& className) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), {"--serve", className});
        ready_ = process_.waitForStarted() && ReadLine() == "ready";
    }
    ~ServedChild() {
        process_.kill();
        process_.waitForFinished();
    }
    ServedChild(const ServedChild&) = delete;  // owns a process
    ServedChild& operator=(const ServedChild&) = delete;

    bool Ready() const { return ready_; }
    qint64 Pid() const { return process_.processId(); }
    // The next report line; empty when none comes.
    QByteArray ReadLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000)) return {};
        return process_.readLine().trimmed();
    }

  private:
    QProcess process_;
    bool ready_ = false;
};

// The pid of a process that has exited and been reaped.
qint64 DeadPid() {
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {"--exit"});
    if (!process.waitForStarted()) return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// A socket file nobody listens on, as a crashed program leaves it.
bool MakeStaleSocket(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, native.constData(), native.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Sets (or, with nullopt, removes) an environment variable for a scope.
class EnvOverride {
  public:
    EnvOverride(const char* name, std::optional<QByteArray> value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvOverride() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

QByteArray U32(uint32_t value) {
    char le[4];
    qToLittleEndian<quint32>(value, le);
    return QByteArray(le, 4);
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// What this process writes to stderr during a scope.
class StderrCapture {
  public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (file_.open()) ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;  // restores the descriptor once
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray Text() {
        Restore();
        file_.seek(0);
        return file_.readAll();
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// No descriptor can be made while it lives: the limit is lowered to just above the highest open
// descriptor and the free numbers below it are taken. Both are given back at the end.
class DescriptorsExhausted {
  public:
    explicit DescriptorsExhausted(int anyOpenDescriptor) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        int highest = -1;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (dirent* entry = ::readdir(dir))
                if (entry->d_name[0] != '.') highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(dir);
        }
        if (highest < 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
        lowered_ = true;
        for (;;) {
            const int fd = ::fcntl(anyOpenDescriptor, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) break;
            fillers_.push_back(fd);
        }
        exhausted_ = errno == EMFILE;
    }
    ~DescriptorsExhausted() {
        for (int fd : fillers_) ::close(fd);
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;  // gives the limit back once
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

    bool Exhausted() const { return exhausted_; }

  private:
    rlimit saved_{};
    bool lowered_ = false;
    bool exhausted_ = false;
    std::vector<int> fillers_;
};

// A connected socket that never blocks, for a peer that writes on its own terms.
int ConnectRaw(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return -1;
    std::memcpy(address.sun_path, native.constData(), native.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One connection of a flood: a header that declares the largest payload, then all of the payload
// but its last byte, so that the frame never completes and the window holds what came.
struct FloodConnection {
    int fd = -1;
    qsizetype sent = 0;
    bool ended = false;  // all sent, or the window closed it
    bool closedByWindow = false;
};

QByteArray FloodBytes() {
    return QByteArray("KCM1") + U32(0) + U32(1) + U32(kCompanionMaxPayload) +
           QByteArray(kCompanionMaxPayload - 1, 'f');
}

// A full backlog refuses a connection until the window accepts: wait() lets it, and the
// connection is tried again.
std::vector<FloodConnection> OpenFlood(const QString& path, int count,
                                       const std::function<void()>& wait) {
    std::vector<FloodConnection> flood;
    for (int i = 0; i < count; ++i) {
        FloodConnection connection;
        for (int attempt = 0; attempt < 10000 && connection.fd < 0; ++attempt) {
            connection.fd = ConnectRaw(path);
            if (connection.fd < 0) wait();
        }
        connection.ended = connection.fd < 0;
        flood.push_back(connection);
    }
    return flood;
}

// Sends what the sockets take now; true when every connection has ended.
bool PumpFlood(std::vector<FloodConnection>& flood, const QByteArray& bytes) {
    bool all = true;
    for (FloodConnection& connection : flood) {
        if (connection.ended) continue;
        while (connection.sent < bytes.size()) {
            const ssize_t written = ::send(connection.fd, bytes.constData() + connection.sent,
                                           bytes.size() - connection.sent, MSG_NOSIGNAL);
            if (written > 0) {
                connection.sent += written;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                connection.closedByWindow = true;
                connection.ended = true;
            }
            break;
        }
        if (connection.sent >= bytes.size()) {
            // Everything is out; the window may still close it, which shows as the end.
            char byte;
            const ssize_t got = ::recv(connection.fd, &byte, 1, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                connection.closedByWindow = true;
            connection.ended = true;
        }
        all = all && connection.ended;
    }
    return all;
}

void CloseFlood(std::vector<FloodConnection>& flood) {
    for (FloodConnection& connection : flood)
        if (connection.fd >= 0) ::close(connection.fd);
    flood.clear();
}

// A flooding peer in its own process: "--flood PATH COUNT"; says "done" once every connection
// has ended and then holds them until it is killed.
int FloodMain(char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<FloodConnection> flood =
        OpenFlood(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), [] { ::usleep(1000); });
    const QByteArray bytes = FloodBytes();
    while (!PumpFlood(flood, bytes)) ::usleep(1000);
    std::puts("done");
    std::fflush(stdout);
    for (;;) ::pause();
}

int OpenDescriptors() {
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

}  // namespace

Q_DECLARE_METATYPE(CompanionFrame)

class CompanionTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();

    void frameLayout();
    void frameParsing_data();
    void frameParsing();
    void everyPrefixOfAFrameIsIncomplete();
    void longSenderClassIsCutOnACharacterBoundary();
    void payloadHelpers();
    void classNames_data();
    void classNames();

    void directoryLocation();
    void directoryChecks_data();
    void directoryChecks();
    void peerCredentials();

    void findWindow();
    void staleSocketFiles();
    void sendToOtherProcess();
    void answerSentDuringARequestIsServed();
    void sendInSameThread();
    void sendToEndpointOnOtherThread();
    void droppedFrames_data();
    void droppedFrames();
    void frameArrivingInPieces();
    void oversizedFrameIsDroppedUnread();
    void acceptPausesWhileDescriptorsRunOut();
    void floodOfOnePeerIsBounded();
    void floodOfManyPeersIsBoundedInAll();
    void executablePath();

  private:
    QTemporaryDir scratch_;
    QString directory_;
};

void CompanionTest::initTestCase() {
    QVERIFY(scratch_.isValid());
    directory_ = scratch_.path() + "/rendezvous";
    qputenv("KESTREL_COMPANION_DIR", QFile::encodeName(directory_));
    QCOMPARE(CompanionDirectory(), directory_);
}

// ---- wire format

void CompanionTest::frameLayout() {
    // Companions are separate programs: the byte layout is the contract.
    const QByteArray expected = QByteArray("KCM1") + QByteArray("\x02\0\0\0", 4) + "AB" +
                                QByteArray("\x04\x03\x02\x01", 4) + QByteArray("\x03\0\0\0", 4) +
                                "xyz";
    QCOMPARE(MakeCompanionFrame("AB", 0x01020304, "xyz"), expected);
}

void CompanionTest::frameParsing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CompanionFrame>("expected");
    QTest::addColumn<QString>("senderClass");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray header = QByteArray("KCM1") + U32(0) + U32(7);

    // complete frames
    QTest::newRow("whole frame") << MakeCompanionFrame("TOstraPlover", 5, "Ostraabc")
                                 << CompanionFrame::Complete << "TOstraPlover" << 5u
                                 << QByteArray("Ostraabc");
    QTest::newRow("empty class and payload")
        << MakeCompanionFrame("", 0, {}) << CompanionFrame::Complete << "" << 0u << QByteArray();
    QTest::newRow("bytes after the frame are not part of it")
        << MakeCompanionFrame("A", 2, "p") + "junk" << CompanionFrame::Complete << "A" << 2u
        << QByteArray("p");
    QTest::newRow("class of 128 bytes")
        << QByteArray("KCM1") + U32(128) + QByteArray(128, 'C') + U32(1) + U32(0)
        << CompanionFrame::Complete << QString(128, 'C') << 1u << QByteArray();

    // incomplete frames
    QTest::newRow("nothing yet") << QByteArray() << CompanionFrame::Incomplete << "" << 0u
                                 << QByteArray();
    QTest::newRow("payload at the cap, bytes still to come")
        << header + U32(kCompanionMaxPayload) << CompanionFrame::Incomplete << "" << 0u
        << QByteArray();

    // malformed frames: refused as soon as the bytes show it
    QTest::newRow("wrong magic") << "KCM2" + MakeCompanionFrame("A", 1, "p").mid(4)
                                 << CompanionFrame::Malformed << "" << 0u << QByteArray();
    QTest::newRow("wrong first byte")
        << QByteArray("Q") << CompanionFrame::Malformed << "" << 0u << QByteArray();
    QTest::newRow("class length 129")
        << QByteArray("KCM1") + U32(129) << CompanionFrame::Malformed << "" << 0u << QByteArray();
    QTest::newRow("payload one byte over the cap")
        << header + U32(kCompanionMaxPayload + 1) << CompanionFrame::Malformed << "" << 0u
        << QByteArray();
    QTest::newRow("payload length all ones")
        << header + U32(0xFFFFFFFFu) << CompanionFrame::Malformed << "" << 0u << QByteArray();
}

void CompanionTest::frameParsing() {
    QFETCH(QByteArray, bytes);
    QFETCH(CompanionFrame, expected);
    CompanionMessage message;
    QCOMPARE(ParseCompanionFrame(bytes, message), expected);
    if (expected != CompanionFrame::Complete) return;
    QFETCH(QString, senderClass);
    QFETCH(uint, code);
    QFETCH(QByteArray, payload);
    QCOMPARE(message.senderClass, senderClass);
    QCOMPARE(message.code, code);
    QCOMPARE(message.payload, payload);
}

void CompanionTest::everyPrefixOfAFrameIsIncomplete() {
    const QByteArray frame = MakeCompanionFrame("TOstraSkiff", 4, MakeOstraPayload("list"));
    for (qsizetype length = 0; length < frame.size(); ++length) {
        CompanionMessage message;
        QVERIFY2(ParseCompanionFrame(frame.left(length), message) == CompanionFrame::Incomplete,
                 qPrintable(QString::number(length)));
    }
}

void CompanionTest::longSenderClassIsCutOnACharacterBoundary() {
    struct Row {
        QString senderClass;
        QString expected;
    };
    const Row rows[] = {
        {QString(200, 'B'), QString(128, 'B')},
        // "é" is two bytes and would straddle the 128th byte
        {QString(127, 'A') + QString::fromUtf8("é"), QString(127, 'A')},
        {QString(126, 'A') + QString::fromUtf8("é"), QString(126, 'A') + QString::fromUtf8("é")},
    };
    for (const Row& row : rows) {
        CompanionMessage message;
        QCOMPARE(ParseCompanionFrame(MakeCompanionFrame(row.senderClass, 1, {}), message),
                 CompanionFrame::Complete);
        QCOMPARE(message.senderClass, row.expected);
    }
}

void CompanionTest::payloadHelpers() {
    // byte payloads
    QCOMPARE(MakeOstraPayload("abc"), QByteArray("Ostraabc"));
    struct Row {
        QByteArray payload;
        bool ok;
        QByteArray text;
    };
    const Row rows[] = {
        {"Ostraabc", true, "abc"}, {"Ostra", true, ""}, {"Ostr", false, ""},
        {"ostraabc", false, ""},   {"", false, ""},     {"xOstra", false, ""},
    };
    for (const Row& row : rows) {
        QByteArray text = "unchanged";
        QCOMPARE(SplitOstraPayload(row.payload, text), row.ok);
        if (row.ok) QCOMPARE(text, row.text);
    }

    // UTF-16 payloads (Skiff's binder list)
    const QString binders = QString::fromUtf8("バインダー=1\r\nB=2");
    const QByteArray wide = MakeOstraPayloadUtf16(binders);
    QCOMPARE(wide.left(10), QByteArray("O\0s\0t\0r\0a\0", 10));
    QCOMPARE(wide.size(), 10 + 2 * binders.size());
    QString text;
    QVERIFY(SplitOstraPayloadUtf16(wide, text));
    QCOMPARE(text, binders);
    QVERIFY(SplitOstraPayloadUtf16(wide + 'z', text));  // an odd trailing byte is no character
    QCOMPARE(text, binders);
    QVERIFY(SplitOstraPayloadUtf16(QByteArray("O\0s\0t\0r\0a\0", 10), text));
    QCOMPARE(text, QString());
    QVERIFY(!SplitOstraPayloadUtf16("Ostraabcdefg", text));                     // bytes, not UTF-16
    QVERIFY(!SplitOstraPayloadUtf16(QByteArray("O\0s\0t\0r\0", 8), text));      // prefix cut short
    QVERIFY(!SplitOstraPayloadUtf16(QByteArray("\0O\0s\0t\0r\0a", 10), text));  // big-endian
}

void CompanionTest::classNames_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("valid");
    QTest::newRow("companion class") << "TOstraPlover" << true;
    QTest::newRow("digits, dash, underscore") << "a-b_9" << true;
    QTest::newRow("128 characters") << QString(128, 'A') << true;
    QTest::newRow("129 characters") << QString(129, 'A') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("parent folder") << ".." << false;
    QTest::newRow("dot") << "TOstra.Plover" << false;
    QTest::newRow("space") << "TOstra Plover" << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("検索") << false;
}

void CompanionTest::classNames() {
    QFETCH(QString, className);
    QFETCH(bool, valid);
    QCOMPARE(IsCompanionClassName(className), valid);
    if (!valid) {
        CompanionEndpoint endpoint(className);
        QVERIFY(!endpoint.Listen());
        QCOMPARE(FindWindowByClass(className), QString());
        bool delivered = true;
        QCOMPARE(SendCompanionMessage(className, "TOstraSearcher", 1, {}, 5000, &delivered), 0);
        QVERIFY(!delivered);
    }
}

// ---- folder and credentials

void CompanionTest::directoryLocation() {
    {
        EnvOverride over("KESTREL_COMPANION_DIR", QByteArray("/some/where"));
        QCOMPARE(CompanionDirectoryLocation(), QString("/some/where"));
    }
    EnvOverride over("KESTREL_COMPANION_DIR", std::nullopt);
    const QString fallback = "/tmp/kestrel-companion-" + QString::number(::geteuid());
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    {
        EnvOverride xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(CompanionDirectoryLocation(), runtime.path() + "/kestrel-companion");
    }
    QFile file(runtime.path() + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    {
        EnvOverride xdg("XDG_RUNTIME_DIR", QFile::encodeName(file.fileName()));
        QCOMPARE(CompanionDirectoryLocation(), fallback);
    }
    {
        EnvOverride xdg("XDG_RUNTIME_DIR", QByteArray("relative/run"));
        QCOMPARE(CompanionDirectoryLocation(), fallback);
    }
    {
        EnvOverride xdg("XDG_RUNTIME_DIR", std::nullopt);
        QCOMPARE(CompanionDirectoryLocation(), fallback);
    }
}

enum class DirectorySetup { Missing, Private, ChmodAfterListen, Symlink, RegularFile, OtherOwner };
Q_DECLARE_METATYPE(DirectorySetup)

void CompanionTest::directoryChecks_data() {
    QTest::addColumn<DirectorySetup>("setup");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("missing: created private") << DirectorySetup::Missing << 0 << true;
    QTest::newRow("0700") << DirectorySetup::Private << 0700 << true;
    QTest::newRow("0777") << DirectorySetup::ChmodAfterListen << 0777 << false;
    QTest::newRow("0750") << DirectorySetup::ChmodAfterListen << 0750 << false;
    QTest::newRow("0701") << DirectorySetup::ChmodAfterListen << 0701 << false;
    QTest::newRow("symbolic link to a private folder") << DirectorySetup::Symlink << 0 << false;
    QTest::newRow("a file") << DirectorySetup::RegularFile << 0 << false;
    QTest::newRow("another user's folder") << DirectorySetup::OtherOwner << 0700 << false;
}

void CompanionTest::directoryChecks() {
    QFETCH(DirectorySetup, setup);
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString directory = scratch.path() + "/rendezvous";
    const QByteArray native = QFile::encodeName(directory);
    EnvOverride env("KESTREL_COMPANION_DIR", native);

    // In the refused open folders an endpoint was listening before the mode changed: whatever
    // lies there is not looked at any more.
    CompanionEndpoint earlier("TOstraPlover");
    switch (setup) {
        case DirectorySetup::Missing:
            break;
        case DirectorySetup::Private:
            QCOMPARE(::mkdir(native.constData(), 0700), 0);
            break;
        case DirectorySetup::ChmodAfterListen:
            QVERIFY(earlier.Listen());
            QVERIFY(!FindWindowByClass("TOstraPlover").isEmpty());
            QCOMPARE(::chmod(native.constData(), mode), 0);
            break;
        case DirectorySetup::Symlink:
            QCOMPARE(::mkdir(QFile::encodeName(scratch.path() + "/real").constData(), 0700), 0);
            QVERIFY(QFile::link(scratch.path() + "/real", directory));
            break;
        case DirectorySetup::RegularFile: {
            QFile file(directory);
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        case DirectorySetup::OtherOwner:
            // Only root can give a folder away.
            if (::geteuid() != 0) QSKIP("needs root to make a folder of another user");
            QCOMPARE(::mkdir(native.constData(), 0700), 0);
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
            break;
    }

    QCOMPARE(CompanionDirectory(), accepted ? directory : QString());
    CompanionEndpoint endpoint("TOstraSearcher");
    StderrCapture capture;
    QCOMPARE(endpoint.Listen(), accepted);
    // A refused folder is named once on stderr, so that a user can tell why the companions
    // cannot reach the window.
    const QByteArray said = capture.Text();
    if (accepted) {
        QCOMPARE(said, QByteArray());
    } else {
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.endsWith('\n') && said.contains(native), said.constData());
    }
    if (accepted) {
        QCOMPARE(ModeOf(directory), mode_t(0700));
        QCOMPARE(ModeOf(endpoint.SocketPath()) & 077, mode_t(0));
        QCOMPARE(FindWindowByClass("TOstraSearcher"), endpoint.SocketPath());
    } else {
        QCOMPARE(FindWindowByClass("TOstraPlover"), QString());
        QCOMPARE(WindowProcessId("TOstraPlover"), qint64(0));
        bool delivered = true;
        QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 1, {}, 5000, &delivered),
                 0);
        QVERIFY(!delivered);
    }
}

void CompanionTest::peerCredentials() {
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    PeerCredentials credentials;
    QVERIFY(ReadPeerCredentials(pair[0], credentials));
    QCOMPARE(credentials.pid, qint64(::getpid()));
    QCOMPARE(credentials.uid, ::geteuid());
    ::close(pair[0]);
    ::close(pair[1]);

    // A second user cannot be had in a test: the decision itself is checked here, and the
    // endpoint applies it to the credentials read as above.
    QVERIFY(PeerIsSameUser(::geteuid()));
    QVERIFY(!PeerIsSameUser(::geteuid() + 1));
    if (::geteuid() != 0) QVERIFY(!PeerIsSameUser(0));

    QVERIFY(!ReadPeerCredentials(-1, credentials));
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    QVERIFY(!ReadPeerCredentials(pipeEnds[0], credentials));  // not a socket
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// ---- finding endpoints

void CompanionTest::findWindow() {
    const QString ownPath = directory_ + "/TOstraSatchel." + QString::number(::getpid());
    QCOMPARE(FindWindowByClass("TOstraSatchel"), QString());
    QCOMPARE(WindowProcessId("TOstraSatchel"), qint64(0));
    QVERIFY(FindWindowsByClass("TOstraSatchel").isEmpty());

    {
        // a class whose name starts with the one asked for is another class
        CompanionEndpoint longer("TOstraSatchelX");
        QVERIFY(longer.Listen());
        QCOMPARE(FindWindowByClass("TOstraSatchel"), QString());
    }

    CompanionEndpoint satchel("TOstraSatchel");
    QVERIFY(satchel.Listen());
    QCOMPARE(satchel.SocketPath(), ownPath);
    QCOMPARE(FindWindowByClass("TOstraSatchel"), ownPath);
    QCOMPARE(WindowProcessId("TOstraSatchel"), qint64(::getpid()));
    QCOMPARE(FindWindowsByClass("TOstraSatchel"), QList<qint64>{::getpid()});

    // one window per class and process
    CompanionEndpoint second("TOstraSatchel");
    QVERIFY(!second.Listen());
    QCOMPARE(FindWindowByClass("TOstraSatchel"), ownPath);

    satchel.Close();
    QVERIFY(!satchel.IsListening());
    QVERIFY(!QFileInfo::exists(ownPath));
    QCOMPARE(FindWindowByClass("TOstraSatchel"), QString());

    {
        CompanionEndpoint again("TOstraSatchel");
        QVERIFY(again.Listen());
        QCOMPARE(FindWindowByClass("TOstraSatchel"), ownPath);
    }
    QVERIFY(!QFileInfo::exists(ownPath));  // the destructor removed it

    // a socket left under our own name by an earlier process with our pid is replaced
    QVERIFY(MakeStaleSocket(ownPath));
    CompanionEndpoint replacing("TOstraSatchel");
    QVERIFY(replacing.Listen());
    bool delivered = false;
    QCOMPARE(SendCompanionMessage("TOstraSatchel", "TOstraSearcher", 2, {}, 5000, &delivered), 1);
    QVERIFY(delivered);
}

void CompanionTest::staleSocketFiles() {
    const qint64 deadPid = DeadPid();
    QVERIFY(deadPid > 0);
    const QString deadPath = directory_ + "/TOstraSkiff." + QString::number(deadPid);
    // our pid, but not one of our endpoints: the process lives, so the file stays
    const QString ownStale = directory_ + "/TOstraSkiff." + QString::number(::getpid());
    QVERIFY(MakeStaleSocket(deadPath));
    QVERIFY(MakeStaleSocket(ownStale));
    for (const char* name : {"/TOstraSkiff.", "/TOstraSkiff.12x", "/TOstraSkiff.-5"}) {
        QFile file(directory_ + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QCOMPARE(FindWindowByClass("TOstraSkiff"), QString());
    QVERIFY(!QFileInfo::exists(deadPath));
    QVERIFY(QFileInfo::exists(ownStale));
    QVERIFY(QFileInfo::exists(directory_ + "/TOstraSkiff.12x"));

    // a live window among stale files
    ServedChild child("TOstraSkiff");
    QVERIFY(child.Ready());
    QVERIFY(MakeStaleSocket(deadPath));
    QCOMPARE(FindWindowsByClass("TOstraSkiff"), QList<qint64>{child.Pid()});
    QVERIFY(!QFileInfo::exists(deadPath));
    const QString childPath = directory_ + "/TOstraSkiff." + QString::number(child.Pid());
    QCOMPARE(FindWindowByClass("TOstraSkiff"), childPath);

    // a second name for the child's socket: someone listens, but not the process it names
    QCOMPARE(
        ::link(QFile::encodeName(childPath).constData(), QFile::encodeName(deadPath).constData()),
        0);
    QCOMPARE(FindWindowsByClass("TOstraSkiff"), QList<qint64>{child.Pid()});
    QFile::remove(deadPath);

    for (const char* name : {"/TOstraSkiff.", "/TOstraSkiff.12x", "/TOstraSkiff.-5"})
        QFile::remove(directory_ + name);
    QFile::remove(ownStale);
}

// ---- sending

void CompanionTest::sendToOtherProcess() {
    ServedChild plover("TOstraPlover");
    QVERIFY(plover.Ready());
    QCOMPARE(WindowProcessId("TOstraPlover"), plover.Pid());
    bool delivered = false;

    // a sender that does not listen as the class it names is not believed
    const QByteArray payload = MakeOstraPayload("abc");
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 3, payload, 5000, &delivered),
             30);
    QVERIFY(delivered);
    QCOMPARE(plover.ReadLine(), ReportLine(3, "-", payload));

    CompanionEndpoint searcher("TOstraSearcher");
    QVERIFY(searcher.Listen());
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 3, payload), 30);
    QCOMPARE(plover.ReadLine(), ReportLine(3, "TOstraSearcher", payload));

    // posing as Plover: a Plover window exists, but it is not ours
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraPlover", 5, {}), 50);
    QCOMPARE(plover.ReadLine(), ReportLine(5, "-", {}));

    // a socket file under our pid that nobody listens on proves nothing
    const QString stale = directory_ + "/TOstraSatchel." + QString::number(::getpid());
    QVERIFY(MakeStaleSocket(stale));
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSatchel", 6, payload), 60);
    QCOMPARE(plover.ReadLine(), ReportLine(6, "-", payload));
    QFile::remove(stale);

    // a name of ours linked to Plover's own socket: the listener behind it is not us
    const QString linked = directory_ + "/TOstraPlover." + QString::number(::getpid());
    QCOMPARE(::link(QFile::encodeName(FindWindowByClass("TOstraPlover")).constData(),
                    QFile::encodeName(linked).constData()),
             0);
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraPlover", 6, payload), 60);
    QCOMPARE(plover.ReadLine(), ReportLine(6, "-", payload));
    QFile::remove(linked);

    // a payload at the cap, larger than the socket buffers, arrives whole
    QByteArray large(kCompanionMaxPayload, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 7, large), 70);
    QCOMPARE(plover.ReadLine(), ReportLine(7, "TOstraSearcher", large));

    // over the cap nothing is sent: the next report is the next message's
    delivered = true;
    const QByteArray tooLarge(kCompanionMaxPayload + 1, 'x');
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 8, tooLarge, 5000, &delivered),
             0);
    QVERIFY(!delivered);
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 9, {}), 90);
    QCOMPARE(plover.ReadLine(), ReportLine(9, "TOstraSearcher", {}));

    // a companion that does not answer in time
    delivered = true;
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 13, {}, 200, &delivered), 0);
    QVERIFY(!delivered);

    // no window of the class
    delivered = true;
    QCOMPARE(SendCompanionMessage("TOstraSkiff", "TOstraSearcher", 1, {}, 5000, &delivered), 0);
    QVERIFY(!delivered);
}

void CompanionTest::answerSentDuringARequestIsServed() {
    // Satchel answers a code 4 request with a code 4 message of its own before the request
    // returns; the requester is blocked in the send meanwhile and must still take it.
    CompanionEndpoint searcher("TOstraSearcher");
    QList<CompanionMessage> received;
    searcher.OnMessage = [&](const CompanionMessage& message) {
        received.append(message);
        return int32_t{1};
    };
    QVERIFY(searcher.Listen());
    ServedChild satchel("TOstraSatchel");
    QVERIFY(satchel.Ready());

    // The long timeout makes a requester that does not serve its window fail on the messages
    // received, not on the answer.
    bool delivered = false;
    QCOMPARE(SendCompanionMessage("TOstraSatchel", "TOstraSearcher", 4, MakeOstraPayload({}), 30000,
                                  &delivered),
             40);
    QVERIFY(delivered);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].code, 4u);
    QCOMPARE(received[0].senderClass, QString("TOstraSatchel"));
    QCOMPARE(received[0].senderPid, satchel.Pid());
    QByteArray text;
    QVERIFY(SplitOstraPayload(received[0].payload, text));
    QCOMPARE(text, QByteArray("Binder1\r\nBinder2"));
    QCOMPARE(satchel.ReadLine(), ReportLine(4, "TOstraSearcher", MakeOstraPayload({})));
}

void CompanionTest::sendInSameThread() {
    CompanionEndpoint searcher("TOstraSearcher");
    QList<CompanionMessage> received;
    searcher.OnMessage = [&](const CompanionMessage& message) {
        received.append(message);
        if (message.code == 7)  // a handler that sends on its own
            return SendCompanionMessage("TOstraPlover", "TOstraSearcher", 8, {}) + 1000;
        return static_cast<int32_t>(message.code + 100);
    };
    QVERIFY(searcher.Listen());

    bool delivered = false;
    QCOMPARE(SendCompanionMessage("TOstraSearcher", "TOstraPlover", 2, MakeOstraPayload("x"), 5000,
                                  &delivered),
             102);
    QVERIFY(delivered);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].senderClass, QString());  // no Plover window in this process
    QCOMPARE(received[0].senderPid, qint64(::getpid()));
    QCOMPARE(received[0].payload, QByteArray("Ostrax"));

    CompanionEndpoint plover("TOstraPlover");  // no handler: answers 1
    QVERIFY(plover.Listen());
    QCOMPARE(SendCompanionMessage("TOstraSearcher", "TOstraPlover", 2, {}), 102);
    QCOMPARE(received.last().senderClass, QString("TOstraPlover"));
    QCOMPARE(SendCompanionMessage("TOstraSearcher", "TOstraPlover", 7, {}), 1001);

    // A window of the same thread is called directly, as a window procedure is: the time its
    // handler takes does not count against the timeout.
    plover.OnMessage = [](const CompanionMessage&) {
        QThread::msleep(300);
        return int32_t{5};
    };
    delivered = false;
    QCOMPARE(SendCompanionMessage("TOstraPlover", "TOstraSearcher", 1, {}, 50, &delivered), 5);
    QVERIFY(delivered);
}

void CompanionTest::sendToEndpointOnOtherThread() {
    QThread worker;
    worker.start();
    auto* skiff = new CompanionEndpoint("TOstraSkiff");
    std::atomic<QThread*> handlerThread{nullptr};
    skiff->OnMessage = [&](const CompanionMessage& message) {
        handlerThread = QThread::currentThread();
        return static_cast<int32_t>(message.code * 3);
    };
    skiff->moveToThread(&worker);
    bool listening = false;
    QMetaObject::invokeMethod(
        skiff, [&] { listening = skiff->Listen(); }, Qt::BlockingQueuedConnection);
    QVERIFY(listening);

    bool delivered = false;
    QCOMPARE(SendCompanionMessage("TOstraSkiff", "TOstraSearcher", 5, {}, 5000, &delivered), 15);
    QVERIFY(delivered);
    QCOMPARE(handlerThread.load(), &worker);

    QMetaObject::invokeMethod(
        skiff, [&] { delete skiff; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    QCOMPARE(FindWindowByClass("TOstraSkiff"), QString());
}

void CompanionTest::droppedFrames_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("answered");

    const QByteArray valid = MakeCompanionFrame("TOstraPlover", 1, MakeOstraPayload("a"));
    QTest::newRow("valid frame") << valid << true;
    QTest::newRow("wrong magic") << "KCM0" + valid.mid(4) << false;
    QTest::newRow("text") << QByteArray("hello, window\n") << false;
    QTest::newRow("class length 129")
        << QByteArray("KCM1") + U32(129) + QByteArray(129, 'A') << false;
    // The length alone is refused: the peer still holds the connection open.
    QTest::newRow("payload length over the cap")
        << QByteArray("KCM1") + U32(0) + U32(1) + U32(kCompanionMaxPayload + 1) << false;
    QTest::newRow("payload length all ones")
        << QByteArray("KCM1") + U32(0) + U32(1) + U32(0xFFFFFFFFu) << false;
}

void CompanionTest::droppedFrames() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, answered);
    CompanionEndpoint searcher("TOstraSearcher");
    int calls = 0;
    searcher.OnMessage = [&](const CompanionMessage&) {
        ++calls;
        return int32_t{77};
    };
    QVERIFY(searcher.Listen());

    QLocalSocket client;
    client.connectToServer(searcher.SocketPath());
    QVERIFY(client.waitForConnected());
    client.write(bytes);
    client.flush();
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(client.readAll(), answered ? U32(77) : QByteArray());
    QCOMPARE(calls, answered ? 1 : 0);
}

void CompanionTest::frameArrivingInPieces() {
    CompanionEndpoint searcher("TOstraSearcher");
    QList<CompanionMessage> received;
    searcher.OnMessage = [&](const CompanionMessage& message) {
        received.append(message);
        return int32_t{-2};
    };
    QVERIFY(searcher.Listen());

    const QByteArray frame = MakeCompanionFrame("TOstraSkiff", 4, MakeOstraPayloadUtf16("B=1"));
    QLocalSocket client;
    client.connectToServer(searcher.SocketPath());
    QVERIFY(client.waitForConnected());
    for (char byte : frame) {
        client.write(&byte, 1);
        client.flush();
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(client.readAll(), U32(0xFFFFFFFEu));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0].code, 4u);
    QString text;
    QVERIFY(SplitOstraPayloadUtf16(received[0].payload, text));
    QCOMPARE(text, QString("B=1"));
}

// Payloads are paths: a mebibyte holds thousands of them. A frame declaring more is refused from
// its header, and the connection is dropped before the rest is read, so a peer cannot make the
// window hold it.
void CompanionTest::oversizedFrameIsDroppedUnread() {
    CompanionEndpoint searcher("TOstraSearcher");
    int calls = 0;
    searcher.OnMessage = [&](const CompanionMessage&) {
        ++calls;
        return int32_t{77};
    };
    QVERIFY(searcher.Listen());

    const QByteArray frame = MakeCompanionFrame("TOstraPlover", 1, QByteArray((1 << 20) + 1, 'x'));
    const int fd = ConnectRaw(searcher.SocketPath());
    QVERIFY(fd >= 0);
    qsizetype sent = 0;
    int error = 0;
    const QDeadlineTimer deadline(20000);
    while (error == 0 && !deadline.hasExpired()) {
        if (sent < frame.size()) {
            const ssize_t written =
                ::send(fd, frame.constData() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (written > 0) {
                sent += written;
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
        } else {
            // All of it went out: the window read it; wait for what it does.
            char answer[4];
            const ssize_t got = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
            if (got >= 0) break;
            if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
        }
        QTest::qWait(2);  // the window reads
    }
    ::close(fd);
    QVERIFY2(error == EPIPE || error == ECONNRESET, qPrintable(QString::number(error)));
    QVERIFY2(sent < frame.size(), qPrintable(QString::number(sent)));
    QCOMPARE(calls, 0);
}

// Without a free descriptor, accept fails while the connection stays pending, so the listening
// socket stays readable: the listener must rest and try again later instead of spinning.
void CompanionTest::acceptPausesWhileDescriptorsRunOut() {
    CompanionEndpoint searcher("TOstraSearcher");
    searcher.OnMessage = [](const CompanionMessage& message) {
        return static_cast<int32_t>(message.code + 50);
    };
    QVERIFY(searcher.Listen());

    // The peer connects and sends its frame before the descriptors run out; the window has not
    // run its event loop since, so the connection waits in the backlog.
    QLocalSocket client;
    client.connectToServer(searcher.SocketPath());
    QVERIFY(client.waitForConnected());
    client.write(MakeCompanionFrame("TOstraPlover", 5, MakeOstraPayload("/home/me")));
    QVERIFY(client.flush());

    {
        DescriptorsExhausted exhausted(static_cast<int>(client.socketDescriptor()));
        QVERIFY(exhausted.Exhausted());
        const uint64_t before = CompanionAcceptAttempts();
        QTest::qWait(500);
        const uint64_t attempts = CompanionAcceptAttempts() - before;
        // A spinning listener tries thousands of times in this while.
        QVERIFY2(attempts >= 1 && attempts <= 20, qPrintable(QString::number(attempts)));
        QCOMPARE(client.state(), QLocalSocket::ConnectedState);
    }

    // Descriptors are free again: the waiting peer is served.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 10000);
    QCOMPARE(client.readAll(), U32(55));
}

// One process opens a hundred connections, each holding a frame that never completes: the window
// keeps a few of them, within the peer's byte budget, closes the rest, drops the held ones at the
// frame deadline, and then serves the peer again.
void CompanionTest::floodOfOnePeerIsBounded() {
    CompanionEndpoint searcher("TOstraSearcher");
    searcher.OnMessage = [](const CompanionMessage&) { return int32_t{7}; };
    QVERIFY(searcher.Listen());
    const int descriptorsBefore = OpenDescriptors();

    const int count = 100;
    std::vector<FloodConnection> flood =
        OpenFlood(searcher.SocketPath(), count, [] { QCoreApplication::processEvents(); });
    QVERIFY(std::all_of(flood.begin(), flood.end(),
                        [](const FloodConnection& c) { return c.fd >= 0; }));
    const QByteArray bytes = FloodBytes();
    const QDeadlineTimer deadline(60000);
    int mostHeld = 0;
    while (!PumpFlood(flood, bytes) && !deadline.hasExpired()) {
        QTest::qWait(1);
        const CompanionLoad load = searcher.Load();
        mostHeld = std::max(mostHeld, load.connections);
        QVERIFY2(load.bufferedBytes <= kCompanionMaxBufferedPerPeer,
                 qPrintable(QString::number(load.bufferedBytes)));
    }
    QVERIFY(!deadline.hasExpired());
    const CompanionLoad load = searcher.Load();
    QVERIFY2(mostHeld <= kCompanionMaxConnectionsPerPeer, qPrintable(QString::number(mostHeld)));
    QCOMPARE(load.peers, 1);
    // Every connection was seen: refused at once, dropped over the budget, or held.
    QCOMPARE(static_cast<int>(load.refused + load.dropped) + load.connections, count);
    QVERIFY(load.refused >= static_cast<uint64_t>(count - kCompanionMaxConnectionsPerPeer));
    const int closed = static_cast<int>(std::count_if(
        flood.begin(), flood.end(), [](const FloodConnection& c) { return c.closedByWindow; }));
    QVERIFY2(closed >= count - kCompanionMaxConnectionsPerPeer,
             qPrintable(QString::number(closed)));
    // The held ones are idle now: they are dropped, and their descriptors go with them.
    QTRY_COMPARE_WITH_TIMEOUT(searcher.Load().connections, 0, 4 * kCompanionFrameDeadlineMs);
    QCOMPARE(searcher.Load().bufferedBytes, 0);
    CloseFlood(flood);
    QTRY_COMPARE(OpenDescriptors(), descriptorsBefore);

    QLocalSocket client;
    client.connectToServer(searcher.SocketPath());
    QVERIFY(client.waitForConnected());
    client.write(MakeCompanionFrame("TOstraPlover", 1, MakeOstraPayload("x")));
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(client.readAll(), U32(7));
}

// Many processes flooding at once meet the bounds in all: connections and buffered bytes stay
// under their totals, and the window is free again once they are gone.
void CompanionTest::floodOfManyPeersIsBoundedInAll() {
    CompanionEndpoint searcher("TOstraSearcher");
    QVERIFY(searcher.Listen());
    const int peers = 10;
    std::vector<std::unique_ptr<QProcess>> flooders;
    for (int i = 0; i < peers; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(
            QCoreApplication::applicationFilePath(),
            {"--flood", searcher.SocketPath(), QString::number(kCompanionMaxConnectionsPerPeer)});
        QVERIFY(process->waitForStarted());
        flooders.push_back(std::move(process));
    }
    int mostHeld = 0;
    qint64 mostBuffered = 0;
    const auto allDone = [&] {
        const CompanionLoad load = searcher.Load();
        mostHeld = std::max(mostHeld, load.connections);
        mostBuffered = std::max(mostBuffered, load.bufferedBytes);
        for (const auto& process : flooders)
            if (!process->canReadLine()) return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), 60000);
    QVERIFY2(mostHeld <= kCompanionMaxConnections, qPrintable(QString::number(mostHeld)));
    QVERIFY2(mostBuffered <= kCompanionMaxBuffered, qPrintable(QString::number(mostBuffered)));
    const CompanionLoad load = searcher.Load();
    QCOMPARE(static_cast<int>(load.refused + load.dropped) + load.connections,
             peers * kCompanionMaxConnectionsPerPeer);
    QVERIFY(load.refused + load.dropped > 0);
    for (const auto& process : flooders) {
        process->kill();
        process->waitForFinished();
    }
    QTRY_COMPARE(searcher.Load().connections, 0);
    QCOMPARE(searcher.Load().bufferedBytes, 0);
    QCOMPARE(searcher.Load().peers, 0);
}

void CompanionTest::executablePath() {
    const QString ours = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    QCOMPARE(PeerExecutablePath(::getpid()), ours);
    QCOMPARE(PeerExecutablePath(0), QString());
    QCOMPARE(PeerExecutablePath(-1), QString());
    QCOMPARE(PeerExecutablePath(DeadPid()), QString());

    // how a companion's executable is learnt from its window
    ServedChild skiff("TOstraSkiff");
    QVERIFY(skiff.Ready());
    QCOMPARE(WindowProcessId("TOstraSkiff"), skiff.Pid());
    QCOMPARE(PeerExecutablePath(WindowProcessId("TOstraSkiff")), ours);
}

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--serve") == 0) return ServeMain(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--exit") == 0) return 0;
    if (argc >= 4 && std::strcmp(argv[1], "--flood") == 0) return FloodMain(argv);
    QCoreApplication app(argc, argv);
    CompanionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "companion_test.moc"
