/*
 * Finds the drives whose folders cannot be used and words the result for the user.
 * DrivesWithoutFolder tries to open each listed drive's folder and then adds the drives the table
 * refused; MissingDriveFolderText turns these records into one line each plus closing notes. The
 * refused flag links the two halves: it decides whether a line is worded from the path itself or
 * from the errno value.
 */
#include "index/drive_check.h"

#include <cctype>
#include <cerrno>

#include "platform/error_text.h"
#include "platform/find_entry.h"

namespace kestrel {

namespace {

// The folder as a person can read it: a NUL byte would end the text, so it is shown as "\0".
std::string Shown(const std::string& directory) {
    std::string shown;
    for (char c : directory) {
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

std::string Line(const DriveProblem& problem) {
    std::string line = "ドライブ ";
    line += problem.letter;
    line += ": ";
    const std::string folder = "「" + Shown(problem.directory) + "」";
    // Refused drives carry error 0, so they must return before the switch. An empty path and a NUL
    // are tested first, which leaves "not absolute" as the remaining reason.
    if (problem.refused) {
        if (problem.directory.empty()) return line + "のフォルダが空です。";
        if (problem.directory.find('\0') != std::string::npos)
            return line + "のフォルダ" + folder + "は使えません (NUL 文字を含んでいます)。";
        return line + "のフォルダ" + folder + "は使えません (絶対パスではありません)。";
    }
    switch (problem.error) {
        case ENOENT:
            return line + "のフォルダ" + folder + "がありません。";
        case ENOTDIR:
            return line + "の" + folder + "はフォルダではありません。";
        default:
            return line + "のフォルダ" + folder + "を開けません (" + ErrorText(problem.error) +
                   ")。";
    }
}

}  // namespace

std::vector<DriveProblem> DrivesWithoutFolder(const DriveTable& drives,
                                              const std::vector<std::string>& driveList) {
    std::vector<DriveProblem> problems;
    for (const std::string& name : driveList) {
        if (name.empty()) continue;
        // A list name such as "c:" is looked up as 'C'. The cast is needed because toupper is
        // undefined for negative char values.
        const Drive* drive =
            drives.Find(static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
        if (!drive) continue;
        // Opened as the walk opens it, so that a drive is named exactly when the walk finds
        // nothing there.
        FolderIdentity identity;
        // Cleared so that a value left by an earlier call is not reported; if the open fails
        // without setting errno, the drive counts as missing (ENOENT).
        errno = 0;
        if (OpenNamedFolder(drive->directory, identity)) continue;
        problems.push_back({drive->letter, drive->directory, false, errno ? errno : ENOENT});
    }
    for (const RefusedDrive& refused : drives.Refused())
        problems.push_back({refused.letter, refused.directory, true, 0});
    return problems;
}

std::string MissingDriveFolderText(const std::vector<DriveProblem>& problems) {
    std::string text;
    // Both notes can follow the lines, each at most once however many drives it covers.
    bool listedEmpty = false, refused = false;
    for (const DriveProblem& problem : problems) {
        if (!text.empty()) text += '\n';
        text += Line(problem);
        (problem.refused ? refused : listedEmpty) = true;
    }
    if (listedEmpty) text += "\nそのドライブは空のまま検索リストに入りました。";
    if (refused) text += "\n使えないドライブは検索リストに入れていません。";
    return text;
}

}  // namespace kestrel
