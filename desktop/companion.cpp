#include "desktop/companion.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace kestrel {

namespace {

constexpr char kMagic[4] = {'K', 'C', 'M', '1'};
constexpr char kOstra[] = "Ostra";
constexpr int kOstraChars = 5;
// While a sender waits for its answer it looks at its own endpoints this often.
constexpr int kServeSliceMs = 10;
// A connection is read in pieces of this size, and Qt buffers no more than one piece for it:
// a frame is looked at after each piece, so a header over a cap is refused before its body is
// read.
constexpr qint64 kReadPieceBytes = 64 * 1024;
// With no descriptor left, accept fails while the connection stays pending and the listening
// socket stays readable: accepting rests this long instead of spinning.
constexpr int kAcceptRetryMs = 200;

uint32_t ReadU32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

void AppendU32(QByteArray& bytes, uint32_t value) {
    char le[4];
    qToLittleEndian<quint32>(value, le);
    bytes.append(le, 4);
}

// The class name as it travels: UTF-8, cut on a character boundary.
QByteArray ClassBytes(const QString& className) {
    QByteArray bytes = className.toUtf8();
    if (bytes.size() > kCompanionMaxClassBytes) {
        qsizetype cut = kCompanionMaxClassBytes;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.truncate(cut);
    }
    return bytes;
}

QString EndpointPath(const QString& directory, const QString& className, qint64 pid) {
    return directory + QLatin1Char('/') + className + QLatin1Char('.') + QString::number(pid);
}

// The pid of a socket file named "<className>.<pid>", 0 when the name is not of that form.
qint64 PidFromFileName(const QString& fileName, const QString& className) {
    if (!fileName.startsWith(className + QLatin1Char('.'))) return 0;
    const QString digits = fileName.mid(className.size() + 1);
    if (digits.isEmpty() || digits.size() > 18) return 0;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    return digits.toLongLong();
}

qint64 PidFromSocketPath(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return 0;
    return PidFromFileName(fileName, fileName.left(dot));
}

bool ProcessExists(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

enum class Listener { Absent, Live, Busy };

// Connects to the socket without blocking and asks the kernel who listens on it; this neither
// waits for the listener nor needs its event loop.
Listener ProbeListener(const QString& path, PeerCredentials& listener) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return Listener::Absent;
    std::memcpy(address.sun_path, native.constData(), native.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Listener::Absent;
    Listener result = Listener::Absent;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        if (ReadPeerCredentials(fd, listener) && PeerIsSameUser(listener.uid))
            result = Listener::Live;
    } else if (errno == EAGAIN || errno == EINPROGRESS) {
        result = Listener::Busy;  // the backlog is full: someone listens, we cannot tell who
    }
    ::close(fd);
    return result;
}

}  // namespace

// The listening endpoints of this process by socket path, with the thread each belongs to, so
// that a sender can tell "my own endpoint on my own thread" without touching other threads'
// objects.
class CompanionRegistry {
  public:
    struct Entry {
        CompanionEndpoint* endpoint;
        QThread* thread;
    };

    static CompanionRegistry& Instance() {
        static CompanionRegistry registry;
        return registry;
    }

    std::mutex mutex;
    std::map<QString, Entry> endpoints;

    bool Contains(const QString& path) {
        const std::lock_guard lock(mutex);
        return endpoints.count(path) != 0;
    }

    // The endpoint at the path when it belongs to the calling thread.
    CompanionEndpoint* OwnEndpoint(const QString& path) {
        const std::lock_guard lock(mutex);
        const auto found = endpoints.find(path);
        if (found == endpoints.end() || found->second.thread != QThread::currentThread())
            return nullptr;
        return found->second.endpoint;
    }

    QList<QPointer<CompanionEndpoint>> OwnEndpoints() {
        QList<QPointer<CompanionEndpoint>> own;
        const std::lock_guard lock(mutex);
        for (const auto& [path, entry] : endpoints)
            if (entry.thread == QThread::currentThread()) own.append(entry.endpoint);
        return own;
    }

    static void ServeOwnEndpoints() {
        for (const QPointer<CompanionEndpoint>& endpoint : Instance().OwnEndpoints())
            if (endpoint) endpoint->ServeNow();
    }

    static int32_t Deliver(CompanionEndpoint* endpoint, const CompanionMessage& message) {
        return endpoint->Deliver(message);
    }
};

