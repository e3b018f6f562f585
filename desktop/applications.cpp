/*
 * Turns XDG desktop entries into applications that can be started. Reading goes one way: a file's
 * text becomes a hash of the keys in its entry group, and that hash fills a DesktopApplication.
 * ApplicationsFor walks the data folders, keeps the entries that take a MIME type and sorts them
 * by the user's defaults, while ReadListedEntry takes a single path and also judges where the file
 * comes from and who can write to it. The resulting Exec text later goes through ExpandExec, which
 * splits it into words before putting any file name in. Nothing is cached between calls, so
 * changes to the environment or to the files show at the next call.
 */
#include "desktop/applications.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kestrel {

namespace {

// An empty variable counts the same as an unset one, here and in the other folder lookups.
QString DataHome() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home;
}

QString ConfigHome() {
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home;
}

// The order is precedence: the user's folder comes first, and both the id lookup in
// ApplicationsFor and the defaults in DefaultsFor let earlier folders win.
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
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Taking the next character here consumes the pair, so an escaped backslash followed by
        // "s" gives a backslash and an "s", not a blank.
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

// The [Desktop Entry] group's keys of a file's text.
QHash<QString, QString> ParseEntryGroup(const QByteArray& text) {
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header switches collection off again, so keys of action groups never
            // mix with the main entry's.
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Position 0 would be an empty key and -1 a line without "=". Only the first "=" divides,
        // so "Exec=view --size=2" keeps "view --size=2" as its value.
        if (!inGroup || equals <= 0 || line.startsWith(u'#')) continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins.
        if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

// 1 MiB. Both readers load the file whole, so this bounds the memory one entry can take; a larger
// file yields no keys.
constexpr qint64 kMaxEntrySize = 1 << 20;

QHash<QString, QString> ReadEntryGroup(const QString& file) {
    QFile in(file);
    if (in.size() > kMaxEntrySize || !in.open(QIODevice::ReadOnly)) return {};
    return ParseEntryGroup(in.readAll());
}

// Returns false without touching `application` for another type or a hidden entry; with an empty
// Exec only `exec` has been written by then.
bool FillApplication(const QHash<QString, QString>& keys, const QString& file,
                     DesktopApplication& application) {
    if (keys.value(QStringLiteral("Type")) != QStringLiteral("Application")) return false;
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true")) return false;
    // This undoes the string escapes only. The quoting inside the Exec value is a second layer,
    // which SplitCommandLine removes later.
    application.exec = Unescape(keys.value(QStringLiteral("Exec")));
    if (application.exec.isEmpty()) return false;
    application.name =
        Unescape(keys.value(QStringLiteral("Name[ja]"), keys.value(QStringLiteral("Name"))));
    application.icon = keys.value(QStringLiteral("Icon"));
    application.terminal = keys.value(QStringLiteral("Terminal")) == QStringLiteral("true");
    application.file = file;
    // The plain file name. ApplicationsFor replaces it with an id that includes the subfolders.
    application.id = QFileInfo(file).fileName();
    return true;
}

QByteArray RealPath(const QByteArray& path) {
    // With a null buffer realpath allocates the result itself, so it has to be freed here. An
    // empty result means the path could not be resolved.
    char* real = realpath(path.constData(), nullptr);
    if (!real) return {};
    QByteArray result(real);
    std::free(real);
    return result;
}

// Mode 0644 passes and 0664 does not, because of the group's write bit.
bool OwnedAndClosed(const struct stat& st) {
    const uid_t me = geteuid();
    return (st.st_uid == me || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder of the real file `real` is one of `folders`, or lies below one of them.
bool LiesIn(const QByteArray& real, const QList<QByteArray>& folders, bool below) {
    const qsizetype slash = real.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : real.left(slash);
    for (const QByteArray& folder : folders) {
        // `real` has its links resolved, so each folder must be resolved too before the two can be
        // compared. A folder that does not exist is skipped.
        const QByteArray canonical = RealPath(folder);
        if (canonical.isEmpty()) continue;
        if (parent == canonical) return true;
        // The added slash keeps a sibling such as "/usr/share/applications-old" from matching
        // "/usr/share/applications".
        if (below && parent.startsWith(canonical + '/')) return true;
    }
    return false;
}

// `real` must already be resolved and `file` must be the status of the opened descriptor, as
// ReadListedEntry passes them. Relative entries of the variable are ignored, since their meaning
// would depend on the current folder.
bool TrustedEntry(const QByteArray& real, const struct stat& file,
                  const QList<QByteArray>& ownFolders) {
    QList<QByteArray> system;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        if (dir.startsWith(u'/')) system << QFile::encodeName(dir) + "/applications";
    if (LiesIn(real, system, /*below=*/true)) return true;
    const qsizetype slash = real.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : real.left(slash);
    struct stat folder;
    // The folder counts as well as the file: whoever can write to the folder can replace the file
    // in it, whatever the file's own mode is.
    if (stat(parent.constData(), &folder) != 0 || !OwnedAndClosed(folder)) return false;
    if (!OwnedAndClosed(file)) return false;
    return (file.st_mode & S_IXUSR) != 0 || LiesIn(real, ownFolders, /*below=*/false);
}

// The defaults of mimeapps.list files, most important first.
QStringList DefaultsFor(const QString& mimeType) {
    // The list in the configuration folder outranks those beside the applications. Ids may repeat
    // in the result; ApplicationsFor looks for the first position, so repeats do no harm.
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
            // Including the "=" in the prefix keeps "text/x" from matching a line for
            // "text/x-log".
            if (inGroup && line.startsWith(mimeType + u'='))
                ids << line.mid(mimeType.size() + 1).split(u';', Qt::SkipEmptyParts);
        }
    }
    return ids;
}

}  // namespace

