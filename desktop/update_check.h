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

// Reads the page; false when it cannot be reached or the server answers with an error. A page is
// a short list: only its first kMaxUpdatePage bytes are read.
constexpr qint64 kMaxUpdatePage = 1 << 20;
bool FetchUpdatePage(const QUrl& address, QByteArray& page);

class UpdateDownload : public QObject {
    Q_OBJECT
  public:
    enum class Result { Saved, Aborted, ReadError, NotStarted };

    explicit UpdateDownload(QObject* parent = nullptr);
    ~UpdateDownload() override;

    // Starts the transfer into target (replaced only when the transfer completes); false, with
    // nothing written, when the file cannot be created in its folder.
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
    void Done();

    std::unique_ptr<QNetworkAccessManager> network_;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<QSaveFile> file_;
    qint64 total_ = -1;
    qint64 received_ = 0;
    bool aborted_ = false;
    bool writeFailed_ = false;
};

}  // namespace kestrel
