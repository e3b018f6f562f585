// Files on the clipboard and in drags, as the file managers read them: text/uri-list plus the
// copied-files format ("copy" and the URIs), and back from either. Paths are native byte
// strings: a name that is not valid UTF-8 keeps its bytes through the percent-encoding. Main
// thread (the clipboard); the functions on bytes are any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

class QMimeData;

namespace kestrel {

// "file:///a%20b" of the native bytes "/a b".
QByteArray FileUri(const QByteArray& nativePath);
// The text/uri-list body: one URI per line, each ended by CR LF.
QByteArray UriList(const QList<QByteArray>& nativePaths);
// The native paths of the file URIs in a uri-list or copied-files body (other lines skipped).
QList<QByteArray> PathsFromUriList(const QByteArray& body);

// Data for the clipboard or a drag: both formats, the action "copy".
QMimeData* FileMimeData(const QList<QByteArray>& nativePaths);
// The native paths of the files the data carries; empty when it carries none.
QList<QByteArray> FilesInMimeData(const QMimeData* data);

// The clipboard's files (empty when it holds none) and putting files or text on it.
QList<QByteArray> ReadClipboardFiles();
void SetClipboardFiles(const QList<QByteArray>& nativePaths);
void SetClipboardText(const QString& text);

}  // namespace kestrel
