// The data files of the companions Satchel and Skiff, which Kestrel writes when the companion is
// not running: line files and INI files, in the code page (Satchel, lines ending in CR LF) or in
// UTF-16 little-endian without a byte-order mark (Skiff, lines separated by CR LF). Text is kept
// as the file's own units (bytes, UTF-16 code units), so a file in an unexpected encoding is
// written back unchanged around what was added. Writes go through a temporary file and a rename.
// Any thread; no state.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {

// A file larger than this is not a binder list: it is neither loaded nor rewritten.
constexpr qint64 kMaxCompanionFile = 32 << 20;

enum class CompanionFile { Loaded, Missing, TooLarge, Unreadable };

// Satchel: lines split at LF with a CR before it dropped; empty lines are dropped.
CompanionFile ReadCodePageLines(const QString& path, QList<QByteArray>& lines);
bool WriteCodePageLines(const QString& path, const QList<QByteArray>& lines);

// Skiff: a trailing odd byte is no character and is dropped; empty lines are dropped. A title
// file (titleFile) shorter than 3 bytes reads as empty.
CompanionFile ReadUtf16Lines(const QString& path, QStringList& lines, bool titleFile = false);
bool WriteUtf16Lines(const QString& path, const QStringList& lines);

// The INI rules the companions share: a section starts at the line "[name]" and ends before the
// next line that starts with "["; a key line is key=value. Text is QByteArray or QString.
template <class Text>
class IniLines {
  public:
    QList<Text> lines;

    bool HasSection(const Text& section) const;
    bool HasKey(const Text& section, const Text& key) const;
    // Replaces the key's line, else inserts it at the end of the section, else appends the
    // section with the key.
    void SetKey(const Text& section, const Text& key, const Text& value);

  private:
    qsizetype SectionStart(const Text& section) const;  // index of the header, -1 when none
    qsizetype SectionEnd(qsizetype header) const;       // index after its last line
};

// One selected row to register: its folder, and for a file its name (empty for a folder).
template <class Text>
struct BinderItem {
    Text folder;
    Text fileName;
};

// Registers the rows in a binder: a file's name under the section "<binder>-<its folder's
// name>" (the folder itself for a root) of the selection file, and each folder in the binder's
// section of the folder list, once.
template <class Text>
void RegisterInBinder(IniLines<Text>& folders, IniLines<Text>& selections, const Text& binder,
                      const QList<BinderItem<Text>>& items);

}  // namespace kestrel