namespace {

// The declared class is believed only when the sending process itself listens as that class in
// our folder: a program cannot pose as Plover without being reachable as Plover.
QString VerifiedSenderClass(const QString& declared, qint64 peerPid, const QString& directory) {
    if (!IsCompanionClassName(declared) || peerPid <= 0 || directory.isEmpty()) return {};
    const QString path = EndpointPath(directory, declared, peerPid);
    if (peerPid == ::getpid())
        return CompanionRegistry::Instance().Contains(path) ? declared : QString();
    PeerCredentials listener;
    if (ProbeListener(path, listener) == Listener::Live && listener.pid == peerPid) return declared;
    return {};
}

QStringList LiveEndpointPaths(const QString& className, bool firstOnly) {
    QStringList live;
    if (!IsCompanionClassName(className)) return live;
    const QString directory = CompanionDirectory();
    if (directory.isEmpty()) return live;
    const QStringList names =
        QDir(directory).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    const qint64 ownPid = ::getpid();
    for (const QString& name : names) {
        const qint64 pid = PidFromFileName(name, className);
        if (pid <= 0) continue;
        const QString path = directory + QLatin1Char('/') + name;
        bool isLive = false;
        if (pid == ownPid) {
            isLive = CompanionRegistry::Instance().Contains(path);
        } else {
            PeerCredentials listener;
            switch (ProbeListener(path, listener)) {
                case Listener::Live:
                    isLive = listener.pid == pid;
                    break;
                case Listener::Busy:
                    isLive = true;
                    break;
                case Listener::Absent:
                    if (!ProcessExists(pid)) QFile::remove(path);
                    break;
            }
        }
        if (!isLive) continue;
        live.append(path);
        if (firstOnly) break;
    }
    return live;
}

}  // namespace

// ---- folder

QString CompanionDirectoryLocation() {
    const QByteArray override = qgetenv("KESTREL_COMPANION_DIR");
    if (!override.isEmpty()) return QFileInfo(QFile::decodeName(override)).absoluteFilePath();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &info) == 0 &&
        S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
        return QDir::cleanPath(QFile::decodeName(runtime)) + QStringLiteral("/kestrel-companion");
    }
    return QStringLiteral("/tmp/kestrel-companion-") + QString::number(::geteuid());
}

