/*
 * Fetches the update page into memory, picks an archive name out of its bytes and streams an
 * archive into a file. The page fetch and the download are built alike: Start issues a GET and
 * arms timers, Qt's signals drive the reading, and one ending routine stops the timers, drops the
 * reply and emits Finished. A non-null reply_ means a transfer is running. QNetworkReply::abort
 * emits finished before it returns, so handlers can run inside the call that stops a transfer, and
 * much of the order here depends on that.
 */
#include "desktop/update_check.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace kestrel {

namespace {

// The maker's site. Its address is fixed in the program, as the home page link shows it.
constexpr char kBuiltInBase[] = "http://www.ostra.example/";
constexpr char kUserAgent[] = "ostra";
// Qt buffers no more than this of a download: the body is written out as it comes.
constexpr qint64 kDownloadBufferBytes = 256 * 1024;

std::unique_ptr<QNetworkAccessManager> MakeNetwork() {
    // This setting is application-wide, not tied to the manager made below.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setCache(nullptr);
    return network;
}

// Every request goes to the server: the page lists what is there now.
QNetworkRequest MakeRequest(const QUrl& address) {
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

// What went wrong with a reply that ended on its own.
UpdateFailure FailureOf(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the Qt error, because Qt reports these statuses as errors too: a 404 would
    // otherwise reach the default case and come out as Broken instead of HttpError.
    if (status >= 400) return UpdateFailure::HttpError;
    switch (reply->error()) {
        case QNetworkReply::NoError:
            // Anything but a plain answer (a redirection loop, an odd status) is no page.
            return status == 0 || (status >= 200 && status < 300) ? UpdateFailure::None
                                                                  : UpdateFailure::Broken;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return UpdateFailure::NoConnection;
        case QNetworkReply::TimeoutError:
            return UpdateFailure::TimedOut;
        case QNetworkReply::OperationCanceledError:
            return UpdateFailure::Cancelled;
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::InsecureRedirectError:
            return UpdateFailure::Insecure;
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
            return UpdateFailure::Proxy;
        default:
            return UpdateFailure::Broken;
    }
}

// Returned unstarted and owned by parent. Calling start() on a running QTimer restarts its
// interval, which the download's stall timer relies on.
QTimer* SingleShot(QObject* parent, int ms) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

bool PlainVersionCharacter(char c) {
    // Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are not
    // below 0x7F). The blank, 0x20, fails too.
    return c > 0x20 && c < 0x7F && c != '/' && c != '\\';
}

const UpdateLimits kRealLimits;
const UpdateLimits* gLimits = &kRealLimits;

}  // namespace

const UpdateLimits& GetUpdateLimits() {
    return *gLimits;
}

void SetUpdateLimitsForTesting(const UpdateLimits* limits) {
    // Only the pointer is kept, so the caller's limits must outlive their use here.
    gLimits = limits ? limits : &kRealLimits;
}

QString UpdateBaseAddress() {
    QString base = qEnvironmentVariable("KESTREL_UPDATE_URL");
    // A variable that is set but empty counts as unset.
    if (base.isEmpty()) base = QString::fromLatin1(kBuiltInBase);
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base;
}

QString UpdateCheckAddress(const QString& base, const QString& folderName,
                           const QString& pageName) {
    // A folder name of one blank means the page sits at the base itself.
    const QString folder =
        folderName == QStringLiteral(" ") ? QString() : folderName.trimmed() + QLatin1Char('/');
    // With folder "upd" and page "list.htm" this gives base + "upd/list.htm"; with folder " " it
    // gives base + "list.htm". The base must already end in "/".
    return base + folder + pageName;
}

QString UpdateDownloadAddress(const QString& base, const QString& downFolder,
                              const QString& archiveName) {
    return base + downFolder + QLatin1Char('/') + archiveName;
}

QString FindUpdateArchive(const QByteArray& page, const QByteArray& updateName) {
    // An empty name would match at every position without moving the search forward, so the loop
    // below might never end.
    if (updateName.isEmpty()) return {};
    const qsizetype nameLength = updateName.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = page.indexOf(updateName, from);
        if (at < 0) return {};
        const qsizetype version = at + nameLength;
        // The next search starts after the name, as the page's earlier text is dropped.
        from = version;
        // Guarantees that the four version characters and the four of ".zip" lie inside the page,
        // so page[i] below stays in range.
        if (page.size() < version + 8) continue;
        if (page.mid(version + 4, 4).toLower() != ".zip") continue;
        bool plain = true;
        for (qsizetype i = version; i < version + 4; ++i)
            plain = plain && PlainVersionCharacter(page[i]);
        if (!plain) continue;
        // For "ostra" in "ostra.htm ostra0412.zip", the match at 0 fails because bytes 9 to 12 are
        // " ost"; the match at 10 has ".zip" at 19, and 5 + 8 = 13 bytes from 10 give
        // "ostra0412.zip".
        return QString::fromLatin1(page.mid(at, nameLength + 8));
    }
}

