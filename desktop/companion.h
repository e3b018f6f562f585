// Companion messages: a window that takes commands from the companion programs listens on a local
// socket named "<class>.<pid>" in a private per-user folder; a sender finds it by class, sends one
// frame (its class, a code, a payload) and waits for the 32-bit answer. An endpoint belongs to the
// thread that created it (the main thread); the free functions may be called from any thread.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLocalSocket;

namespace kestrel {

constexpr int kCompanionMaxClassBytes = 128;
// Payloads are paths: a mebibyte holds thousands of them. A frame declaring more is refused
// from its header and its connection dropped unread.
constexpr uint32_t kCompanionMaxPayload = 1u << 20;

// What peers may hold of an endpoint. A peer is one process; the companions send one frame at a
// time, so these leave a wide margin for them, while a flood of connections or of half-sent
// frames costs the window at most kCompanionMaxConnections descriptors and kCompanionMaxBuffered
// bytes of frames (plus Qt's read buffer of 64 KiB per connection). Connections over a count are
// closed as they are accepted; a connection whose frame would go over a byte budget is dropped.
constexpr int kCompanionMaxConnectionsPerPeer = 8;
constexpr int kCompanionMaxConnections = 64;
constexpr qint64 kCompanionMaxBufferedPerPeer = 2 * qint64{kCompanionMaxPayload} + 4096;
constexpr qint64 kCompanionMaxBuffered = 16 * qint64{kCompanionMaxPayload};
// A connection that has not delivered its whole frame within this long is dropped.
constexpr int kCompanionFrameDeadlineMs = 3000;

// What an endpoint holds for its peers now, and how many connections it refused or dropped.
struct CompanionLoad {
    int connections = 0;
    int peers = 0;
    qint64 bufferedBytes = 0;
    uint64_t refused = 0;
    uint64_t dropped = 0;
};

struct CompanionMessage {
    QString senderClass;  // empty unless the sending process really listens as that class
    uint32_t code = 0;
    QByteArray payload;
    qint64 senderPid = 0;
};

// Where the rendezvous folder belongs: KESTREL_COMPANION_DIR, else $XDG_RUNTIME_DIR/
// kestrel-companion when that is a folder of ours, else /tmp/kestrel-companion-<uid>.
QString CompanionDirectoryLocation();
// The folder, created with mode 0700 when missing; empty when what is there is not a folder of
// ours closed to group and others (then nothing listens and nothing is sent). Listen says why
// on stderr.
QString CompanionDirectory();

class CompanionEndpoint : public QObject {
    Q_OBJECT
  public:
    explicit CompanionEndpoint(const QString& className, QObject* parent = nullptr);
    ~CompanionEndpoint() override;  // closes and removes the socket

    // False when the class name is not usable in a file name, the folder is refused (one line
    // on stderr names it and the reason), or this process already listens as the class. While
    // the process has no descriptor left, accepting rests and is tried again a little later.
    bool Listen();
    void Close();
    bool IsListening() const;
    const QString& ClassName() const;
    QString SocketPath() const;  // empty while not listening
    CompanionLoad Load() const;

    // Runs on the endpoint's thread once a whole frame has arrived; its result is the answer
    // (1 when unset). It may send companion messages itself, but must not delete the endpoint
    // (deleteLater is fine).
    std::function<int32_t(const CompanionMessage&)> OnMessage;

  private:
    friend class CompanionRegistry;
    int32_t Deliver(const CompanionMessage& message);
    void AcceptPending();
    void PauseAccepting();
    void ReadFrom(QLocalSocket* socket);
    // Gives back what the connection holds of its peer's budget and cuts it off.
    void Drop(QLocalSocket* socket);
    // Serves connections that have arrived, without the event loop, while this thread waits for
    // an answer of its own.
    void ServeNow();

    struct Private;
    std::unique_ptr<Private> d_;
};

// The socket path of a live endpoint of the class, or empty. Socket files left by processes that
// no longer exist are removed on the way.
QString FindWindowByClass(const QString& className);
QList<qint64> FindWindowsByClass(const QString& className);
// Process id of the endpoint FindWindowByClass finds, 0 when none.
qint64 WindowProcessId(const QString& className);
// The executable of a running process, empty when it cannot be read.
QString PeerExecutablePath(qint64 pid);

// Sends one message and returns the answer; 0 with *delivered false when no endpoint of the class
// lives, the payload is over kCompanionMaxPayload or no answer came in time. While it waits, the
// calling thread keeps serving its own endpoints, so two programs sending to each other at once
// do not wait out the timeout; an endpoint of the same thread is called directly.
int32_t SendCompanionMessage(const QString& targetClass, const QString& senderClass, uint32_t code,
                             const QByteArray& payload, int timeoutMs = 5000,
                             bool* delivered = nullptr);

// Payloads start with "Ostra": 5 bytes, or 5 UTF-16LE characters in Skiff's binder messages.
QByteArray MakeOstraPayload(const QByteArray& text);
QByteArray MakeOstraPayloadUtf16(const QString& text);
bool SplitOstraPayload(const QByteArray& payload, QByteArray& text);
bool SplitOstraPayloadUtf16(const QByteArray& payload, QString& text);

// The wire format and the receiver's checks, exposed for tests.
// Frame: "KCM1", u32 class length, class (UTF-8), u32 code, u32 payload length, payload; all
// integers little-endian. The class is cut to kCompanionMaxClassBytes on a character boundary.
QByteArray MakeCompanionFrame(const QString& senderClass, uint32_t code, const QByteArray& payload);
enum class CompanionFrame { Incomplete, Complete, Malformed };
// Fills code, payload and the declared senderClass of a complete frame; Malformed as soon as
// the bytes at hand show a wrong magic or a length over its cap.
CompanionFrame ParseCompanionFrame(const QByteArray& bytes, CompanionMessage& message);
// Letters, digits, "_" and "-", 1 to kCompanionMaxClassBytes of them.
bool IsCompanionClassName(const QString& className);
struct PeerCredentials {
    qint64 pid = 0;
    uid_t uid = 0;
};
bool ReadPeerCredentials(qintptr socketDescriptor, PeerCredentials& credentials);
bool PeerIsSameUser(uid_t peerUid);
// How many times the endpoints of this process have called accept: a listener that spins shows.
uint64_t CompanionAcceptAttempts();

}  // namespace kestrel