namespace {

struct DirectoryCheck {
    enum Problem { None, CannotCreate, NotAFolder, OtherOwner, OpenToOthers };
    QString location;
    Problem problem = None;
    int error = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};

DirectoryCheck CheckDirectory() {
    DirectoryCheck check;
    check.location = CompanionDirectoryLocation();
    const QByteArray native = QFile::encodeName(check.location);
    // lstat: a symbolic link planted in a shared folder must not lead us elsewhere.
    struct stat info {};
    if ((::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) ||
        ::lstat(native.constData(), &info) != 0) {
        check.problem = DirectoryCheck::CannotCreate;
        check.error = errno;
    } else if (!S_ISDIR(info.st_mode)) {
        check.problem = DirectoryCheck::NotAFolder;
    } else if (info.st_uid != ::geteuid()) {
        check.problem = DirectoryCheck::OtherOwner;
        check.owner = info.st_uid;
    } else if ((info.st_mode & 077) != 0) {
        check.problem = DirectoryCheck::OpenToOthers;
        check.mode = info.st_mode & 07777;
    }
    return check;
}

// Without this line a user only sees that the companions never reach the window.
void ReportRefusedDirectory(const DirectoryCheck& check) {
    QString reason;
    switch (check.problem) {
        case DirectoryCheck::None:
            return;
        case DirectoryCheck::CannotCreate: {
            char text[256] = "";
            reason = QStringLiteral("作成できません (%1)")
                         .arg(QString::fromLocal8Bit(strerror_r(check.error, text, sizeof text)));
            break;
        }
        case DirectoryCheck::NotAFolder:
            reason = QStringLiteral("フォルダではありません (ファイルかシンボリックリンクです)");
            break;
        case DirectoryCheck::OtherOwner:
            reason = QStringLiteral("別のユーザー (uid %1) のものです").arg(check.owner);
            break;
        case DirectoryCheck::OpenToOthers:
            reason = QStringLiteral("グループや他のユーザーにも開かれています (モード %1)")
                         .arg(check.mode, 4, 8, QLatin1Char('0'));
            break;
    }
    const QString line =
        QStringLiteral(
            "連携用フォルダ「%1」を使えません: %2。ほかのプログラムからのメッセージは"
            "届きません。\n")
            .arg(check.location, reason);
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

QString CompanionDirectory() {
    const DirectoryCheck check = CheckDirectory();
    return check.problem == DirectoryCheck::None ? check.location : QString();
}

// ---- wire format and checks

QByteArray MakeCompanionFrame(const QString& senderClass, uint32_t code,
                              const QByteArray& payload) {
    const QByteArray classBytes = ClassBytes(senderClass);
    QByteArray frame;
    frame.reserve(16 + classBytes.size() + payload.size());
    frame.append(kMagic, 4);
    AppendU32(frame, static_cast<uint32_t>(classBytes.size()));
    frame.append(classBytes);
    AppendU32(frame, code);
    AppendU32(frame, static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

CompanionFrame ParseCompanionFrame(const QByteArray& bytes, CompanionMessage& message) {
    const qsizetype size = bytes.size();
    if (std::memcmp(bytes.constData(), kMagic, std::min<qsizetype>(size, 4)) != 0)
        return CompanionFrame::Malformed;
    if (size < 8) return CompanionFrame::Incomplete;
    const uint32_t classLength = ReadU32(bytes, 4);
    if (classLength > kCompanionMaxClassBytes) return CompanionFrame::Malformed;
    const qsizetype codeAt = 8 + static_cast<qsizetype>(classLength);
    if (size < codeAt + 8) return CompanionFrame::Incomplete;
    const uint32_t payloadLength = ReadU32(bytes, codeAt + 4);
    if (payloadLength > kCompanionMaxPayload) return CompanionFrame::Malformed;
    const qsizetype payloadAt = codeAt + 8;
    if (size < payloadAt + static_cast<qsizetype>(payloadLength)) return CompanionFrame::Incomplete;
    message.senderClass = QString::fromUtf8(bytes.constData() + 8, classLength);
    message.code = ReadU32(bytes, codeAt);
    message.payload = bytes.mid(payloadAt, payloadLength);
    return CompanionFrame::Complete;
}

bool IsCompanionClassName(const QString& className) {
    if (className.isEmpty() || className.size() > kCompanionMaxClassBytes) return false;
    for (QChar c : className) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                             (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!allowed) return false;
    }
    return true;
}

bool ReadPeerCredentials(qintptr socketDescriptor, PeerCredentials& credentials) {
    if (socketDescriptor < 0) return false;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) !=
            0 ||
        length != sizeof peer || peer.pid <= 0) {
        return false;
    }
    credentials.pid = peer.pid;
    credentials.uid = peer.uid;
    return true;
}

// The kernel reports the peer's effective uid, the one that owns our folder and sockets.
bool PeerIsSameUser(uid_t peerUid) {
    return peerUid == ::geteuid();
}

// ---- endpoint

namespace {
std::atomic<uint64_t> acceptAttempts{0};
}  // namespace

uint64_t CompanionAcceptAttempts() {
    return acceptAttempts.load();
}

struct CompanionEndpoint::Private {
    struct Connection {
        QByteArray buffer;
        PeerCredentials peer;
        bool framed = false;  // a whole frame arrived (or a bad one): read nothing more
    };

    QString className;
    QString directory;
    QString socketPath;
    QLocalServer* server = nullptr;  // names the socket and removes it; accepts nothing itself
    QSocketNotifier* notifier = nullptr;
    QTimer* acceptRetry = nullptr;  // runs while accepting rests
    std::map<QLocalSocket*, Connection> connections;
    struct PeerUse {
        int connections = 0;
        qint64 bytes = 0;
    };
    std::map<qint64, PeerUse> peers;  // by process id
    qint64 buffered = 0;
    uint64_t refused = 0;
    uint64_t dropped = 0;

