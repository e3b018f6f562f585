// Drives the walk can only record as an empty root: those whose directory is missing or not a
// folder (a drives.ini entry that points nowhere). Any thread; it only asks the file system.
#pragma once

#include <string>
#include <vector>

#include "platform/drives.h"

namespace kestrel {

// The drives of driveList ("C:", ...) whose directory in the table is missing or no folder.
std::vector<Drive> DrivesWithoutFolder(const DriveTable& drives,
                                       const std::vector<std::string>& driveList);

// One line per drive: "ドライブ D: のフォルダ「/x」がありません。" (UTF-8).
std::string MissingDriveFolderText(const std::vector<Drive>& missing);

}  // namespace kestrel