QString ArchiveVersion(const QString& archiveName) {
    // Counted from the end, so the update name need not be known: "ostra0412.zip" has 13
    // characters, and four from position 5 give "0412".
    return archiveName.size() < 8 ? QString() : archiveName.mid(archiveName.size() - 8, 4);
}

// ---- the page

UpdatePageFetch::UpdatePageFetch(QObject* parent) : QObject(parent) {}

UpdatePageFetch::~UpdatePageFetch() {
    if (reply_) {
        // Disconnected first: abort would otherwise call back into an object that is being
        // destroyed.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

void UpdatePageFetch::Start(const QUrl& address) {
    if (Running()) return;
    page_.clear();
    status_ = 0;
    if (!address.isValid()) {
        // Said on the event loop, as every other ending.
        QTimer::singleShot(0, this, [this] { emit Finished(UpdateFailure::NoConnection); });
        return;
    }
    if (!network_) network_ = MakeNetwork();
    reply_ = network_->get(MakeRequest(address));
    connect(reply_, &QNetworkReply::readyRead, this, &UpdatePageFetch::Read);
    connect(reply_, &QNetworkReply::finished, this, [this] {
        // Takes the bytes still buffered. If they fill the page, Read ends the fetch itself and
        // clears reply_, and the End below then does nothing.
        Read();
        End(reply_ ? FailureOf(reply_) : UpdateFailure::None);
    });
    delete deadline_;
    deadline_ = SingleShot(this, GetUpdateLimits().checkDeadlineMs);
    connect(deadline_, &QTimer::timeout, this, [this] { End(UpdateFailure::TimedOut); });
    deadline_->start();
}

void UpdatePageFetch::Cancel() {
    if (Running()) End(UpdateFailure::Cancelled);
}

void UpdatePageFetch::Read() {
    if (!reply_) return;
    // The read is limited to the room left, so page_ never grows past kMaxUpdatePage.
    page_.append(reply_->read(kMaxUpdatePage - page_.size()));
    // The rest of a long page is not wanted: what was read is the page.
    if (page_.size() >= kMaxUpdatePage) End(UpdateFailure::None);
}

void UpdatePageFetch::End(UpdateFailure failure) {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    // Cleared before anything else can call back: reply_ is the guard that lets a fetch end only
    // once, and Running() is already false when Finished is emitted.
    reply_ = nullptr;
    status_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    deadline_->stop();
    reply->disconnect(this);
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
    // A failed fetch leaves no partial page behind, while one that stopped at the size cap ends
    // with None and keeps its bytes.
    if (failure != UpdateFailure::None) page_.clear();
    emit Finished(failure);
}

// ---- the download

UpdateDownload::UpdateDownload(QObject* parent) : QObject(parent) {}

UpdateDownload::~UpdateDownload() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

bool UpdateDownload::Start(const QUrl& address, const QString& target) {
    if (Running()) return false;
    file_ = std::make_unique<QSaveFile>(target);
    // Opening creates the temporary file, so a folder that cannot be written is found out before
    // any request is made.
    if (!file_->open(QIODevice::WriteOnly)) {
        file_.reset();
        return false;
    }
    const UpdateLimits& limits = GetUpdateLimits();
    total_ = -1;
    received_ = 0;
    cap_ = limits.maxArchiveBytes;
    stoppedFor_ = Result::Saved;
    if (!network_) network_ = MakeNetwork();
    reply_ = network_->get(MakeRequest(address));
    // With a bounded buffer Qt stops taking data from the network while it is full, so
    // ReadAvailable has to keep draining it.
    reply_->setReadBufferSize(kDownloadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        // Without an announced length total_ stays -1, which passes the cap test; ReadAvailable
        // then enforces the cap by counting.
        if (length.isValid()) total_ = length.toLongLong();
        // Announced too large: refused before a byte of it is read.
        if (total_ > cap_) {
            Stop(Result::TooLarge);
            return;
        }
        emit Progress(received_, total_);
    });
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateDownload::ReadAvailable);
    connect(reply_, &QNetworkReply::finished, this, &UpdateDownload::Done);
    delete deadline_;
    delete stalled_;
    deadline_ = SingleShot(this, limits.downloadDeadlineMs);
    stalled_ = SingleShot(this, limits.downloadStalledMs);
    connect(deadline_, &QTimer::timeout, this, [this] { Stop(Result::TimedOut); });
    connect(stalled_, &QTimer::timeout, this, [this] { Stop(Result::TimedOut); });
    deadline_->start();
    stalled_->start();
    return true;
}