    // Takes the connection's bytes out of the budgets.
    void ReleaseBuffer(Connection& connection) {
        PeerUse& use = peers[connection.peer.pid];
        use.bytes -= connection.buffer.size();
        buffered -= connection.buffer.size();
        connection.buffer = QByteArray();
    }
    void Forget(QLocalSocket* socket) {
        const auto found = connections.find(socket);
        if (found == connections.end()) return;
        ReleaseBuffer(found->second);
        const qint64 pid = found->second.peer.pid;
        if (--peers[pid].connections <= 0) peers.erase(pid);
        connections.erase(found);
    }
};

CompanionEndpoint::CompanionEndpoint(const QString& className, QObject* parent)
    : QObject(parent), d_(std::make_unique<Private>()) {
    d_->className = className;
    d_->acceptRetry = new QTimer(this);
    d_->acceptRetry->setSingleShot(true);
    d_->acceptRetry->setInterval(kAcceptRetryMs);
    connect(d_->acceptRetry, &QTimer::timeout, this, [this] {
        if (!d_->notifier) return;
        d_->notifier->setEnabled(true);
        AcceptPending();
    });
}

CompanionEndpoint::~CompanionEndpoint() {
    Close();
}

bool CompanionEndpoint::Listen() {
    Close();
    if (!IsCompanionClassName(d_->className)) return false;
    const DirectoryCheck check = CheckDirectory();
    if (check.problem != DirectoryCheck::None) {
        ReportRefusedDirectory(check);
        return false;
    }
    const QString directory = check.location;
    const QString path = EndpointPath(directory, d_->className, ::getpid());

    CompanionRegistry& registry = CompanionRegistry::Instance();
    const std::lock_guard lock(registry.mutex);
    if (registry.endpoints.count(path) != 0) return false;
    // The pid in the name is ours, so a socket already there was left by a dead process that
    // had the same pid.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We accept connections ourselves: QLocalServer gives up listening when its accept finds
    // nothing, which happens once ServeNow has taken a connection its notifier already saw.
    // With no room for pending connections it leaves its notifier off.
    server->setMaxPendingConnections(0);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    const int fd = static_cast<int>(server->socketDescriptor());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    d_->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(d_->notifier, &QSocketNotifier::activated, this, [this] { AcceptPending(); });
    d_->server = server;
    d_->directory = directory;
    d_->socketPath = path;
    registry.endpoints[path] = {this, QThread::currentThread()};
    return true;
}

void CompanionEndpoint::Close() {
    if (!d_->server) return;
    {
        CompanionRegistry& registry = CompanionRegistry::Instance();
        const std::lock_guard lock(registry.mutex);
        registry.endpoints.erase(d_->socketPath);
    }
    // Close may run inside a handler called from one of these sockets' signals: nothing is
    // deleted at once.
    for (auto& [socket, connection] : d_->connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    d_->connections.clear();
    d_->peers.clear();
    d_->buffered = 0;
    d_->acceptRetry->stop();
    d_->notifier->setEnabled(false);
    d_->notifier->deleteLater();
    d_->notifier = nullptr;
    d_->server->disconnect(this);
    d_->server->close();  // removes the socket file
    d_->server->deleteLater();
    d_->server = nullptr;
    d_->socketPath.clear();
}

bool CompanionEndpoint::IsListening() const {
    return d_->server != nullptr;
}

const QString& CompanionEndpoint::ClassName() const {
    return d_->className;
}

QString CompanionEndpoint::SocketPath() const {
    return d_->socketPath;
}

CompanionLoad CompanionEndpoint::Load() const {
    CompanionLoad load;
    load.connections = static_cast<int>(d_->connections.size());
    load.peers = static_cast<int>(d_->peers.size());
    load.bufferedBytes = d_->buffered;
    load.refused = d_->refused;
    load.dropped = d_->dropped;
    return load;
}

int32_t CompanionEndpoint::Deliver(const CompanionMessage& message) {
    if (!OnMessage) return 1;
    // A copy: the handler may replace OnMessage while it runs.
    const auto handler = OnMessage;
    return handler(message);
}

void CompanionEndpoint::AcceptPending() {
    // While resting, ServeNow must not try either.
    if (d_->acceptRetry->isActive()) return;
    // The bound keeps a flood of connections from holding the thread here; the notifier fires
    // again for the rest.
    for (int round = 0; round < 16 && d_->server; ++round) {
        acceptAttempts.fetch_add(1);
        const int fd = ::accept4(static_cast<int>(d_->server->socketDescriptor()), nullptr, nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                PauseAccepting();
            return;  // nothing waiting, or nothing can be taken now
        }
        PeerCredentials peer;
        if (!ReadPeerCredentials(fd, peer) || !PeerIsSameUser(peer.uid)) {
            ::close(fd);
            continue;
        }
        // Over a count, the connection is closed at once: the peer sees its end, and no
        // descriptor is held for it.
        const auto use = d_->peers.find(peer.pid);
        if (static_cast<int>(d_->connections.size()) >= kCompanionMaxConnections ||
            (use != d_->peers.end() &&
             use->second.connections >= kCompanionMaxConnectionsPerPeer)) {
            ::close(fd);
            ++d_->refused;
            continue;
        }
        auto* socket = new QLocalSocket(d_->server);
        if (!socket->setSocketDescriptor(fd)) {
            delete socket;
            ::close(fd);
            continue;
        }
        socket->setReadBufferSize(kReadPieceBytes);
        d_->connections[socket] = {{}, peer, false};
        ++d_->peers[peer.pid].connections;
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            d_->Forget(socket);
            socket->deleteLater();
        });
        connect(socket, &QObject::destroyed, this, [this, socket] { d_->Forget(socket); });
        QTimer::singleShot(kCompanionFrameDeadlineMs, socket, [this, socket] {
            const auto found = d_->connections.find(socket);
            if (found != d_->connections.end() && !found->second.framed) Drop(socket);
        });
    }
}

