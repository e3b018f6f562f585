#include "lantern/page_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace lantern {

namespace {

constexpr char kClassName[] = "TOstraHelpDlg";
constexpr char kMagic[4] = {'K', 'C', 'M', '1'};
constexpr uint32_t kMaxClassBytes = 128;
// A page path is short; a frame declaring more than this is dropped unread.
constexpr uint32_t kMaxPayload = 1u << 20;
// Qt reads no more than this ahead for a connection; a frame is looked at after each piece.
constexpr qint64 kReadPieceBytes = 64 * 1024;

uint32_t U32At(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

enum class Frame { Incomplete, Complete, Malformed };

Frame ParseFrame(const QByteArray& bytes, QByteArray& payload) {
    const qsizetype size = bytes.size();
    if (std::memcmp(bytes.constData(), kMagic, std::min<qsizetype>(size, 4)) != 0)
        return Frame::Malformed;
    if (size < 8) return Frame::Incomplete;
    const uint32_t classLength = U32At(bytes, 4);
    if (classLength > kMaxClassBytes) return Frame::Malformed;
    const qsizetype codeAt = 8 + static_cast<qsizetype>(classLength);
    if (size < codeAt + 8) return Frame::Incomplete;
    const uint32_t payloadLength = U32At(bytes, codeAt + 4);
    if (payloadLength > kMaxPayload) return Frame::Malformed;
    if (size < codeAt + 8 + static_cast<qsizetype>(payloadLength)) return Frame::Incomplete;
    payload = bytes.mid(codeAt + 8, payloadLength);
    return Frame::Complete;
}

bool SameUser(qintptr descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) ==
               0 &&
           length == sizeof peer && peer.uid == ::geteuid();
}

}  // namespace

bool PageFromPayload(const QByteArray& payload, QString& page) {
    if (!payload.startsWith("Ostra")) return false;
    // The page is a path or an address as the sender's file system spells it.
    page = QFile::decodeName(payload.mid(5));
    return true;
}

QString RendezvousFolder() {
    QString folder;
    const QByteArray override = qgetenv("KESTREL_COMPANION_DIR");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!override.isEmpty()) {
        folder = QFileInfo(QFile::decodeName(override)).absoluteFilePath();
    } else if (runtime.startsWith('/') && ::stat(runtime.constData(), &info) == 0 &&
               S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
        folder = QFile::decodeName(runtime) + QStringLiteral("/kestrel-companion");
    } else {
        folder = QStringLiteral("/tmp/kestrel-companion-") + QString::number(::geteuid());
    }
    const QByteArray native = QFile::encodeName(folder);
    // lstat: a link planted in a shared folder must not lead the socket elsewhere.
    if ((::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) ||
        ::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        return {};
    }
    return folder;
}

PageChannel::PageChannel(QObject* parent) : QObject(parent) {}

PageChannel::~PageChannel() {
    if (server_) server_->close();  // removes the socket file
}

bool PageChannel::Listen() {
    const QString folder = RendezvousFolder();
    if (folder.isEmpty()) return false;
    // The name carries the process id, so senders can ask the kernel whether the listener is the
    // process the name says.
    socketPath_ = folder + QLatin1Char('/') + QLatin1String(kClassName) + QLatin1Char('.') +
                  QString::number(::getpid());
    QFile::remove(socketPath_);  // left by an earlier process with our id
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        delete server_;
        server_ = nullptr;
        socketPath_.clear();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &PageChannel::Accept);
    return true;
}

void PageChannel::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Over the count, the connection is closed at once and holds no descriptor.
        if (!SameUser(socket->socketDescriptor()) ||
            static_cast<int>(buffers_.size()) >= kMaxPageConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadPieceBytes);
        buffers_[socket] = QByteArray();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Forget(socket);
            socket->deleteLater();
        });
        connect(socket, &QObject::destroyed, this, [this, socket] { Forget(socket); });
        QTimer::singleShot(kPageFrameDeadlineMs, socket, [this, socket] {
            if (buffers_.count(socket) != 0) socket->abort();
        });
    }
}

void PageChannel::Forget(QLocalSocket* socket) {
    const auto found = buffers_.find(socket);
    if (found == buffers_.end()) return;
    buffered_ -= found->second.size();
    buffers_.erase(found);
}

void PageChannel::Read(QLocalSocket* socket) {
    const auto found = buffers_.find(socket);
    if (found == buffers_.end()) return;
    QByteArray payload;
    Frame frame = ParseFrame(found->second, payload);
    while (frame == Frame::Incomplete) {
        const QByteArray piece = socket->read(kReadPieceBytes);
        if (piece.isEmpty()) return;
        if (buffered_ + piece.size() > kMaxPageBuffered) {
            socket->abort();  // disconnected gives its bytes back
            return;
        }
        found->second.append(piece);
        buffered_ += piece.size();
        frame = ParseFrame(found->second, payload);
    }
    Forget(socket);
    if (frame == Frame::Malformed) {
        socket->abort();
        return;
    }
    // The sender waits for the answer: it goes out before the page loads.
    char answer[4];
    qToLittleEndian<quint32>(1, answer);
    socket->write(answer, 4);
    socket->flush();
    socket->disconnectFromServer();
    QString page;
    if (PageFromPayload(payload, page) && OnPage) OnPage(page);
}

}  // namespace lantern
