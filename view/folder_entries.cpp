#include "view/folder_entries.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/codepage.h"
#include "platform/parallel.h"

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
    record.SetFullPath(std::move(programPath));
    record.SetName(ToListName(entry.name));
    record.Attr = entry.attributes;
    record.IconDone = false;
    record.NotFound = false;
    record.DetailsPending = false;
    record.SizeKB = isFile ? SizeInKB(entry.size) : 0;
    record.SetDate(FileTimeToText(entry.lastWriteTime));
    record.Kind = isFile ? kKindFile : kKindFolder;
}

namespace {

// Entries a task examines: large enough that handing out tasks costs nothing, small enough that
// a few thousand entries already spread over the threads.
constexpr size_t kEntriesPerTask = 512;

// Examines a run of entries into records; entries that went away or fail the boxes give none.
void ExamineRun(const FindHandle& handle, const std::vector<EntryName>& names, size_t begin,
                size_t end, const std::string& programFolder, const AttrBoxes& boxes,
                StartIcons icons, ResultRecords& out) {
    FindRecord entry;
    // Files written together share their minute: the time text is made once per minute met.
    int64_t lastMinute = INT64_MIN;
    std::string lastDate;
    for (size_t i = begin; i < end; ++i) {
        if (!ExamineEntry(handle, names[i], entry)) continue;
        if (!PassesAttrBoxes(entry.attributes, boxes)) continue;
        const bool isFile = !entry.isDirectory;
        auto record = std::make_unique<LISTDATA>();
        const int64_t minute = entry.lastWriteTime / 60;
        StoreFoundEntry(*record, JoinProgramPath(programFolder, ToListName(entry.name)), entry,
                        isFile);
        if (entry.lastWriteTime >= 0 && minute == lastMinute) {
            record->SetDate(lastDate);
        } else {
            lastMinute = minute;
            lastDate = record->Date();
        }
        record->ImageIndex = isFile ? icons.file : icons.folder;
        record->OverlayIndex = -1;
        out.push_back(std::move(record));
    }
}

// Examining each entry is a system call apiece: on several threads, each run into its own list,
// joined in the folder's order.
void ExamineAll(const FindHandle& handle, const std::vector<EntryName>& names,
                const std::string& programFolder, const AttrBoxes& boxes, StartIcons icons,
                ResultRecords& records) {
    const size_t tasks = (names.size() + kEntriesPerTask - 1) / kEntriesPerTask;
    std::vector<ResultRecords> runs(tasks);
    ParallelFor(tasks, [&](size_t task) {
        const size_t begin = task * kEntriesPerTask;
        ExamineRun(handle, names, begin, std::min(begin + kEntriesPerTask, names.size()),
                   programFolder, boxes, icons, runs[task]);
    });
    size_t total = records.size();
    for (const ResultRecords& run : runs) total += run.size();
    records.reserve(total);
    for (ResultRecords& run : runs)
        for (auto& record : run) records.push_back(std::move(record));
}

}  // namespace

FolderListing ListFolderEntries(const DriveTable& drives, const std::string& programFolder,
                                const AttrBoxes& boxes, StartIcons icons, ResultRecords& records) {
    const std::string native = drives.ToNative(programFolder);
    if (native.empty() || !DirectoryExistsNative(native)) return FolderListing::Missing;
    std::vector<EntryName> names;
    FindHandlePtr handle = ReadFolderNames(native, names);
    if (!handle) return FolderListing::Unreadable;
    ExamineAll(*handle, names, programFolder, boxes, icons, records);
    return FolderListing::Listed;
}

FolderListing ListFolderNames(const DriveTable& drives, const std::string& programFolder,
                              const AttrBoxes& boxes, StartIcons icons, ResultRecords& records,
                              DetailWork& work) {
    work = DetailWork();
    const std::string native = drives.ToNative(programFolder);
    if (native.empty() || !DirectoryExistsNative(native)) return FolderListing::Missing;
    std::vector<EntryName> names;
    FindHandlePtr handle = ReadFolderNames(native, names);
    if (!handle) return FolderListing::Unreadable;
    // Under a ticked "R" box the read-only bit decides nothing, so the name and type decide
    // whether an entry is listed; without it every entry is examined before it is listed.
    std::vector<EntryName> examineNow;
    records.reserve(records.size() + names.size());
    for (EntryName& name : names) {
        uint8_t attributes = 0;
        bool isDirectory = false;
        if (!boxes.readOnly || !AttributesByType(name, attributes, isDirectory)) {
            examineNow.push_back(std::move(name));
            continue;
        }
        if (!PassesAttrBoxes(attributes, boxes)) continue;
        // Filled here rather than by StoreFoundEntry: a hundred thousand rows wait for this loop,
        // and it has no time to turn into text yet.
        auto record = std::make_unique<LISTDATA>();
        record->SetName(ToListName(name.name));
        record->SetFullPath(JoinProgramPath(programFolder, record->Name()));
        record->Attr = attributes;
        record->Kind = isDirectory ? kKindFolder : kKindFile;
        record->DetailsPending = true;
        record->ImageIndex = isDirectory ? icons.folder : icons.file;
        record->OverlayIndex = -1;
        work.records.push_back(record.get());
        work.entries.push_back(std::move(name));
        records.push_back(std::move(record));
    }
    ExamineAll(*handle, examineNow, programFolder, boxes, icons, records);
    work.folder = std::move(handle);
    return FolderListing::Listed;
}

std::string JoinProgramPath(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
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
