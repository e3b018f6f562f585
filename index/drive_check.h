// Drives the walk can only record as an empty root (their folder cannot be opened as the table
// names it: missing, no folder, a name too long) and drives the table refused (no absolute
// path, a NUL byte). Any thread; it only asks the file system.
#pragma once

#include <string>
#include <vector>

#include "platform/drives.h"

namespace kestrel {

struct DriveProblem {
    char letter = 'C';
    std::string directory;  // as the table gives it
    bool refused = false;   // not in the search list at all; else listed as an empty root
    int error = 0;          // why the folder cannot be opened (errno), for a listed drive
};

// The drives of driveList ("C:", ...) whose folder the walk cannot open, then the drives the
// table refused, each in letter order.
std::vector<DriveProblem> DrivesWithoutFolder(const DriveTable& drives,
                                              const std::vector<std::string>& driveList);

// One line per drive naming it and its folder ("ドライブ D: のフォルダ「/x」がありません。"),
// then what became of those drives (UTF-8). Empty for no problem.
std::string MissingDriveFolderText(const std::vector<DriveProblem>& problems);

}  // namespace kestrel