void UpdateDownload::Stop(Result why) {
    // The first reason wins; later calls change nothing.
    if (!reply_ || stoppedFor_ != Result::Saved) return;
    // Set before the abort, because Done runs inside abort and reads it.
    stoppedFor_ = why;
    // Finishes the reply, and Done follows; inside Done the reply has finished already.
    if (!reply_->isFinished()) reply_->abort();
}

bool UpdateDownload::Running() const {
    return reply_ != nullptr;
}

void UpdateDownload::Abort() {
    Stop(Result::Aborted);
}

void UpdateDownload::ReadAvailable() {
    if (!reply_ || stoppedFor_ != Result::Saved) return;
    bool any = false;
    // After a Stop in this loop the method must return at once: Done may already have run inside
    // it and released file_ and cleared reply_.
    while (reply_->bytesAvailable() > 0) {
        const QByteArray bytes = reply_->read(kDownloadBufferBytes);
        if (bytes.isEmpty()) break;
        any = true;
        // Checked before writing, so the file never holds more than cap_ bytes.
        if (received_ + bytes.size() > cap_) {
            Stop(Result::TooLarge);
            return;
        }
        if (file_->write(bytes) != bytes.size()) {
            Stop(Result::ReadError);
            return;
        }
        received_ += bytes.size();
    }
    if (!any) return;
    // Only arriving data restarts this timer; deadline_ runs on. With the default limits, a block
    // every 20 seconds never trips the 30-second stall, but the transfer still ends after 30
    // minutes.
    stalled_->start();
    emit Progress(received_, total_);
}

void UpdateDownload::Done() {
    QNetworkReply* reply = reply_;
    // Must come before reply_ is cleared, or the last buffered bytes would be lost. It can also
    // restart stalled_ and set stoppedFor_, so the timers are stopped and the result is read after
    // it.
    ReadAvailable();
    reply_ = nullptr;
    deadline_->stop();
    stalled_->stop();
    Result result = stoppedFor_;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reason set by Stop stands, since the abort itself leaves an error on the reply. Otherwise
    // the byte count must match the announced one: 900 received of 1000 is a ReadError even when
    // Qt reports no error.
    if (result == Result::Saved &&
        (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200) ||
         (total_ >= 0 && received_ != total_))) {
        result =
            reply->error() == QNetworkReply::TimeoutError ? Result::TimedOut : Result::ReadError;
    }
    // Only a whole archive takes the name; anything less goes with its temporary file.
    if (result == Result::Saved && !file_->commit()) result = Result::ReadError;
    if (result != Result::Saved) file_->cancelWriting();
    // Released before Finished is emitted, so the receiver finds the file either in place or
    // discarded.
    file_.reset();
    reply->disconnect(this);
    reply->deleteLater();
    emit Finished(result);
}

}  // namespace kestrel
