// Where the program keeps its lists and settings. A portable copy (the build folder, or a copied
// program with a data/ folder beside it) keeps them in AppDir/data; an installed one, whose
// folder (/usr/bin) is not its own, in $XDG_DATA_HOME/kestrel/data. Whether a folder is writable
// decides nothing: root can write to /usr/bin. Also the user's home and XDG base folders. Any
// thread.
#pragma once

#include <string>

namespace kestrel {

// $HOME, else the password database's home; no trailing "/". Empty when neither is known.
std::string HomeFolder();
// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid),
// else the default under the home ("/.local/share" for XDG_DATA_HOME).
std::string XdgBaseFolder(const char* variable, const char* underHome);

// The folder whose data/ holds the lists and settings, with a trailing "/": appDir when
// appDir/data is a folder, else $XDG_DATA_HOME/kestrel/. The engine's list and settings
// functions take it as dataRoot.
std::string DataRoot(const std::string& appDir);

// Makes the folder when missing and writes and removes a file in it: false when either fails
// (a read-only file system refuses root too).
bool DataFolderUsable(const std::string& folder);

}  // namespace kestrel
