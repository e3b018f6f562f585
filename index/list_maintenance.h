// Keeping the search list clean between updates: removing the entries of deleted files and
// folders and dropping every entry that no longer exists, while the file drive-run table keeps
// the length of each drive's run of file entries. Main thread, with no search running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "index/search_list.h"

namespace kestrel {

// The file entries removed from each run of the file drive-run table, counted by position: the
// run an entry lies in, not the letter of its folder, which the removal may just have emptied.
class RemovalCounters {
  public:
    explicit RemovalCounters(const SearchList& list);
    // Entry number k as it is before any entry of this removal is deleted.
    void Count(size_t k);
    // Whether the table described the list before the removal (its runs add up to the file
    // count); when not, the table can only be rebuilt.
    bool Exact() const { return exact_; }
    const std::vector<uint64_t>& PerRun() const { return removed_; }

  private:
    std::vector<uint64_t> runEnds_;  // one past the last entry number of each run
    std::vector<uint64_t> removed_;
    bool exact_ = true;
};

// Lowers each run of the table by its counter; a run that empties leaves the table and runs of
// one letter that then meet become one, as a rebuild would write them.
void SubtractRemovedCounts(const RemovalCounters& counters, std::vector<std::string>& table);

// Brings FileDriveCounts in step after the counted entries were deleted.
void KeepFileDriveCounts(const RemovalCounters& counters, SearchList& list);

// The folder number a file entry belongs to, or kNoFolderNumber when it belongs to none: an
// empty or negative number part, or a number not below the folder count. Other text reads as 0.
uint32_t OwningFolder(const SearchList& list, size_t k);

// The full program path of a file entry ("C:\a\b.txt", "C:\b.txt" for a drive root).
std::string FileEntryPath(const SearchList& list, size_t k);

// A selected row: what it names and the entry number it had when it was found.
struct RowEntry {
    std::string path;  // program path
    int32_t kind = 1;  // 0 folder, 1 file
    int32_t listIndex = -1;
};

// The entries the rows name now: the recorded number when its entry still has the row's path,
// else the entry found by path (earlier removals move file entries down). Rows whose entry is
// gone are left out. Both results ascending, without duplicates.
struct ResolvedEntries {
    std::vector<size_t> files;
    std::vector<size_t> folders;
};
ResolvedEntries ResolveRowEntries(const SearchList& list, const std::vector<RowEntry>& rows);

// Deletes the file entries and empties the folder entries (folder entries are never deleted:
// file entries name them by number), keeping the drive-run table. A folder takes its whole
// subtree with it: the folders beneath it are emptied and the files of all of them deleted, so
// nothing that was inside a deleted folder is found again. Returns the entries changed.
size_t RemoveEntries(SearchList& list, const ResolvedEntries& entries);

// The entries beneath the folders (ascending numbers of non-empty folder entries): every other
// folder whose path lies inside one of them, and the files of the folders and of those. Found
// by path, not by position, so that a list of one drive seen twice, or a damaged one, loses no
// more and no less. Both results ascending, the given folders included.
ResolvedEntries FolderSubtrees(const SearchList& list, const std::vector<size_t>& folders);

// The removal of one entry whose file or folder is gone.
struct MissingRemoval {
    bool filesChanged = false;
    bool foldersChanged = false;
    size_t removed = 0;
};
// A folder (kind 0): its entry and those beneath it are emptied and all their files deleted. A file
// (kind 1): its entry is deleted, and entries met on the way that belong to no folder go too. Paths
// compare exactly: on this system "Docs" and "docs" are two folders. False when no entry has the
// path.
bool RemoveMissingEntry(SearchList& list, std::string_view path, int32_t kind,
                        MissingRemoval& result);

// What the clean-up asks of the disk; paths are program paths.
struct CleanProbes {
    std::function<bool(std::string_view folder)> folderExists;
    std::function<bool(std::string_view file)> fileExists;
    // The drive of the path ("C:...") is not present at all (unplugged, unknown letter).
    std::function<bool(std::string_view path)> driveMissing;
    // Called before each entry with the number removed so far; false stops the clean-up, which
    // keeps what it removed until then.
    std::function<bool(size_t processed, size_t removed)> progress;
};
struct CleanResult {
    size_t removed = 0;
    bool cancelled = false;
};
// Empties every folder entry that does not exist and deletes every file entry that does not
// exist or whose folder is gone; with keepMissingDrives, entries of drives that are not present
// stay.
CleanResult CleanSearchList(SearchList& list, const CleanProbes& probes, bool keepMissingDrives);

// What CleanSearchList would remove, asking the disk the same questions, without changing the
// list: the folder entries it would empty and the file entries it would delete, both ascending.
// A stop through progress keeps what was found until then, as the clean-up keeps what it
// removed.
struct CleanRemovals {
    std::vector<size_t> folders;
    std::vector<size_t> files;
    bool cancelled = false;
};
CleanRemovals FindCleanRemovals(const SearchList& list, const CleanProbes& probes,
                                bool keepMissingDrives);

}  // namespace kestrel
