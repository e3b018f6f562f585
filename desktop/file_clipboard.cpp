/*
 * Turns lists of native paths into two clipboard formats and back. On the way out each path goes
 * through AppendFileUri, and FileMimeData puts both finished bodies into one object that serves
 * them unchanged. On the way in FilesInMimeData picks one format and PathsFromUriList decodes it,
 * whichever it was. Paths stay byte arrays throughout, so no step depends on their encoding.
 */
#include "desktop/file_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

namespace kestrel {

namespace {
const QString kUriListType = QStringLiteral("text/uri-list");
const QString kCopiedFilesType = QStringLiteral("x-special/gnome-copied-files");

bool Plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '-' || c == '_' || c == '.' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Appends the URI of the path; the bytes are written straight into reserved room, since a drag
// of 100,000 rows builds all of them before it starts.
void AppendFileUri(QByteArray& out, const QByteArray& nativePath) {
    static const char kHex[] = "0123456789ABCDEF";
    const qsizetype start = out.size();
    // Room for the worst case, every byte escaped to three: "/a b" takes 7 + 12 = 19 bytes here
    // and 13 after the truncate below.
    out.resize(start + 7 + nativePath.size() * 3);
    char* write = out.data() + start;
    std::memcpy(write, "file://", 7);
    write += 7;
    for (char c : nativePath) {
        if (Plain(c)) {
            *write++ = c;
        } else {
            // Unsigned, since a negative char would shift to a negative index: 0xE9 must give 14
            // and 9, so "%E9".
            const auto byte = static_cast<unsigned char>(c);
            *write++ = '%';
            *write++ = kHex[byte >> 4];
            *write++ = kHex[byte & 15];
        }
    }
    out.truncate(write - out.data());
}

QByteArray FileUri(const QByteArray& nativePath) {
    QByteArray uri;
    AppendFileUri(uri, nativePath);
    return uri;
}

QByteArray UriList(const QList<QByteArray>& nativePaths) {
    qsizetype room = 0;
    for (const QByteArray& path : nativePaths) room += path.size() * 3 + 9;
    QByteArray body;
    body.reserve(room);
    for (const QByteArray& path : nativePaths) {
        AppendFileUri(body, path);
        body.append("\r\n", 2);
    }
    return body;
}

QList<QByteArray> PathsFromUriList(const QByteArray& body) {
    QList<QByteArray> paths;
    // Splitting at LF and trimming accepts lines ended by CR LF or by LF alone; the "copy" line of
    // the other format drops out for lack of a file scheme.
    for (QByteArray line : body.split('\n')) {
        line = line.trimmed();
        // "file:///path" or "file://localhost/path"; comments and other schemes are not files.
        QByteArray rest;
        if (line.startsWith("file:///"))
            rest = line.mid(7);
        else if (line.startsWith("file://localhost/"))
            rest = line.mid(16);
        else
            continue;
        QByteArray path;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            // An escape needs two hex digits within the line: "%41" becomes "A", while "%zz", or
            // "%4" at the end, stays as written.
            if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
                HexValue(rest[i + 2]) >= 0) {
                path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
                i += 2;
            } else {
                path += rest[i];
            }
        }
        if (!path.isEmpty()) paths << path;
    }
    return paths;
}

namespace {
// Hands out the bytes as they are: QMimeData::setData would parse every line of a uri-list into a
// QUrl at once, a second for 100,000 rows before a drag could start.
class FileListMimeData : public QMimeData {
  public:
    FileListMimeData(QByteArray uriList, QByteArray copiedFiles)
        : uriList_(std::move(uriList)), copiedFiles_(std::move(copiedFiles)) {}
    QStringList formats() const override { return {kUriListType, kCopiedFilesType}; }
    bool hasFormat(const QString& type) const override {
        return type == kUriListType || type == kCopiedFilesType;
    }

  protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type == kUriListType) return uriList_;
        if (type == kCopiedFilesType) return copiedFiles_;
        return {};
    }

  private:
    QByteArray uriList_, copiedFiles_;
};
}  // namespace

QMimeData* FileMimeData(const QList<QByteArray>& nativePaths) {
    QByteArray list = UriList(nativePaths);
    // "copy", then the same URIs one per line (no line break after the last).
    QByteArray copied("copy");
    // Enough for all of it: a URI costs one LF here, against CR LF in the list.
    copied.reserve(list.size() + 4);
    for (const QByteArray& path : nativePaths) {
        copied.append('\n');
        AppendFileUri(copied, path);
    }
    return new FileListMimeData(std::move(list), std::move(copied));
}

QList<QByteArray> FilesInMimeData(const QMimeData* data) {
    if (!data) return {};
    // The uri-list wins when both are there; the second format is not tried even if the first
    // yields no path.
    if (data->hasFormat(kUriListType)) return PathsFromUriList(data->data(kUriListType));
    if (data->hasFormat(kCopiedFilesType)) return PathsFromUriList(data->data(kCopiedFilesType));
    return {};
}

QList<QByteArray> ReadClipboardFiles() {
    return FilesInMimeData(QGuiApplication::clipboard()->mimeData());
}

void SetClipboardFiles(const QList<QByteArray>& nativePaths) {
    // An empty list leaves the clipboard's present content alone.
    if (nativePaths.isEmpty()) return;
    QGuiApplication::clipboard()->setMimeData(FileMimeData(nativePaths));
}

void SetClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace kestrel
