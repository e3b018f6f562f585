#include "desktop/launcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include "desktop/file_clipboard.h"

namespace kestrel {

namespace {
DesktopLauncher gRealLauncher;
DesktopLauncher* gLauncher = &gRealLauncher;
// A file manager that does not answer within this is taken as absent.
constexpr int kFileManagerTimeoutMs = 3000;
}  // namespace

bool DesktopLauncher::OpenPath(const QString& nativePath) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(nativePath));
}

bool DesktopLauncher::StartProgram(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool DesktopLauncher::CallFileManager(const QString& method, const QStringList& nativePaths) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QStringList uris;
    for (const QString& path : nativePaths)
        uris << QString::fromLatin1(FileUri(QFile::encodeName(path)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();
    QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

DesktopLauncher& GetLauncher() {
    return *gLauncher;
}

void SetLauncher(DesktopLauncher* launcher) {
    gLauncher = launcher ? launcher : &gRealLauncher;
}

}  // namespace kestrel
