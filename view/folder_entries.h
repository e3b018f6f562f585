// The entries of one folder as result records, for folder browsing and the pickup list: the
// attribute-box filter, one record per directory entry, and the path steps of going one folder
// up. Program paths in, program paths out; the drive table converts at the disk. Main thread
// (the records are the main thread's while a folder is listed).
#pragma once

#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/find_entry.h"
#include "view/folder_details.h"
#include "view/records.h"

namespace kestrel {

// The "S", "H" and "R" boxes of the search criteria, as browsing reads them.
struct AttrBoxes {
    bool system = false;
    bool hidden = false;
    bool readOnly = true;
};

// Whether an entry with this attribute code is listed under the boxes: one without system,
// hidden or read-only always is; else each of those it has needs its box ticked.
bool PassesAttrBoxes(uint8_t attributes, const AttrBoxes& boxes);

// The icons a record has before its own is looked up.
struct StartIcons {
    int32_t folder = 0;
    int32_t file = 0;
};

// Fills `record` from a directory entry found at `programPath` (the name is the entry's, in its
// list form): a new listing row, or a listed row being brought up to date. The icon and type
// name are left to the caller.
void StoreFoundEntry(LISTDATA& record, std::string programPath, const FindRecord& entry,
                     bool isFile);

enum class FolderListing {
    Listed,      // the folder was read (it may be empty)
    Missing,     // no folder at the path (gone, or never there)
    Unreadable,  // a folder that cannot be listed (permissions)
};

// Appends one record per entry of the folder that passes the boxes ("." and ".." left out), with
// the start icons, in the order the file system gives them.
FolderListing ListFolderEntries(const DriveTable& drives, const std::string& programFolder,
                                const AttrBoxes& boxes, StartIcons icons, ResultRecords& records);

// The first of two steps: one record per entry that passes the boxes, as ListFolderEntries, but
// made from the entry's name and type alone wherever those decide the boxes; such a record has
// DetailsPending set, no date and size 0, and its entry goes into `work` (with the folder, kept
// open) for the second step. Links, entries of an unreported type, and every entry while the
// read-only box is unticked are examined at once.
FolderListing ListFolderNames(const DriveTable& drives, const std::string& programFolder,
                              const AttrBoxes& boxes, StartIcons icons, ResultRecords& records,
                              DetailWork& work);

// folder + "\" + name, the "\" only when the folder does not end with one already.
std::string JoinProgramPath(std::string_view folder, std::string_view name);

// Where going one folder up from `browsed` leads: the parent folder ("C:\a" -> "C:\", "C:\" has
// none: empty) and the name of the row to select there (the last element, or at a drive root
// the root itself).
struct UpStep {
    std::string parent;
    std::string name;
};
UpStep OneFolderUp(std::string_view browsed);

}  // namespace kestrel
