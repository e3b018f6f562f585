#include "desktop/applications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QTextStream>
#include <algorithm>

namespace kestrel {

namespace {

QString DataHome() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home;
}

QString ConfigHome() {
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home;
}

QStringList ApplicationFolders() {
    QStringList folders{DataHome() + QStringLiteral("/applications")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

// The escapes of a desktop file's string values.
QString Unescape(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else
            out += next;  // "\\" and anything else
    }
    return out;
}

// The [Desktop Entry] group's keys.
QHash<QString, QString> ReadEntryGroup(const QString& file) {
    QHash<QString, QString> keys;
    QFile in(file);
    if (in.size() > (1 << 20) || !in.open(QIODevice::ReadOnly)) return keys;
    bool inGroup = false;
    for (const QByteArray& raw : in.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals <= 0 || line.startsWith(u'#')) continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

// The defaults of mimeapps.list files, most important first.
QStringList DefaultsFor(const QString& mimeType) {
    QStringList lists{ConfigHome() + QStringLiteral("/mimeapps.list")};
    for (const QString& folder : ApplicationFolders())
        lists << folder + QStringLiteral("/mimeapps.list");
    QStringList ids;
    for (const QString& list : lists) {
        QFile in(list);
        if (!in.open(QIODevice::ReadOnly)) continue;
        bool inGroup = false;
        for (const QByteArray& raw : in.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(u'[')) {
                inGroup = line == QStringLiteral("[Default Applications]");
                continue;
            }
            if (inGroup && line.startsWith(mimeType + u'='))
                ids << line.mid(mimeType.size() + 1).split(u';', Qt::SkipEmptyParts);
        }
    }
    return ids;
}

}  // namespace

bool ReadDesktopApplication(const QString& file, DesktopApplication& application) {
    const QHash<QString, QString> keys = ReadEntryGroup(file);
    if (keys.value(QStringLiteral("Type")) != QStringLiteral("Application")) return false;
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true")) return false;
    application.exec = Unescape(keys.value(QStringLiteral("Exec")));
    if (application.exec.isEmpty()) return false;
    application.name =
        Unescape(keys.value(QStringLiteral("Name[ja]"), keys.value(QStringLiteral("Name"))));
    application.icon = keys.value(QStringLiteral("Icon"));
    application.file = file;
    application.id = QFileInfo(file).fileName();
    return true;
}

QList<DesktopApplication> ApplicationsFor(const QString& mimeType) {
    QMimeDatabase database;
    QSet<QString> wanted{mimeType};
    for (const QString& parent : database.mimeTypeForName(mimeType).allAncestors())
        wanted << parent;
    QList<DesktopApplication> found;
    QSet<QString> seen;
    for (const QString& folder : ApplicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Ids of files in subfolders join the folder names with "-".
            QString id = QDir(folder).relativeFilePath(file).replace(u'/', u'-');
            if (seen.contains(id)) continue;
            seen << id;
            const QHash<QString, QString> keys = ReadEntryGroup(file);
            const QStringList types =
                keys.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
            bool takes = false;
            for (const QString& type : types) takes = takes || wanted.contains(type);
            DesktopApplication application;
            if (!takes || !ReadDesktopApplication(file, application)) continue;
            application.id = id;
            found << application;
        }
    }
    const QStringList defaults = DefaultsFor(mimeType);
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        auto rank = [&](const DesktopApplication& app) {
            const qsizetype at = defaults.indexOf(app.id);
            return at < 0 ? defaults.size() : at;
        };
        return rank(a) < rank(b);
    });
    return found;
}

bool SplitCommandLine(const QString& text, QStringList& words) {
    words.clear();
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < text.size() &&
                QStringLiteral("\"`$\\").contains(text[i + 1])) {
                word += text[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = inWord = true;
        } else if (c == u' ' || c == u'\t') {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return false;
    if (inWord) words << word;
    return true;
}

bool ExpandExec(const DesktopApplication& application, const QStringList& nativePaths,
                QString& program, QStringList& arguments) {
    QStringList words;
    if (!SplitCommandLine(application.exec, words) || words.isEmpty()) return false;
    arguments.clear();
    bool tookFiles = false;
    for (const QString& word : words) {
        // A code standing alone may become several arguments or none.
        if (word == QStringLiteral("%F") || word == QStringLiteral("%U")) {
            arguments << nativePaths;
            tookFiles = true;
            continue;
        }
        if (word == QStringLiteral("%i")) {
            if (!application.icon.isEmpty())
                arguments << QStringLiteral("--icon") << application.icon;
            continue;
        }
        QString out;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != u'%' || i + 1 == word.size()) {
                out += word[i];
                continue;
            }
            const QChar code = word[++i];
            if (code == u'%') {
                out += u'%';
            } else if (code == u'f' || code == u'u') {
                if (!nativePaths.isEmpty()) out += nativePaths.first();
                tookFiles = true;
            } else if (code == u'c') {
                out += application.name;
            } else if (code == u'k') {
                out += application.file;
            }
        }
        if (!out.isEmpty() || !word.startsWith(u'%')) arguments << out;
    }
    if (!tookFiles) arguments << nativePaths;
    if (arguments.isEmpty()) return false;
    program = arguments.takeFirst();
    return !program.isEmpty();
}

}  // namespace kestrel
