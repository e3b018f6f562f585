// Handing files to other programs: opening with the desktop's choice, starting a program with
// arguments (each path is one argument, no shell ever parses it) and the file manager's D-Bus
// service (org.freedesktop.FileManager1). Paths are native bytes all the way: a name that is not
// valid UTF-8 reaches the other program as the same bytes (percent-encoded in URIs). Tests put a
// recording stand-in in place. Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace kestrel {

class DesktopLauncher {
  public:
    virtual ~DesktopLauncher() = default;
    // Opens the file or folder with the program the desktop associates with it.
    virtual bool OpenPath(const QByteArray& nativePath);
    // Starts the program detached, its arguments exactly these bytes; a program named without a
    // folder is looked up on $PATH. False when it cannot be started.
    virtual bool StartProgram(const QByteArray& program, const QList<QByteArray>& arguments);
    // ShowItems, ShowFolders or ShowItemProperties with file URIs; false when no file manager
    // answers on the session bus.
    virtual bool CallFileManager(const QString& method, const QList<QByteArray>& nativePaths);
};

DesktopLauncher& GetLauncher();
void SetLauncher(DesktopLauncher* launcher);  // nullptr restores the real one

// The file URL of native bytes; QUrl::fromLocalFile would take a QString, which cannot hold a
// name that is not valid UTF-8.
QUrl NativeFileUrl(const QByteArray& nativePath);
// The program's full path when it names an executable file, or is found as one on $PATH; empty
// otherwise.
QByteArray FindProgram(const QByteArray& program);
// The desktop's terminal, which runs "-e program arguments...": $TERMINAL when it names a
// program, else x-terminal-emulator; empty when neither is installed.
QByteArray FindTerminal();

}  // namespace kestrel