void CompanionEndpoint::PauseAccepting() {
    d_->notifier->setEnabled(false);
    d_->acceptRetry->start();
}

void CompanionEndpoint::Drop(QLocalSocket* socket) {
    const auto found = d_->connections.find(socket);
    if (found == d_->connections.end()) return;
    d_->ReleaseBuffer(found->second);
    found->second.framed = true;
    ++d_->dropped;
    socket->abort();  // disconnected follows, and with it the rest of the bookkeeping
}

void CompanionEndpoint::ReadFrom(QLocalSocket* socket) {
    auto found = d_->connections.find(socket);
    if (found == d_->connections.end() || found->second.framed) return;
    Private::Connection& connection = found->second;

    CompanionMessage message;
    CompanionFrame frame = ParseCompanionFrame(connection.buffer, message);
    while (frame == CompanionFrame::Incomplete) {
        const QByteArray piece = socket->read(kReadPieceBytes);
        if (piece.isEmpty()) return;
        Private::PeerUse& use = d_->peers[connection.peer.pid];
        if (use.bytes + piece.size() > kCompanionMaxBufferedPerPeer ||
            d_->buffered + piece.size() > kCompanionMaxBuffered) {
            Drop(socket);
            return;
        }
        connection.buffer.append(piece);
        use.bytes += piece.size();
        d_->buffered += piece.size();
        frame = ParseCompanionFrame(connection.buffer, message);
    }
    connection.framed = true;
    d_->ReleaseBuffer(connection);
    if (frame == CompanionFrame::Malformed) {
        socket->abort();
        return;
    }
    message.senderPid = connection.peer.pid;
    message.senderClass =
        VerifiedSenderClass(message.senderClass, message.senderPid, d_->directory);

    // The handler may send messages of its own and so serve other connections in between, or
    // close this endpoint: look everything up again afterwards.
    QPointer<CompanionEndpoint> self(this);
    QPointer<QLocalSocket> guard(socket);
    const int32_t answer = Deliver(message);
    if (!self || !guard || d_->connections.count(socket) == 0 ||
        socket->state() != QLocalSocket::ConnectedState) {
        return;
    }
    QByteArray bytes;
    AppendU32(bytes, static_cast<uint32_t>(answer));
    socket->write(bytes);
    socket->flush();
    socket->disconnectFromServer();  // waits for the answer to be written
}

void CompanionEndpoint::ServeNow() {
    QPointer<CompanionEndpoint> self(this);
    AcceptPending();
    std::vector<QPointer<QLocalSocket>> sockets;
    for (const auto& [socket, connection] : d_->connections)
        if (!connection.framed) sockets.emplace_back(socket);
    for (const QPointer<QLocalSocket>& socket : sockets) {
        if (!self) return;
        if (!socket || socket->state() != QLocalSocket::ConnectedState) continue;
        const auto found = d_->connections.find(socket.data());
        if (found == d_->connections.end() || found->second.framed) continue;
        // Emits readyRead, which runs ReadFrom, when bytes came in.
        socket->waitForReadyRead(0);
    }
}

// ---- finding and sending

QString FindWindowByClass(const QString& className) {
    const QStringList live = LiveEndpointPaths(className, /*firstOnly=*/true);
    return live.isEmpty() ? QString() : live.front();
}

QList<qint64> FindWindowsByClass(const QString& className) {
    QList<qint64> pids;
    for (const QString& path : LiveEndpointPaths(className, /*firstOnly=*/false))
        pids.append(PidFromSocketPath(path));
    return pids;
}

