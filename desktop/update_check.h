// The update check's transfers and the reading of the update page: fetching the page that lists
// the update archives, finding the archive name in it, and downloading an archive into a folder
// (through a temporary file, so a broken or aborted transfer never leaves a half archive under
// the real name). HTTP through Qt's network access with the system's proxy settings, no cache,
// user agent "ostra". Main thread: the transfers run on its event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTimer;

namespace kestrel {

// The maker's site: the home page and the base of the update page and the archives. The
// environment variable KESTREL_UPDATE_URL names another (a trailing "/" is added when missing).
QString UpdateBaseAddress();
QString UpdateCheckAddress(const QString& base, const QString& folderName, const QString& pageName);
QString UpdateDownloadAddress(const QString& base, const QString& downFolder,
                              const QString& archiveName);

// The first "<updateName>XXXX.zip" in the page ("zip" in any case), or empty. An occurrence not
// followed by four characters and ".zip" is skipped. The four characters become part of a file
// name and an address: an occurrence whose four characters are not plain visible ASCII, or hold
// "/" or "\", is skipped too.
QString FindUpdateArchive(const QByteArray& page, const QByteArray& updateName);
// The four version characters of an archive name found above.
QString ArchiveVersion(const QString& archiveName);

// How long the transfers may take and how much they may bring. A check that is not answered
// within its deadline, or a download that runs past its own or stays silent too long, ends with
// TimedOut; the deadlines are totals, so a server that trickles a byte now and then cannot hold a
// transfer open.
struct UpdateLimits {
    int checkDeadlineMs = 15000;
    int downloadDeadlineMs = 30 * 60 * 1000;
    int downloadStalledMs = 30000;
    // An archive of the program is a few megabytes.
    qint64 maxArchiveBytes = qint64{256} << 20;
};
const UpdateLimits& GetUpdateLimits();
void SetUpdateLimitsForTesting(const UpdateLimits* limits);  // nullptr restores the real ones

// Why a transfer ended without what it was for.
enum class UpdateFailure {
    None,
    NoConnection,  // no route, no name resolution, nobody listening
    TimedOut,      // past the deadline, or silent too long
    HttpError,     // the server answered with an error status
    Proxy,         // the proxy could not be reached or refused
    Insecure,      // the secure connection could not be made
    Broken,        // the connection broke or the answer made no sense
    TooLarge,      // an archive over the cap
    WriteFailed,   // the file could not be written
    Cancelled,     // the person stopped it
};

// Reads the update page. A page is a short list: only its first kMaxUpdatePage bytes are read.
// Runs on the event loop; Finished follows every Start once, at once for a Cancel.
constexpr qint64 kMaxUpdatePage = 1 << 20;
class UpdatePageFetch : public QObject {
    Q_OBJECT
  public:
    explicit UpdatePageFetch(QObject* parent = nullptr);
    ~UpdatePageFetch() override;

    void Start(const QUrl& address);
    void Cancel();
    bool Running() const { return reply_ != nullptr; }
    const QByteArray& Page() const { return page_; }
    int HttpStatus() const { return status_; }

  signals:
    void Finished(kestrel::UpdateFailure failure);

  private:
    void Read();
    void End(UpdateFailure failure);

    std::unique_ptr<QNetworkAccessManager> network_;
    QNetworkReply* reply_ = nullptr;
    QTimer* deadline_ = nullptr;
    QByteArray page_;
    int status_ = 0;
};

class UpdateDownload : public QObject {
    Q_OBJECT
  public:
    enum class Result { Saved, Aborted, ReadError, NotStarted, TooLarge, TimedOut };

    explicit UpdateDownload(QObject* parent = nullptr);
    ~UpdateDownload() override;

    // Starts the transfer into target (replaced only when the transfer completes); false, with
    // nothing written, when the file cannot be created in its folder. The body goes to the
    // temporary file as it comes, through a small buffer; an archive over the cap of
    // GetUpdateLimits() is refused, whether announced or found on the way.
    bool Start(const QUrl& address, const QString& target);
    void Abort();
    bool Running() const;
    // Total bytes the server announced, -1 when it did not say.
    qint64 Total() const { return total_; }
    qint64 Received() const { return received_; }

  signals:
    void Progress(qint64 received, qint64 total);
    // Once per Start that returned true.
    void Finished(kestrel::UpdateDownload::Result result);

  private:
    void ReadAvailable();
    void Stop(Result why);
    void Done();

    std::unique_ptr<QNetworkAccessManager> network_;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<QSaveFile> file_;
    QTimer* deadline_ = nullptr;
    QTimer* stalled_ = nullptr;
    qint64 total_ = -1;
    qint64 received_ = 0;
    qint64 cap_ = 0;
    // Why the transfer was stopped from this side; Saved while nothing stopped it.
    Result stoppedFor_ = Result::Saved;
};

}  // namespace kestrel
