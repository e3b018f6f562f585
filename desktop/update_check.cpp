#include "desktop/update_check.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace kestrel {

namespace {

// The maker's site. Its address is fixed in the program, as the home page link shows it.
constexpr char kBuiltInBase[] = "http://www.ostra.example/";
constexpr char kUserAgent[] = "ostra";
constexpr int kStalledTransferMs = 30000;

std::unique_ptr<QNetworkAccessManager> MakeNetwork() {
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
    // A server that stops sending ends the transfer instead of holding the box for ever.
    request.setTransferTimeout(kStalledTransferMs);
    return request;
}

bool PlainVersionCharacter(char c) {
    return c > 0x20 && c < 0x7F && c != '/' && c != '\\';
}

}  // namespace

QString UpdateBaseAddress() {
    QString base = qEnvironmentVariable("KESTREL_UPDATE_URL");
    if (base.isEmpty()) base = QString::fromLatin1(kBuiltInBase);
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base;
}

QString UpdateCheckAddress(const QString& base, const QString& folderName,
                           const QString& pageName) {
    // A folder name of one blank means the page sits at the base itself.
    const QString folder =
        folderName == QStringLiteral(" ") ? QString() : folderName.trimmed() + QLatin1Char('/');
    return base + folder + pageName;
}

QString UpdateDownloadAddress(const QString& base, const QString& downFolder,
                              const QString& archiveName) {
    return base + downFolder + QLatin1Char('/') + archiveName;
}

QString FindUpdateArchive(const QByteArray& page, const QByteArray& updateName) {
    if (updateName.isEmpty()) return {};
    const qsizetype nameLength = updateName.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = page.indexOf(updateName, from);
        if (at < 0) return {};
        const qsizetype version = at + nameLength;
        // The next search starts after the name, as the page's earlier text is dropped.
        from = version;
        if (page.size() < version + 8) continue;
        if (page.mid(version + 4, 4).toLower() != ".zip") continue;
        bool plain = true;
        for (qsizetype i = version; i < version + 4; ++i)
            plain = plain && PlainVersionCharacter(page[i]);
        if (!plain) continue;
        return QString::fromLatin1(page.mid(at, nameLength + 8));
    }
}

QString ArchiveVersion(const QString& archiveName) {
    return archiveName.size() < 8 ? QString() : archiveName.mid(archiveName.size() - 8, 4);
}

bool FetchUpdatePage(const QUrl& address, QByteArray& page) {
    page.clear();
    if (!address.isValid()) return false;
    const auto network = MakeNetwork();
    QNetworkReply* reply = network->get(MakeRequest(address));
    QEventLoop loop;
    bool capped = false;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        page.append(reply->read(kMaxUpdatePage - page.size()));
        if (page.size() >= kMaxUpdatePage) {
            capped = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!capped) page.append(reply->read(kMaxUpdatePage - page.size()));
    const bool ok = capped || reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    if (!ok) page.clear();
    return ok;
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
    if (!file_->open(QIODevice::WriteOnly)) {
        file_.reset();
        return false;
    }
    total_ = -1;
    received_ = 0;
    aborted_ = false;
    writeFailed_ = false;
    if (!network_) network_ = MakeNetwork();
    reply_ = network_->get(MakeRequest(address));
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) total_ = length.toLongLong();
        emit Progress(received_, total_);
    });
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateDownload::ReadAvailable);
    connect(reply_, &QNetworkReply::finished, this, &UpdateDownload::Done);
    return true;
}

bool UpdateDownload::Running() const {
    return reply_ != nullptr;
}

void UpdateDownload::Abort() {
    if (!reply_) return;
    aborted_ = true;
    reply_->abort();  // finishes the reply: Done follows
}

void UpdateDownload::ReadAvailable() {
    if (!reply_ || aborted_) return;
    const QByteArray bytes = reply_->readAll();
    if (bytes.isEmpty()) return;
    if (file_->write(bytes) != bytes.size()) {
        writeFailed_ = true;
        reply_->abort();
        return;
    }
    received_ += bytes.size();
    emit Progress(received_, total_);
}

void UpdateDownload::Done() {
    QNetworkReply* reply = reply_;
    ReadAvailable();
    reply_ = nullptr;
    Result result = Result::Saved;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (aborted_) {
        result = Result::Aborted;
    } else if (writeFailed_ || reply->error() != QNetworkReply::NoError ||
               (status != 0 && status != 200) || (total_ >= 0 && received_ != total_)) {
        result = Result::ReadError;
    }
    // Only a whole archive takes the name; anything less goes with its temporary file.
    if (result == Result::Saved && !file_->commit()) result = Result::ReadError;
    if (result != Result::Saved) file_->cancelWriting();
    file_.reset();
    reply->disconnect(this);
    reply->deleteLater();
    emit Finished(result);
}

}  // namespace kestrel
