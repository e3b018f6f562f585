#include "app/help_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "app/main_window.h"
#include "desktop/companion.h"
#include "kestrel_version.h"

namespace kestrel {

namespace {

const QString kLanternClass = QStringLiteral("TOstraHelpDlg");
// Lantern is given this long to open its window before the menu gives up waiting.
constexpr int kLanternStartMs = 3000;

}  // namespace

HelpVersion::HelpVersion(TOstraSearcher& form) : form_(form) {
    AboutDialog1.setObjectName(QStringLiteral("AboutDialog1"));
    AboutDialog1.ApplicationTitle = QString::fromUtf8(kTitle);
    const QString version = QString::fromLatin1(kKestrelVersion);
    AboutDialog1.VerNoMain = QStringLiteral("[ ") + version + QStringLiteral(" ]");
    AboutDialog1.ProgramerName = QStringLiteral("Ostra");
    AboutDialog1.Year = QStringLiteral("2003-2026");
    AboutDialog1.Corp = QStringLiteral("Ostra");
    AboutDialog1.UpdateName = QStringLiteral("Kestrel_");
    // The archives on the site carry the version's digits without the dots (Kestrel_1136.zip).
    AboutDialog1.VerStr = QString(version).remove(QLatin1Char('.'));
    AboutDialog1.UpdateFileName = QStringLiteral("FreeSoftware.htm");
    AboutDialog1.UpdateFolderName = QStringLiteral(" ");
    AboutDialog1.UpdateDownFolder = QStringLiteral("OstraInstFile");
}

void HelpVersion::N1Click() {
    AboutDialog1.Execute(&form_);
}

QString HelpVersion::HelpFolder() const {
    const QString appDir = QString::fromStdString(form_.AppDir);
    const QString beside = appDir + QStringLiteral("Help");
    if (QFileInfo(beside).isDir()) return beside;
    // An installed program in <prefix>/bin finds its pages in <prefix>/share/kestrel/Help.
    return QDir::cleanPath(appDir + QStringLiteral("../share/kestrel/Help"));
}

QString HelpVersion::LanternPath() const {
    const QString appDir = QString::fromStdString(form_.AppDir);
    for (const QString& candidate :
         {HelpFolder() + QStringLiteral("/Lantern"), appDir + QStringLiteral("lantern")}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
    }
    return {};
}

void HelpVersion::ShowHelpPage(const QString& page) {
    const QString path = HelpFolder() + QLatin1Char('/') + page;
    if (!FindWindowByClass(kLanternClass).isEmpty()) {
        // The running Lantern shows the page and comes forward itself.
        SendCompanionMessage(kLanternClass, QStringLiteral("TOstraSearcher"), 0,
                             MakeOstraPayload(QFile::encodeName(path)));
        return;
    }
    const QString lantern = LanternPath();
    if (lantern.isEmpty()) return;
    if (!QProcess::startDetached(lantern, {path})) return;
    // Wait for its window, so that a second click hands it the page instead of starting another.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kLanternStartMs && FindWindowByClass(kLanternClass).isEmpty()) {
        QThread::msleep(10);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace kestrel
