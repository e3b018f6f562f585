// Handing files to other programs: opening with the desktop's choice, starting a program with
// arguments (each path is one argument, no shell ever parses it) and the file manager's D-Bus
// service (org.freedesktop.FileManager1). Tests put a recording stand-in in place. Main thread.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrel {

class DesktopLauncher {
  public:
    virtual ~DesktopLauncher() = default;
    // Opens the file or folder with the program the desktop associates with it.
    virtual bool OpenPath(const QString& nativePath);
    // Starts the program detached; false when it cannot be started.
    virtual bool StartProgram(const QString& program, const QStringList& arguments);
    // ShowItems, ShowFolders or ShowItemProperties with file URIs; false when no file manager
    // answers on the session bus.
    virtual bool CallFileManager(const QString& method, const QStringList& nativePaths);
};

DesktopLauncher& GetLauncher();
void SetLauncher(DesktopLauncher* launcher);  // nullptr restores the real one

}  // namespace kestrel