qint64 WindowProcessId(const QString& className) {
    const QString path = FindWindowByClass(className);
    return path.isEmpty() ? 0 : PidFromSocketPath(path);
}

QString PeerExecutablePath(qint64 pid) {
    if (pid <= 0) return {};
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {};
    QByteArray path(target.data(), length);
    // A program replaced on disk while it runs: the name still tells where it is installed.
    static const QByteArray deleted = " (deleted)";
    if (path.endsWith(deleted)) path.chop(deleted.size());
    return QFile::decodeName(path);
}

int32_t SendCompanionMessage(const QString& targetClass, const QString& senderClass, uint32_t code,
                             const QByteArray& payload, int timeoutMs, bool* delivered) {
    if (delivered) *delivered = false;
    if (static_cast<quint64>(payload.size()) > kCompanionMaxPayload) return 0;
    const QString path = FindWindowByClass(targetClass);
    if (path.isEmpty()) return 0;

    // A window of our own thread cannot answer through its socket while we block here.
    if (CompanionEndpoint* own = CompanionRegistry::Instance().OwnEndpoint(path)) {
        CompanionMessage message;
        message.senderPid = ::getpid();
        message.senderClass = VerifiedSenderClass(QString::fromUtf8(ClassBytes(senderClass)),
                                                  message.senderPid, QFileInfo(path).path());
        message.code = code;
        message.payload = payload;
        const int32_t answer = CompanionRegistry::Deliver(own, message);
        if (delivered) *delivered = true;
        return answer;
    }

    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                : QDeadlineTimer(timeoutMs));
    const bool serve = !CompanionRegistry::Instance().OwnEndpoints().isEmpty();
    const auto slice = [&]() -> int {
        if (deadline.isForever()) return serve ? kServeSliceMs : -1;
        const qint64 remaining = std::max<qint64>(deadline.remainingTime(), 0);
        return static_cast<int>(serve ? std::min<qint64>(remaining, kServeSliceMs) : remaining);
    };
    const auto connectedInTime = [&](const QLocalSocket& socket) {
        return socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired();
    };

    QLocalSocket socket;
    socket.connectToServer(path);
    while (socket.state() != QLocalSocket::ConnectedState) {
        if (socket.state() == QLocalSocket::UnconnectedState || deadline.hasExpired()) return 0;
        socket.waitForConnected(slice());
        if (serve) CompanionRegistry::ServeOwnEndpoints();
    }
    socket.write(MakeCompanionFrame(senderClass, code, payload));
    while (socket.bytesToWrite() > 0) {
        if (!connectedInTime(socket)) return 0;
        socket.waitForBytesWritten(slice());
        if (serve) CompanionRegistry::ServeOwnEndpoints();
    }
    while (socket.bytesAvailable() < 4) {
        if (!connectedInTime(socket)) return 0;
        socket.waitForReadyRead(slice());
        if (serve) CompanionRegistry::ServeOwnEndpoints();
    }
    const QByteArray answer = socket.read(4);
    socket.abort();
    if (delivered) *delivered = true;
    return static_cast<int32_t>(ReadU32(answer, 0));
}

// ---- payloads

QByteArray MakeOstraPayload(const QByteArray& text) {
    return QByteArray(kOstra) + text;
}

QByteArray MakeOstraPayloadUtf16(const QString& text) {
    const QString whole = QLatin1String(kOstra) + text;
    QByteArray bytes(whole.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < whole.size(); ++i)
        qToLittleEndian<quint16>(whole[i].unicode(), bytes.data() + 2 * i);
    return bytes;
}

bool SplitOstraPayload(const QByteArray& payload, QByteArray& text) {
    if (!payload.startsWith(kOstra)) return false;
    text = payload.mid(kOstraChars);
    return true;
}

bool SplitOstraPayloadUtf16(const QByteArray& payload, QString& text) {
    const qsizetype units = payload.size() / 2;  // a trailing odd byte is no character
    if (units < kOstraChars) return false;
    const auto unitAt = [&](qsizetype i) {
        return static_cast<char16_t>(qFromLittleEndian<quint16>(payload.constData() + 2 * i));
    };
    for (int i = 0; i < kOstraChars; ++i)
        if (unitAt(i) != static_cast<char16_t>(kOstra[i])) return false;
    text.resize(units - kOstraChars);
    for (qsizetype i = kOstraChars; i < units; ++i) text[i - kOstraChars] = QChar(unitAt(i));
    return true;
}

}  // namespace kestrel
