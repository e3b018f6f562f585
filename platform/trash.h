// The freedesktop trash: files and folders are moved, never copied, into the trash of the file
// system they live on: the home trash ($XDG_DATA_HOME/Trash) for the home's file system, else
// $topdir/.Trash/$uid (when the administrator made a sticky .Trash) or $topdir/.Trash-$uid.
// The .trashinfo is written first, under a name no other file has, and the move comes last, so
// that a failure leaves the file where it was and no record of a trashed file that is not there.
// Native paths; any thread, one trashing at a time per trash.
#pragma once

#include <string>

namespace kestrel {

// $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash; empty when neither variable is set.
std::string HomeTrashFolder();

// Moves the file or folder (a link itself, never its target) to its trash. false and a short
// reason (UTF-8, for a message) when it stays where it was.
bool MoveToTrash(const std::string& nativePath, std::string& reason);

// The trash folder ("…/Trash", "…/.Trash-1000") the path would go to, created when missing;
// empty with a reason when there is none.
std::string TrashFolderFor(const std::string& nativePath, std::string& reason);

// "/a b/c" -> "/a%20b/c": the Path= value of a .trashinfo.
std::string EncodeTrashPath(const std::string& nativePath);

}  // namespace kestrel
