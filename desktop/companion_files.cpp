/*
 * Loads small line-based files whole, edits them in memory as INI sections, and writes them back
 * whole. A reader turns the bytes into lines for IniLines, whose methods search and change that
 * list in place; nothing reaches the disk until the matching writer is called. RegisterInBinder
 * works on two such lists at once, so its caller reads both files beforehand and writes both
 * afterwards. The INI code is one set of templates for byte and UTF-16 text, which keeps the rules
 * for both kinds of file the same.
 */
#include "desktop/companion_files.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

#include "platform/atomic_file.h"

namespace kestrel {

namespace {

CompanionFile ReadWhole(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.exists()) return CompanionFile::Missing;
    if (!file.open(QIODevice::ReadOnly)) return CompanionFile::Unreadable;
    if (file.size() > kMaxCompanionFile) return CompanionFile::TooLarge;
    // Read by the size the file has: a read for the largest size allowed would allocate all of it
    // for every small binder list.
    bytes.clear();
    // Asks for one byte more than the file seems to have left, so the end shows as an empty read.
    // A 100-byte file is asked for 101 bytes and gives 100, then is asked for 1 and gives none.
    // The extra byte in room lets a file that grows past the limit be noticed instead of silently
    // cut.
    for (;;) {
        const qint64 room = kMaxCompanionFile + 1 - bytes.size();
        QByteArray piece =
            file.read(std::min(room, std::max<qint64>(file.size() - bytes.size(), 0) + 1));
        if (piece.isEmpty()) break;
        bytes += piece;
        if (bytes.size() > kMaxCompanionFile) return CompanionFile::TooLarge;  // grew meanwhile
    }
    // An empty piece ends the loop on a read error as well as at the end of the file; only this
    // check keeps a partial read from passing as Loaded.
    if (file.error() != QFileDevice::NoError) return CompanionFile::Unreadable;
    return CompanionFile::Loaded;
}

bool WriteWhole(const QString& path, const QByteArray& bytes) {
    return WriteFileAtomically(QFile::encodeName(path).toStdString(),
                               std::string_view(bytes.constData(), bytes.size()));
}

// Has no general body: only the two text types below can be built from a literal.
template <class Text>
Text Literal(const char* text);
template <>
QByteArray Literal<QByteArray>(const char* text) {
    return QByteArray(text);
}
template <>
QString Literal<QString>(const char* text) {
    return QString::fromLatin1(text);
}

// The text before the first "=", or the whole line.
template <class Text>
Text KeyOf(const Text& line) {
    // Only the first "=" counts, so "a=b=c" has the key "a". A line without one is a key in
    // itself, which HasKey finds and SetKey replaces.
    const qsizetype equals = line.indexOf('=');
    return equals < 0 ? line : line.left(equals);
}

// The folder's own name: the text after the last "/", or the folder itself for a root.
template <class Text>
Text FolderName(const Text& folder) {
    const qsizetype slash = folder.lastIndexOf('/');
    const Text name = slash < 0 ? folder : folder.mid(slash + 1);
    // "/data/work" gives "work"; "/" leaves nothing after its slash and so gives "/".
    return name.isEmpty() ? folder : name;
}

}  // namespace

CompanionFile ReadCodePageLines(const QString& path, QList<QByteArray>& lines) {
    lines.clear();
    QByteArray bytes;
    const CompanionFile result = ReadWhole(path, bytes);
    if (result != CompanionFile::Loaded) return result;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (!line.isEmpty()) lines.append(line);
    }
    return result;
}

bool WriteCodePageLines(const QString& path, const QList<QByteArray>& lines) {
    QByteArray bytes;
    // Every line gets its CR LF, the last one too, unlike in WriteUtf16Lines, which puts them only
    // between lines.
    for (const QByteArray& line : lines) bytes += line + "\r\n";
    return WriteWhole(path, bytes);
}

CompanionFile ReadUtf16Lines(const QString& path, QStringList& lines, bool titleFile) {
    lines.clear();
    QByteArray bytes;
    const CompanionFile result = ReadWhole(path, bytes);
    if (result != CompanionFile::Loaded) return result;
    // Still reported as Loaded, with no lines, so a caller can tell it from a missing file.
    if (titleFile && bytes.size() < 3) return result;
    // Halving rounds down: 7 bytes give 3 units and the last byte is ignored.
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    // Unit by unit, so that whatever the file holds comes back unchanged when written.
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        if (!line.isEmpty()) lines.append(line);
    return result;
}

bool WriteUtf16Lines(const QString& path, const QStringList& lines) {
    const QString text = lines.join(QStringLiteral("\r\n"));
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), bytes.data() + 2 * i);
    return WriteWhole(path, bytes);
}

// ---- INI rules

template <class Text>
qsizetype IniLines<Text>::SectionStart(const Text& section) const {
    const Text header = Literal<Text>("[") + section + Literal<Text>("]");
    // The whole line must match, case included, and the first match wins; a later section of the
    // same name is not looked at.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i] == header) return i;
    return -1;
}

template <class Text>
qsizetype IniLines<Text>::SectionEnd(qsizetype header) const {
    qsizetype end = header + 1;
    while (end < lines.size() && !lines[end].startsWith('[')) ++end;
    return end;
}

template <class Text>
bool IniLines<Text>::HasSection(const Text& section) const {
    return SectionStart(section) >= 0;
}

template <class Text>
bool IniLines<Text>::HasKey(const Text& section, const Text& key) const {
    const qsizetype header = SectionStart(section);
    if (header < 0) return false;
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i)
        if (KeyOf(lines[i]) == key) return true;
    return false;
}

template <class Text>
void IniLines<Text>::SetKey(const Text& section, const Text& key, const Text& value) {
    const Text line = key + Literal<Text>("=") + value;
    const qsizetype header = SectionStart(section);
    if (header < 0) {
        lines.append(Literal<Text>("[") + section + Literal<Text>("]"));
        lines.append(line);
        return;
    }
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (KeyOf(lines[i]) == key) {
            lines[i] = line;
            return;
        }
    }
    // end is the index of the next header or the size of the list. With "[A]", "x=1", "[B]", a new
    // key of A goes in at index 2, just before "[B]".
    lines.insert(end, line);
}

template <class Text>
void RegisterInBinder(IniLines<Text>& folders, IniLines<Text>& selections, const Text& binder,
                      const QList<BinderItem<Text>>& items) {
    for (const BinderItem<Text>& item : items) {
        if (!item.fileName.isEmpty())
            selections.SetKey(binder + Literal<Text>("-") + FolderName(item.folder), item.fileName,
                              Text());
        // An entry already there keeps its value; SetKey alone would reset it to 0.
        if (!folders.HasKey(binder, item.folder))
            folders.SetKey(binder, item.folder, Literal<Text>("0"));
    }
}

// The template bodies are in this source file, so other sources can link only against the text
// types instantiated here.
template class IniLines<QByteArray>;
template class IniLines<QString>;
template void RegisterInBinder(IniLines<QByteArray>&, IniLines<QByteArray>&, const QByteArray&,
                               const QList<BinderItem<QByteArray>>&);
template void RegisterInBinder(IniLines<QString>&, IniLines<QString>&, const QString&,
                               const QList<BinderItem<QString>>&);

}  // namespace kestrel
