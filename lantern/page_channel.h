// Lantern's end of the companion message: it listens as the window class "TOstraHelpDlg" in the
// per-user rendezvous folder the companion programs share, takes one frame per connection and
// answers 1, always. A payload that starts with "Ostra" carries a page; anything else is
// answered and ignored. Lantern links nothing of Kestrel, so the frame is read here again: "KCM1",
// u32 class length, class, u32 code, u32 payload length, payload (little-endian). Main thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QLocalServer;
class QLocalSocket;

namespace lantern {

// The page in a payload ("Ostra" + the page, in the system's 8-bit encoding); false without the
// prefix.
bool PageFromPayload(const QByteArray& payload, QString& page);

// What senders may hold of the channel: Lantern is handed one page at a time, so a flood of
// connections or of half-sent frames gets a few descriptors and a few mebibytes, no more.
constexpr int kMaxPageConnections = 16;
constexpr qint64 kMaxPageBuffered = 4 << 20;
// A connection that has not delivered its whole frame within this long is dropped.
constexpr int kPageFrameDeadlineMs = 3000;

class PageChannel : public QObject {
    Q_OBJECT
  public:
    explicit PageChannel(QObject* parent = nullptr);
    ~PageChannel() override;

    // False when the rendezvous folder is not a private folder of this user, or another socket
    // of ours is in the way; Lantern then still shows its page, it just cannot be handed another.
    bool Listen();
    QString SocketPath() const { return socketPath_; }
    int Connections() const { return static_cast<int>(buffers_.size()); }
    qint64 Buffered() const { return buffered_; }

    std::function<void(const QString& page)> OnPage;

  private:
    void Accept();
    void Read(QLocalSocket* socket);
    void Forget(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    QString socketPath_;
    std::map<QLocalSocket*, QByteArray> buffers_;
    qint64 buffered_ = 0;
};

// Where the companions meet: KESTREL_COMPANION_DIR, else $XDG_RUNTIME_DIR/kestrel-companion when
// that runtime folder is ours, else /tmp/kestrel-companion-<uid>. Created with mode 0700; empty
// when what is there is not our own closed folder.
QString RendezvousFolder();

}  // namespace lantern
