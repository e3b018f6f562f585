#include "view/folder_entries.h"

#include <unistd.h>

#include <memory>

#include "platform/codepage.h"

namespace kestrel {

bool PassesAttrBoxes(uint8_t attributes, const AttrBoxes& boxes) {
    if ((attributes & (kAttrSystem | kAttrHidden | kAttrReadOnly)) == 0) return true;
    if ((attributes & kAttrSystem) && !boxes.system) return false;
    if ((attributes & kAttrHidden) && !boxes.hidden) return false;
    if ((attributes & kAttrReadOnly) && !boxes.readOnly) return false;
    return true;
}

void StoreFoundEntry(LISTDATA& record, std::string programPath, const FindRecord& entry,
                     bool isFile) {
    record.ListIndex = -1;
    record.FullPath = std::move(programPath);
    record.Name = ToListName(entry.name);
    record.Attr = entry.attributes;
    record.IconDone = false;
    record.NotFound = false;
    if (isFile) {
        record.SizeKB = entry.size / 1024;
        // A file of a few bytes is not shown as empty.
        if (record.SizeKB == 0 && entry.size != 0) record.SizeKB = 1;
    } else {
        record.SizeKB = 0;
    }
    record.Date = FileTimeToText(entry.lastWriteTime);
    record.Kind = isFile ? kKindFile : kKindFolder;
}

FolderListing ListFolderEntries(const DriveTable& drives, const std::string& programFolder,
                                const AttrBoxes& boxes, StartIcons icons, ResultRecords& records) {
    const std::string native = drives.ToNative(programFolder);
    if (native.empty() || !DirectoryExistsNative(native)) return FolderListing::Missing;
    FindRecord entry;
    FindHandlePtr handle = FindFirstEntry(native, entry);
    if (!handle) {
        // An empty folder and one that cannot be read both give no first entry.
        return access(native.c_str(), R_OK | X_OK) == 0 ? FolderListing::Listed
                                                        : FolderListing::Unreadable;
    }
    do {
        if (!PassesAttrBoxes(entry.attributes, boxes)) continue;
        const bool isFile = !entry.isDirectory;
        auto record = std::make_unique<LISTDATA>();
        StoreFoundEntry(*record, JoinProgramPath(programFolder, ToListName(entry.name)), entry,
                        isFile);
        record->ImageIndex = isFile ? icons.file : icons.folder;
        record->OverlayIndex = -1;
        records.push_back(std::move(record));
    } while (FindNextEntry(*handle, entry));
    return FolderListing::Listed;
}

std::string JoinProgramPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '\\' || ByteKindAt(path, path.size() - 1) == ByteKind::Trail)
        path += '\\';
    path += name;
    return path;
}

UpStep OneFolderUp(std::string_view browsed) {
    UpStep step;
    const size_t start = LastComponentStart(browsed);
    step.name = std::string(browsed.substr(start));
    std::string_view parent = browsed.substr(0, start);
    // "C:\a" -> "C:\" keeps the root's "\"; "C:\a\b" -> "C:\a" drops it.
    if (parent.size() > 3 && parent.back() == '\\') parent.remove_suffix(1);
    step.parent = std::string(parent);
    if (step.name.empty()) step.name = step.parent;
    if (step.parent == browsed) step.parent.clear();
    return step;
}

}  // namespace kestrel
