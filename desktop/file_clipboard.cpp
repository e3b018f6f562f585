#include "desktop/file_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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

QByteArray FileUri(const QByteArray& nativePath) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray uri("file://");
    uri.reserve(7 + nativePath.size() * 3 / 2);
    for (char c : nativePath) {
        if (Plain(c)) {
            uri += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

QByteArray UriList(const QList<QByteArray>& nativePaths) {
    QByteArray body;
    for (const QByteArray& path : nativePaths) body += FileUri(path) + "\r\n";
    return body;
}

QList<QByteArray> PathsFromUriList(const QByteArray& body) {
    QList<QByteArray> paths;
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

QMimeData* FileMimeData(const QList<QByteArray>& nativePaths) {
    auto* data = new QMimeData;
    const QByteArray list = UriList(nativePaths);
    data->setData(kUriListType, list);
    QByteArray copied("copy");
    for (const QByteArray& path : nativePaths) copied += "\n" + FileUri(path);
    data->setData(kCopiedFilesType, copied);
    return data;
}

QList<QByteArray> FilesInMimeData(const QMimeData* data) {
    if (!data) return {};
    if (data->hasFormat(kUriListType)) return PathsFromUriList(data->data(kUriListType));
    if (data->hasFormat(kCopiedFilesType)) return PathsFromUriList(data->data(kCopiedFilesType));
    return {};
}

QList<QByteArray> ReadClipboardFiles() {
    return FilesInMimeData(QGuiApplication::clipboard()->mimeData());
}

void SetClipboardFiles(const QList<QByteArray>& nativePaths) {
    if (nativePaths.isEmpty()) return;
    QGuiApplication::clipboard()->setMimeData(FileMimeData(nativePaths));
}

void SetClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace kestrel