bool ReadDesktopApplication(const QString& file, DesktopApplication& application) {
    return FillApplication(ReadEntryGroup(file), file, application);
}

ListedEntry ReadListedEntry(const QByteArray& nativePath, const QList<QByteArray>& ownFolders) {
    ListedEntry entry;
    const QByteArray real = RealPath(nativePath);
    if (real.isEmpty()) return entry;
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the check for a regular
    // file then turns the pipe away. O_NOFOLLOW refuses a link that has taken the last component's
    // place since the path was resolved.
    const int fd = open(real.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return entry;
    struct stat st;
    QByteArray text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxEntrySize) {
        text.resize(static_cast<qsizetype>(st.st_size));
        qsizetype done = 0;
        while (done < text.size()) {
            const ssize_t got =
                read(fd, text.data() + done, static_cast<size_t>(text.size() - done));
            // Zero means the file became shorter after fstat; the truncate below then drops the
            // part of the buffer that was never filled.
            if (got <= 0) break;
            done += got;
        }
        text.truncate(done);
    } else {
        close(fd);
        return entry;
    }
    close(fd);
    const QHash<QString, QString> keys = ParseEntryGroup(text);
    entry.isApplication = keys.value(QStringLiteral("Type")) == QStringLiteral("Application");
    if (!entry.isApplication) return entry;
    // `file` receives the path as it was given, while the judgement below uses the resolved one. A
    // hidden entry stays an application but is not runnable.
    entry.runnable = FillApplication(keys, QFile::decodeName(nativePath), entry.application);
    entry.trusted = TrustedEntry(real, st, ownFolders);
    return entry;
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
            // The id is marked before the entry is examined, so a user's copy that is hidden or no
            // longer lists the type still masks the system's file of the same id.
            seen << id;
            const QHash<QString, QString> keys = ReadEntryGroup(file);
            const QStringList types =
                keys.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts);
            bool takes = false;
            for (const QString& type : types) takes = takes || wanted.contains(type);
            DesktopApplication application;
            if (!takes || !ReadDesktopApplication(file, application)) continue;
            // The joined form, "kde-viewer.desktop" for "kde/viewer.desktop", is what the ranking
            // below compares with the defaults.
            application.id = id;
            found << application;
        }
    }
    const QStringList defaults = DefaultsFor(mimeType);
    // Applications not among the defaults all get the same last rank, and the stable sort leaves
    // them in the order they were found.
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
            // Before any other character the backslash stays in the word. Outside quotes it is
            // always an ordinary character.
            if (c == u'\\' && i + 1 < text.size() &&
                QStringLiteral("\"`$\\").contains(text[i + 1])) {
                word += text[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            // Setting inWord makes "" count as an empty word. Quotes do not end a word either: a"b
            // c"d becomes the single word ab cd.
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
    // The words finished before the open quote are still in `words`, so callers must go by the
    // result.
    if (quoted) return false;
    if (inWord) words << word;
    return true;
}

// Splitting comes first, so blanks in a file name or an application name never create extra
// arguments. With the name "Foo" and the file "/a b", the line "view --title=%c %f" gives the
// program "view" and the arguments "--title=Foo" and "/a b".
bool ExpandExec(const DesktopApplication& application, const QList<QByteArray>& nativePaths,
                QByteArray& program, QList<QByteArray>& arguments) {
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
                arguments << QByteArray("--icon") << QFile::encodeName(application.icon);
            continue;
        }
        QByteArray out;
        QString plain;  // text of the line, encoded once it meets a file's bytes
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != u'%' || i + 1 == word.size()) {
                plain += word[i];
                continue;
            }
            const QChar code = word[++i];
            if (code == u'%') {
                plain += u'%';
            } else if (code == u'f' || code == u'u') {
                // The text gathered so far must go out before the file's bytes to keep the order,
                // and exchange leaves `plain` empty for what follows. The path skips QString, so
                // names that are not valid text survive unchanged.
                out += QFile::encodeName(std::exchange(plain, QString()));
                if (!nativePaths.isEmpty()) out += nativePaths.first();
                tookFiles = true;
            } else if (code == u'c') {
                plain += application.name;
            } else if (code == u'k') {
                plain += application.file;
            }
        }
        out += QFile::encodeName(plain);
        // A word such as "%f" without files vanishes instead of becoming an empty argument, while
        // a quoted empty word in the line is kept.
        if (!out.isEmpty() || !word.startsWith(u'%')) arguments << out;
    }
    if (!tookFiles) arguments << nativePaths;
    if (arguments.isEmpty()) return false;
    // The program was collected as the first argument; taking it out leaves only the real
    // arguments.
    program = arguments.takeFirst();
    return !program.isEmpty();
}

}  // namespace kestrel
