// One window per data folder. The first start for a folder takes the folder's writer lock and
// keeps it for its life, so that it is the folder's only writer; a later start of the same user
// for the same folder hands its command line to the window that holds the lock and ends. Main
// thread, after the application object and before the window are made.
#pragma once

#include <QStringList>
#include <string>

namespace kestrel {

class FolderLock;

// How long a later start waits for the window to take its command line: a window that has just
// taken the lock may still be making itself.
inline constexpr int kHandOverWaitMs = 5000;

// -1 when this start goes on to make its window (`lock` then holds the folder, or the folder has
// no lock to take); else the status to end with: 0 once the running window took the command
// line, 1 after a message saying why nothing was opened.
int TakeDataFolder(const std::string& appDir, const std::string& dataRoot,
                   const QStringList& arguments, FolderLock& lock);

}  // namespace kestrel
