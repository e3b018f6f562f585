/*
 * Takes files and folders out of a search list and keeps its file drive-run table in step. Rows or
 * a path are first resolved to entry numbers, folder numbers are widened to whole subtrees, and
 * the file numbers then go through one erase that tallies them per run beforehand. Folder entries
 * are emptied in place, so folder numbers hold, while erasing files shifts the numbers of later
 * ones; file numbers must therefore be used before the next erase. The cleaning passes find their
 * entries by probing the disk, and one variant reports the numbers without changing the list.
 */
#include "index/list_maintenance.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "index/list_files.h"

namespace kestrel {

namespace {

// One line of the drive-run table: "C=3" stands for three consecutive file entries under the
// letter C. A letter may come back in a later run.
struct Run {
    char letter = '\0';
    uint64_t length = 0;
};

// "X=n" lines; false when a line has another shape.
bool ParseRuns(const std::vector<std::string>& table, std::vector<Run>& runs) {
    runs.clear();
    for (const std::string& line : table) {
        if (line.size() < 3 || line[1] != '=') return false;
        Run run{line[0], 0};
        const char* end = line.data() + line.size();
        auto [stop, error] = std::from_chars(line.data() + 2, end, run.length);
        // The parse must end where the line ends, which refuses "C=3x"; a number too large for 64
        // bits comes back as an error. The runs read before the bad line stay in the vector, so
        // callers have to heed the result.
        if (error != std::errc() || stop != end) return false;
        runs.push_back(run);
    }
    return true;
}

// A lone "-" does not count, so OwningFolder reads it as folder 0, whereas "-1" means no folder.
bool IsNegativeNumber(std::string_view text) {
    if (text.size() < 2 || text[0] != '-') return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FolderKey(std::string_view path) {
    // A drive root is listed as "C:", whatever form the row gives it.
    if (path.size() < 4) path = path.substr(0, 2);
    return std::string(path);
}

// The first entry with the path wins, and FolderCount() means none. An empty key matches an
// emptied entry, so a caller about to remove the folder has to check its path as well.
size_t FindFolder(const SearchList& list, std::string_view key) {
    for (size_t i = 0; i < list.FolderCount(); ++i)
        if (list.FolderPath(i) == key) return i;
    return list.FolderCount();
}

// Deletes the file entries (ascending) and keeps the drive-run table in step.
void EraseCounted(SearchList& list, const std::vector<size_t>& ascending) {
    if (ascending.empty()) return;
    // The tally is built and filled before the erase because it maps the old file numbers onto
    // runs and checks the table against the old file count.
    RemovalCounters counters(list);
    for (size_t k : ascending) counters.Count(k);
    list.EraseFiles(ascending);
    KeepFileDriveCounts(counters, list);
}

}  // namespace

// Turns run lengths into cumulative ends: C=3, D=2 gives 3 and 5. The table is trusted only if it
// parses and its last end equals the file count; otherwise KeepFileDriveCounts rebuilds it.
RemovalCounters::RemovalCounters(const SearchList& list) {
    std::vector<Run> runs;
    exact_ = ParseRuns(list.FileDriveCounts, runs);
    uint64_t end = 0;
    for (const Run& run : runs) {
        end += run.length;
        runEnds_.push_back(end);
    }
    removed_.assign(runEnds_.size(), 0);
    exact_ = exact_ && end == list.FileCount();
}

void RemovalCounters::Count(size_t k) {
    // The first end greater than k marks the run holding k: with ends 3 and 5, file 2 falls in run
    // 0 and file 3 in run 1. A run of length 0 repeats the previous end and is skipped.
    auto run = std::upper_bound(runEnds_.begin(), runEnds_.end(), static_cast<uint64_t>(k));
    if (run == runEnds_.end()) {
        exact_ = false;
        return;
    }
    ++removed_[static_cast<size_t>(run - runEnds_.begin())];
}

void SubtractRemovedCounts(const RemovalCounters& counters, std::vector<std::string>& table) {
    std::vector<Run> runs;
    // A table of another shape than the one counted is left untouched, since the tallies are
    // matched to runs by position.
    if (!ParseRuns(table, runs) || runs.size() != counters.PerRun().size()) return;
    std::vector<Run> kept;
    for (size_t i = 0; i < runs.size(); ++i) {
        const uint64_t removed = counters.PerRun()[i];
        const uint64_t length = runs[i].length > removed ? runs[i].length - removed : 0;
        if (length == 0) continue;
        // When a run between two of the same letter vanishes, its neighbours join: C=2, D=1, C=3
        // without the D file becomes C=5.
        if (!kept.empty() && kept.back().letter == runs[i].letter)
            kept.back().length += length;
        else
            kept.push_back({runs[i].letter, length});
    }
    table.clear();
    for (const Run& run : kept)
        table.push_back(std::string(1, run.letter) + "=" + std::to_string(run.length));
}

void KeepFileDriveCounts(const RemovalCounters& counters, SearchList& list) {
    if (counters.Exact()) {
        SubtractRemovedCounts(counters, list.FileDriveCounts);
        return;
    }
    // The table did not describe the list: only a rebuild makes it right, and the folder table
    // comes out the same as before, since no folder entry is deleted.
    RebuildDriveCounts(list);
}

// Yields a number below FolderCount() or kNoFolderNumber, so callers may index folder tables with
// the result once they have ruled out the latter.
uint32_t OwningFolder(const SearchList& list, size_t k) {
    uint32_t folder = list.FileFolder(k);
    if (folder == kNoFolderNumber) {
        if (!list.FileHasSeparator(k)) return kNoFolderNumber;
        std::string line = list.FileLine(k);
        // The raw text before "=" decides: "=name" and "-1=name" belong to no folder, while
        // "abc=name" belongs to folder 0.
        std::string_view number = std::string_view(line).substr(0, line.find('='));
        if (number.empty() || IsNegativeNumber(number)) return kNoFolderNumber;
        folder = 0;  // other text reads as 0
    }
    return folder < list.FolderCount() ? folder : kNoFolderNumber;
}

// A file without a folder, or in an emptied one, gives "\name", with nothing before the separator.
std::string FileEntryPath(const SearchList& list, size_t k) {
    uint32_t folder = OwningFolder(list, k);
    std::string path =
        folder == kNoFolderNumber ? std::string() : std::string(list.FolderPath(folder));
    path += '\\';
    path += list.FileName(k);
    return path;
}

// A row's number is only a hint: it counts if the entry there still has the row's path, and
// otherwise the path is looked up again. Rows that match nothing are dropped silently.
ResolvedEntries ResolveRowEntries(const SearchList& list, const std::vector<RowEntry>& rows) {
    ResolvedEntries entries;
    std::unordered_map<std::string, size_t> folderIndex;  // made only when a number is stale
    std::unordered_multimap<std::string, std::string> staleFiles;  // name -> path
    for (const RowEntry& row : rows) {
        // A negative number becomes SIZE_MAX, which fails both range checks and sends the row to
        // the look-up by path.
        const size_t index = row.listIndex < 0 ? SIZE_MAX : static_cast<size_t>(row.listIndex);
        if (row.kind == 0) {
            const std::string key = FolderKey(row.path);
            if (index < list.FolderCount() && list.FolderPath(index) == key) {
                entries.folders.push_back(index);
                continue;
            }
            // Walking backwards lets the lowest number overwrite later duplicates, so the first
            // entry with a path wins, as in FindFolder.
            if (folderIndex.empty())
                for (size_t i = list.FolderCount(); i-- > 0;)
                    if (!list.FolderPath(i).empty())
                        folderIndex[std::string(list.FolderPath(i))] = i;
            if (auto found = folderIndex.find(key); found != folderIndex.end())
                entries.folders.push_back(found->second);
        } else if (index < list.FileCount() && FileEntryPath(list, index) == row.path) {
            entries.files.push_back(index);
        } else {
            const size_t slash = row.path.rfind('\\');
            staleFiles.emplace(row.path.substr(slash == std::string::npos ? 0 : slash + 1),
                               row.path);
        }
    }
    // One pass over the files finds every row whose number went stale.
    for (size_t k = 0; k < list.FileCount() && !staleFiles.empty(); ++k) {
        auto [first, last] = staleFiles.equal_range(std::string(list.FileName(k)));
        if (first == last) continue;
        const std::string path = FileEntryPath(list, k);
        // Each stale row claims one entry, so two rows with the same path take two entries. The
        // erase invalidates the iterator, hence the break right after it.
        for (auto it = first; it != last; ++it) {
            if (it->second != path) continue;
            entries.files.push_back(k);
            staleFiles.erase(it);
            break;
        }
    }
    // RemoveEntries merges these numbers with set_union, which needs them sorted. Duplicates arise
    // when a stale row finds an entry that another row named by number.
    for (std::vector<size_t>* numbers : {&entries.files, &entries.folders}) {
        std::sort(numbers->begin(), numbers->end());
        numbers->erase(std::unique(numbers->begin(), numbers->end()), numbers->end());
    }
    return entries;
}

// Returns the given folders, the folders beneath them and the files of both, as ascending numbers.
// Files are matched by owning folder number, not by path.
ResolvedEntries FolderSubtrees(const SearchList& list, const std::vector<size_t>& folders) {
    ResolvedEntries subtree;
    if (folders.empty()) return subtree;
    // The prefix of C:\a is "C:\a\", of the root C: "C:\"; a path lies beneath one of the
    // folders when one of its leading stretches ending in "\" is a prefix.
    std::vector<std::string> texts;
    std::vector<bool> doomed(list.FolderCount(), false);
    for (size_t i : folders) {
        // An emptied entry would yield the prefix "\" and take in each path that starts with a
        // backslash.
        if (i >= list.FolderCount() || list.FolderPath(i).empty()) continue;
        doomed[i] = true;
        texts.push_back(std::string(list.FolderPath(i)) + '\\');
    }
    // The set holds views into texts, so texts must not change from here on.
    const std::unordered_set<std::string_view> prefixes(texts.begin(), texts.end());
    if (prefixes.empty()) return subtree;
    for (size_t i = 0; i < list.FolderCount(); ++i) {
        const std::string_view path = list.FolderPath(i);
        if (doomed[i]) {
            subtree.folders.push_back(i);
            continue;
        }
        // With C:\a doomed, C:\a\b is tested as "C:\" and then "C:\a\", which hits; C:\ab yields
        // only "C:\" and stays. The cost depends on the path's depth, not on the number of doomed
        // folders.
        for (size_t slash = path.find('\\'); slash != std::string_view::npos;
             slash = path.find('\\', slash + 1)) {
            if (prefixes.count(path.substr(0, slash + 1))) {
                doomed[i] = true;
                subtree.folders.push_back(i);
                break;
            }
        }
    }
    for (size_t k = 0; k < list.FileCount(); ++k) {
        const uint32_t folder = OwningFolder(list, k);
        if (folder != kNoFolderNumber && doomed[folder]) subtree.files.push_back(k);
    }
    return subtree;
}

size_t RemoveEntries(SearchList& list, const ResolvedEntries& entries) {
    const ResolvedEntries subtree = FolderSubtrees(list, entries.folders);
    std::vector<size_t> files;
    // A file both named itself and lying in a doomed folder is erased and counted once.
    std::set_union(entries.files.begin(), entries.files.end(), subtree.files.begin(),
                   subtree.files.end(), std::back_inserter(files));
    EraseCounted(list, files);
    for (size_t i : subtree.folders) list.EmptyFolder(i);
    return files.size() + subtree.folders.size();
}

// The result accumulates over calls. A false return can still come with removals, since entries
// without a folder are dropped during the search for a file.
bool RemoveMissingEntry(SearchList& list, std::string_view path, int32_t kind,
                        MissingRemoval& result) {
    std::vector<size_t> doomed;
    bool found = false;
    if (kind == 0) {
        const size_t n = FindFolder(list, FolderKey(path));
        if (n == list.FolderCount() || list.FolderPath(n).empty()) return false;
        ResolvedEntries subtree = FolderSubtrees(list, {n});
        for (size_t i : subtree.folders) list.EmptyFolder(i);
        result.removed += subtree.folders.size();
        result.foldersChanged = true;
        doomed = std::move(subtree.files);
        found = true;
    } else {
        const size_t slash = path.rfind('\\');
        const std::string key =
            slash == std::string_view::npos ? std::string() : FolderKey(path.substr(0, slash));
        const size_t n = FindFolder(list, key);
        // The scan begins at the first file of the parent folder to avoid building paths for those
        // before it. If the folder is unknown or no file carries its number, it covers the whole
        // list.
        size_t start = 0;
        if (n != list.FolderCount())
            while (start < list.FileCount() && list.FileFolder(start) != n) ++start;
        if (start == list.FileCount()) start = 0;
        for (size_t k = start; k < list.FileCount(); ++k) {
            // Entries that belong to no folder can never be found again: they go on the way.
            if (OwningFolder(list, k) == kNoFolderNumber) {
                doomed.push_back(k);
            } else if (FileEntryPath(list, k) == path) {
                doomed.push_back(k);
                found = true;
                break;
            }
        }
    }
    EraseCounted(list, doomed);
    result.removed += doomed.size();
    result.filesChanged = result.filesChanged || !doomed.empty();
    return found;
}

// Empties missing folders first, then looks for missing files. After a cancel, the removals found
// so far are still carried out.
CleanResult CleanSearchList(SearchList& list, const CleanProbes& probes, bool keepMissingDrives) {
    CleanResult result;
    size_t processed = 0;
    // Runs once per entry, before it is examined, so the first report says 0 processed. Once
    // cancelled it stays so, and the file pass ends before its first entry.
    auto stopped = [&] {
        if (!result.cancelled && probes.progress && !probes.progress(processed, result.removed))
            result.cancelled = true;
        ++processed;
        return result.cancelled;
    };
    for (size_t i = 0; i < list.FolderCount() && !stopped(); ++i) {
        const std::string_view folder = list.FolderPath(i);
        if (folder.empty() || probes.folderExists(folder)) continue;
        if (keepMissingDrives && probes.driveMissing(folder)) continue;
        list.EmptyFolder(i);
        ++result.removed;
    }
    // From the last file to the first. A folder's files are contiguous, so once one file shows
    // its folder gone (dropped), the rest of them go without asking the disk again.
    std::vector<size_t> doomed;
    uint32_t dropping = kNoFolderNumber;
    for (size_t j = list.FileCount(); j-- > 0 && !stopped();) {
        const uint32_t e = OwningFolder(list, j);
        if (e == kNoFolderNumber) {
            doomed.push_back(j);
            continue;
        }
        const std::string_view folder = list.FolderPath(e);
        // The order of the tests saves disk access: files of a dropped or emptied folder are
        // condemned without probing the file.
        const bool candidate =
            e == dropping || folder.empty() || !probes.fileExists(FileEntryPath(list, j));
        if (!candidate) continue;
        // This comes before dropping is set, so a folder on a kept missing drive never becomes the
        // one whose files go unasked.
        if (keepMissingDrives && !folder.empty() && probes.driveMissing(folder)) continue;
        if (e != dropping) dropping = probes.folderExists(folder) ? kNoFolderNumber : e;
        doomed.push_back(j);
    }
    // The pass collected numbers from high to low, while EraseCounted takes them ascending.
    std::reverse(doomed.begin(), doomed.end());
    EraseCounted(list, doomed);
    result.removed += doomed.size();
    return result;
}

CleanRemovals FindCleanRemovals(const SearchList& list, const CleanProbes& probes,
                                bool keepMissingDrives) {
    // The same passes as CleanSearchList, with `emptied` standing for the folder entries it
    // would have emptied by the time the file pass reads them.
    CleanRemovals result;
    size_t processed = 0;
    auto stopped = [&] {
        if (!result.cancelled && probes.progress &&
            !probes.progress(processed, result.folders.size() + result.files.size()))
            result.cancelled = true;
        ++processed;
        return result.cancelled;
    };
    // The list is const here, so a folder found missing keeps its path; this flag makes the file
    // pass treat that path as empty, and its files go without a probe.
    std::vector<bool> emptied(list.FolderCount(), false);
    for (size_t i = 0; i < list.FolderCount() && !stopped(); ++i) {
        const std::string_view folder = list.FolderPath(i);
        if (folder.empty() || probes.folderExists(folder)) continue;
        if (keepMissingDrives && probes.driveMissing(folder)) continue;
        emptied[i] = true;
        result.folders.push_back(i);
    }
    uint32_t dropping = kNoFolderNumber;
    for (size_t j = list.FileCount(); j-- > 0 && !stopped();) {
        const uint32_t e = OwningFolder(list, j);
        if (e == kNoFolderNumber) {
            result.files.push_back(j);
            continue;
        }
        const std::string_view folder = emptied[e] ? std::string_view() : list.FolderPath(e);
        const bool candidate =
            e == dropping || folder.empty() || !probes.fileExists(FileEntryPath(list, j));
        if (!candidate) continue;
        if (keepMissingDrives && !folder.empty() && probes.driveMissing(folder)) continue;
        if (e != dropping) dropping = probes.folderExists(folder) ? kNoFolderNumber : e;
        result.files.push_back(j);
    }
    // Both vectors end up ascending; the folders were already gathered in that order. They name
    // single entries found missing, not subtrees.
    std::reverse(result.files.begin(), result.files.end());
    return result;
}

}  // namespace kestrel
