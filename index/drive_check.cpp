#include "index/drive_check.h"

#include <cctype>

#include "platform/find_entry.h"

namespace kestrel {

std::vector<Drive> DrivesWithoutFolder(const DriveTable& drives,
                                       const std::vector<std::string>& driveList) {
    std::vector<Drive> missing;
    for (const std::string& name : driveList) {
        if (name.empty()) continue;
        const Drive* drive =
            drives.Find(static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
        if (drive && !DirectoryExistsNative(drive->directory)) missing.push_back(*drive);
    }
    return missing;
}

std::string MissingDriveFolderText(const std::vector<Drive>& missing) {
    std::string text;
    for (const Drive& drive : missing) {
        if (!text.empty()) text += '\n';
        text += "ドライブ ";
        text += drive.letter;
        text += ": のフォルダ「" + drive.directory + "」がありません。";
    }
    return text;
}

}  // namespace kestrel
