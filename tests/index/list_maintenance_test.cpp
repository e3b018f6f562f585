/*
 * Checks how entries leave a search list: rows the user selected, single entries whose file or
 * folder proved to be gone, and a clean-up that asks the disk about the entries. Files leave the
 * table and later ones move down, while a folder's entry is only emptied, because files refer to
 * folders by number. After the removals the tests compare the paths left and the per-drive runs,
 * often with a table counted afresh from the list. The clean-up tests use an in-memory disk that
 * counts how often it is asked.
 */
#include "index/list_maintenance.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "index/list_files.h"
#include "platform/find_entry.h"
#include "test_support.h"

namespace kestrel {
namespace {

const EntryInfo kInfo{PackTimeText("2026/01/02 03:04"), PackTimeText("2026/01/02 03:04"),
                      kAttrArchive, 1};

// Folders (numbers): 0 "C:", 1 "C:\a", 2 "C:\b", 3 "D:", 4 "D:\x", 5 "C:\A".
// Files (numbers): C:\a has 0-3, C:\b has 4-6, D:\x has 7-9, C:\A has 10-11.
// The file drive runs: C=7, D=3, C=2 (a drive seen twice, as after an update of one drive).
SearchList MakeList() {
    SearchList list;
    list.AppendDriveRoot("C:");
    list.AppendFolder("C:\\a", kInfo);
    list.AppendFolder("C:\\b", kInfo);
    list.AppendDriveRoot("D:");
    list.AppendFolder("D:\\x", kInfo);
    list.AppendFolder("C:\\A", kInfo);
    // The first value is the folder's number in the order of the appends above. The tests below
    // write places in this table as plain numbers, so a file put in the middle would shift them.
    const std::vector<std::pair<uint32_t, std::string>> files = {
        {1, "a0"}, {1, "a1"}, {1, "a2"}, {1, "a3"}, {2, "b0"}, {2, "b1"},
        {2, "b2"}, {4, "x0"}, {4, "x1"}, {4, "x2"}, {5, "A0"}, {5, "a1"}};
    for (const auto& [folder, name] : files) list.AppendFile(folder, name, kInfo);
    RebuildDriveCounts(list);
    return list;
}

std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// List order is kept, so a comparison also shows whether a removal has disturbed the order of the
// remaining files.
std::vector<std::string> Paths(const SearchList& list) {
    std::vector<std::string> paths;
    for (size_t k = 0; k < list.FileCount(); ++k) paths.push_back(FileEntryPath(list, k));
    return paths;
}

// The file table as a rebuild from the lists would make it.
std::vector<std::string> RebuiltFileRuns(const SearchList& list) {
    // Goes through the texts so that only the entries themselves are carried over, not the run
    // table under test.
    SearchList copy;
    copy.LoadEntries(Join(list.FolderPathsText()), Join(list.FolderInfosText()),
                     Join(list.FileNamesText()), Join(list.FileInfosText()));
    RebuildDriveCounts(copy);
    return copy.FileDriveCounts;
}

}  // namespace

// The other tests rely on these numbers, so a change to the fixture shows up here under its own
// name. Place 11 matters because C:\A\a1 differs from C:\a\a1 at place 1 by letter case alone.
TEST(ListMaintenance, ListFixtureHasTheExpectedRuns) {
    SearchList list = MakeList();
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=7", "D=3", "C=2"}));
    EXPECT_EQ(FileEntryPath(list, 11), "C:\\A\\a1");
}

// ---- removal of selected rows' entries

TEST(ListMaintenance, RemovesExactlyTheSelectedFileEntries) {
    SearchList list = MakeList();
    std::vector<std::string> before = Paths(list);
    // The picks sit at the edges: 3 is the last file of C:\a, 6 the last of the first C run and 7
    // the first of the D run. Taking 3 and 6 from C=7 leaves 5, and taking 7 from D=3 leaves 2.
    ResolvedEntries entries =
        ResolveRowEntries(list, {{"C:\\a\\a3", 1, 3}, {"C:\\b\\b2", 1, 6}, {"D:\\x\\x0", 1, 7}});
    EXPECT_EQ(entries.files, (std::vector<size_t>{3, 6, 7}));
    EXPECT_EQ(RemoveEntries(list, entries), 3u);
    std::vector<std::string> expected = before;
    for (const char* gone : {"D:\\x\\x0", "C:\\b\\b2", "C:\\a\\a3"})
        expected.erase(std::find(expected.begin(), expected.end(), gone));
    EXPECT_EQ(Paths(list), expected);
    EXPECT_EQ(list.FolderCount(), 6u);
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=5", "D=2", "C=2"}));
    EXPECT_EQ(list.FileDriveCounts, RebuiltFileRuns(list));
}

TEST(ListMaintenance, StaleEntryNumbersStillNameTheSelectedEntries) {
    SearchList list = MakeList();
    // Rows found by one search; an earlier removal moved every later entry down by two.
    const std::vector<RowEntry> rows = {
        {"C:\\b\\b1", 1, 5}, {"C:\\A\\a1", 1, 11}, {"D:\\x\\x2", 1, 9}};
    // Takes places 0 and 2, so C:\b\b1 moves from 5 to 3, D:\x\x2 from 9 to 7 and C:\A\a1 from 11
    // to 9.
    RemoveEntries(list, ResolveRowEntries(list, {{"C:\\a\\a0", 1, 0}, {"C:\\a\\a2", 1, 2}}));
    ASSERT_EQ(FileEntryPath(list, 5), "D:\\x\\x0");  // what the old number 5 names now
    // The path decides and the number is only a hint, as number 5 now belongs to another file. The
    // result is in ascending order although the rows were not.
    ResolvedEntries entries = ResolveRowEntries(list, rows);
    EXPECT_EQ(entries.files, (std::vector<size_t>{3, 7, 9}));
    RemoveEntries(list, entries);
    EXPECT_EQ(Paths(list),
              (std::vector<std::string>{"C:\\a\\a1", "C:\\a\\a3", "C:\\b\\b0", "C:\\b\\b2",
                                        "D:\\x\\x0", "D:\\x\\x1", "C:\\A\\A0"}));
    EXPECT_EQ(list.FileDriveCounts, RebuiltFileRuns(list));
    // A row whose entry is already gone names nothing.
    EXPECT_TRUE(ResolveRowEntries(list, {{"C:\\b\\b1", 1, 3}}).files.empty());
}

TEST(ListMaintenance, FolderRowEmptiesItsEntryAndTakesWhatIsBeneath) {
    SearchList list = MakeList();
    const std::vector<std::string> folderRuns = list.FolderDriveCounts;
    // C:\b goes with three files, which makes 4. The D: root takes itself, D:\x and three files,
    // which makes 5.
    EXPECT_EQ(RemoveEntries(list, ResolveRowEntries(list, {{"C:\\b", 0, 2}, {"D:\\", 0, 3}})), 9u);
    EXPECT_EQ(list.FolderCount(), 6u);
    for (size_t gone : {2, 3, 4}) {
        EXPECT_EQ(list.FolderPath(gone), "") << gone;
        EXPECT_EQ(list.FolderInfoLine(gone), "") << gone;  // a drive row's path names "D:"
    }
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"C:\\a\\a0", "C:\\a\\a1", "C:\\a\\a2",
                                                     "C:\\a\\a3", "C:\\A\\A0", "C:\\A\\a1"}));
    EXPECT_EQ(list.FolderDriveCounts, folderRuns);  // emptied entries keep their runs' lengths
    // With the D run gone, the C runs of 4 and 2 files become neighbours and must be joined, since
    // a rebuild would count them as one.
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=6"}));
    EXPECT_EQ(list.FileDriveCounts, RebuiltFileRuns(list));
}

// A deleted folder takes everything beneath it, however deep, and nothing beside it: not a
// sibling whose name begins with its name, not a folder of another letter case.
TEST(ListMaintenance, DeletedFolderTakesItsWholeSubtree) {
    // Folder 2 is the one to be removed and 3 lies beneath it. Around them are a longer name with
    // the same start, the same name in other letter case, and the same path on another drive.
    const std::vector<std::string> folders = {
        "C:",           "C:\\dl", "C:\\dl\\deep",     "C:\\dl\\deep\\sub", "C:\\dl\\deeper",
        "C:\\dl\\Deep", "D:",     "D:\\dl\\deep\\sub"};
    SearchList tree;
    tree.AppendDriveRoot("C:");
    // Starts at 1 because the C: root is already in. Each folder from there on gets one file
    // numbered like itself, so a file name left at the end tells which folder it came from.
    for (size_t i = 1; i < folders.size(); ++i) {
        // Two characters, as in "D:", make a drive root.
        if (folders[i].size() == 2)
            tree.AppendDriveRoot(folders[i]);
        else
            tree.AppendFolder(folders[i], kInfo);
        tree.AppendFile(static_cast<uint32_t>(i), "f" + std::to_string(i), kInfo);
    }
    RebuildDriveCounts(tree);
    const std::vector<std::string> remaining = {
        "C:\\dl\\f1", "C:\\dl\\deeper\\f4", "C:\\dl\\Deep\\f5", "D:\\f6", "D:\\dl\\deep\\sub\\f7"};
    // Through the removal of a trashed folder's row, and through that of a folder found gone.
    for (bool missing : {false, true}) {
        // A fresh copy for each of the two ways, which must agree in every result.
        SearchList list = tree;
        if (missing) {
            MissingRemoval result;
            // Folders 2 and 3 and their files f2 and f3 make 4 entries. C: had five files and
            // keeps 3.
            EXPECT_TRUE(RemoveMissingEntry(list, "C:\\dl\\deep", 0, result));
            EXPECT_EQ(result.removed, 4u);
            EXPECT_TRUE(result.foldersChanged);
            EXPECT_TRUE(result.filesChanged);
        } else {
            EXPECT_EQ(RemoveEntries(list, ResolveRowEntries(list, {{"C:\\dl\\deep", 0, 2}})), 4u);
        }
        EXPECT_EQ(list.FolderCount(), folders.size());
        // Only 2 and 3 are blank. The other folders keep their numbers, on which the file entries
        // depend.
        for (size_t i = 0; i < folders.size(); ++i)
            EXPECT_EQ(list.FolderPath(i), i == 2 || i == 3 ? "" : folders[i]) << missing << i;
        EXPECT_EQ(Paths(list), remaining) << missing;
        EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=3", "D=2"})) << missing;
    }
}

TEST(ListMaintenance, RunsThatEmptyLeaveTheTable) {
    SearchList list = MakeList();
    // Removes the whole D run, which stood between the two C runs, so 7 and 2 join to C=9.
    RemoveEntries(list, ResolveRowEntries(
                            list, {{"D:\\x\\x0", 1, 7}, {"D:\\x\\x1", 1, 8}, {"D:\\x\\x2", 1, 9}}));
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=9"}));
    EXPECT_EQ(list.FileDriveCounts, RebuiltFileRuns(list));
}

TEST(ListMaintenance, TableThatDoesNotDescribeTheListIsRebuilt) {
    SearchList list = MakeList();
    // The table accounts for 3 files where the list has 12, so lowering its counts would give
    // nonsense. The runs have to be counted again from the list after the removal.
    list.FileDriveCounts = {"C=3"};
    RemoveEntries(list, ResolveRowEntries(list, {{"D:\\x\\x0", 1, 7}}));
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=7", "D=2", "C=2"}));
}

// ---- entries of files that are already gone

TEST(ListMaintenance, MissingFolderTakesItsFiles) {
    SearchList list = MakeList();
    MissingRemoval result;
    EXPECT_TRUE(RemoveMissingEntry(list, "C:\\b", 0, result));
    EXPECT_TRUE(result.foldersChanged);
    EXPECT_TRUE(result.filesChanged);
    // The folder's entry and its three files.
    EXPECT_EQ(result.removed, 4u);
    EXPECT_EQ(list.FolderPath(2), "");
    EXPECT_EQ(list.FileCount(), 9u);
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=4", "D=3", "C=2"}));
    MissingRemoval again;
    // The emptied entry has lost its path and cannot be found a second time, so asking again is
    // harmless and reports no change.
    EXPECT_FALSE(RemoveMissingEntry(list, "C:\\b", 0, again));
    EXPECT_EQ(again.removed, 0u);
}

TEST(ListMaintenance, MissingFileIsFoundByItsExactPath) {
    SearchList list = MakeList();
    MissingRemoval result;
    // "C:\A\a1" and "C:\a\a1" are two files here; only the named one goes.
    EXPECT_TRUE(RemoveMissingEntry(list, "C:\\A\\a1", 1, result));
    EXPECT_EQ(result.removed, 1u);
    EXPECT_FALSE(result.foldersChanged);
    // The namesake in the other letter case is still at its place.
    EXPECT_EQ(FileEntryPath(list, 1), "C:\\a\\a1");
    EXPECT_EQ(list.FileCount(), 11u);
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=7", "D=3", "C=1"}));
    MissingRemoval none;
    EXPECT_FALSE(RemoveMissingEntry(list, "C:\\a\\zz", 1, none));
    EXPECT_FALSE(none.filesChanged);
}

TEST(ListMaintenance, EntriesWithoutFolderGoOnTheWay) {
    SearchList list;
    list.AppendDriveRoot("C:");
    list.AppendFolder("C:\\a", kInfo);
    // Raw lines let the test make entries that AppendFile's folder number would not give: one with
    // no number at all, and one with 9 where only folders 0 and 1 exist.
    list.AppendFileLines("=orphan", "");
    list.AppendFileLines("1=keep", "");
    list.AppendFileLines("9=bad", "");
    list.AppendFileLines("1=gone", "");
    list.FileDriveCounts = {"C=2"};  // the two files of valid folders: not a run table of all
    MissingRemoval result;
    EXPECT_TRUE(RemoveMissingEntry(list, "C:\\a\\gone", 1, result));
    // From the folder's first file on: "9=bad" is met and dropped, "=orphan" lies before it.
    EXPECT_EQ(result.removed, 2u);
    EXPECT_EQ(list.FileCount(), 2u);
    EXPECT_EQ(list.FileLine(0), "=orphan");
    EXPECT_EQ(list.FileLine(1), "1=keep");
}

// ---- the clean-up

struct FakeDisk {
    // What exists, by exact path. A path not listed here is missing, so an empty FakeDisk is a
    // disk on which nothing is found.
    std::set<std::string> folders, files;
    std::set<char> missingDrives;
    size_t folderProbes = 0, fileProbes = 0;
    // With SIZE_MAX the progress callback goes on saying yes, so the clean-up runs to its end.
    size_t stopAfter = SIZE_MAX;
    // The callbacks point back to this object, so it must stay alive and in place while they are
    // used. Changes made to it after this call are still seen.
    CleanProbes Probes() {
        return {
            [this](std::string_view p) {
                // The count goes up before the lookup, so questions about missing folders are
                // counted as well.
                return ++folderProbes, folders.count(std::string(p)) > 0;
            },
            [this](std::string_view p) { return ++fileProbes, files.count(std::string(p)) > 0; },
            [this](std::string_view p) { return missingDrives.count(p[0]) > 0; },
            [this](size_t processed, size_t) { return processed < stopAfter; }};
    }
};

// Tests begin with a disk that matches the list and then take away what should be missing. No
// drive is marked as missing.
FakeDisk DiskWithEverything(const SearchList& list) {
    FakeDisk disk;
    for (size_t i = 0; i < list.FolderCount(); ++i)
        disk.folders.insert(std::string(list.FolderPath(i)));
    for (size_t k = 0; k < list.FileCount(); ++k) disk.files.insert(FileEntryPath(list, k));
    return disk;
}

TEST(ListMaintenance, CleanUpWithNothingMissingChangesNothing) {
    SearchList list = MakeList();
    const std::vector<std::string> before = Paths(list);
    FakeDisk disk = DiskWithEverything(list);
    CleanResult result = CleanSearchList(list, disk.Probes(), /*keepMissingDrives=*/false);
    EXPECT_EQ(result.removed, 0u);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(Paths(list), before);
}

TEST(ListMaintenance, CleanUpDropsAVanishedFolderWithOneLookAtTheDisk) {
    SearchList list = MakeList();
    FakeDisk disk = DiskWithEverything(list);
    disk.folders.erase("C:\\b");
    // The files must go together with their folder, as on a real disk, or the fake would still
    // report them as present.
    for (const char* file : {"C:\\b\\b0", "C:\\b\\b1", "C:\\b\\b2"}) disk.files.erase(file);
    disk.files.erase("C:\\a\\a1");
    CleanResult result = CleanSearchList(list, disk.Probes(), false);
    EXPECT_EQ(result.removed, 5u);  // the folder, its three files, a1
    EXPECT_EQ(list.FolderPath(2), "");
    EXPECT_EQ(Paths(list),
              (std::vector<std::string>{"C:\\a\\a0", "C:\\a\\a2", "C:\\a\\a3", "D:\\x\\x0",
                                        "D:\\x\\x1", "D:\\x\\x2", "C:\\A\\A0", "C:\\A\\a1"}));
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=3", "D=3", "C=2"}));
    EXPECT_EQ(list.FileDriveCounts, RebuiltFileRuns(list));
    // Files of the emptied folder are dropped without asking the disk about each one.
    EXPECT_EQ(disk.fileProbes, 9u);
}

TEST(ListMaintenance, CleanUpAndUnpluggedDrive) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        SearchList list = MakeList();
        FakeDisk disk = DiskWithEverything(list);
        // The drive itself is reported missing, apart from its paths being gone. This is what
        // `keep` acts on: with it D: stays whole, without it the root, D:\x and three files make
        // 5.
        disk.missingDrives.insert('D');
        disk.folders.erase("D:");
        disk.folders.erase("D:\\x");
        for (const char* file : {"D:\\x\\x0", "D:\\x\\x1", "D:\\x\\x2"}) disk.files.erase(file);
        CleanResult result = CleanSearchList(list, disk.Probes(), keep);
        EXPECT_EQ(result.removed, keep ? 0u : 5u);
        EXPECT_EQ(list.FolderPath(4), keep ? "D:\\x" : "");
        EXPECT_EQ(list.FileCount(), keep ? 12u : 9u);
        // Holds both ways: with the drive kept the runs are unchanged, and without it the two C
        // runs join.
        EXPECT_EQ(list.FileDriveCounts, RebuiltFileRuns(list));
    }
}

TEST(ListMaintenance, CancelledCleanUpKeepsWhatItRemoved) {
    SearchList list = MakeList();
    FakeDisk disk;           // nothing exists
    // Progress counts folders and files together. The file pass goes from the end of the list, so
    // the three files reached are places 11, 10 and 9.
    disk.stopAfter = 6 + 3;  // the folder pass, then the last three files
    CleanResult result = CleanSearchList(list, disk.Probes(), false);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.removed, 6u + 3u);
    EXPECT_EQ(list.FileCount(), 9u);
    // The runs count places in the list: the files left behind by emptied folders keep theirs.
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=7", "D=2"}));
}

TEST(ListMaintenance, RemovalSurvivesSaveAndReload) {
    testing::TempDir app;
    SearchList list = MakeList();
    RemoveEntries(list, ResolveRowEntries(list, {{"C:\\a\\a1", 1, 1}, {"C:\\b", 0, 2}}));
    MissingRemoval missing;
    // Uses the other way of removing as well, so the saved list holds entries emptied by both.
    RemoveMissingEntry(list, "D:\\x", 0, missing);
    ASSERT_TRUE(SaveSearchList(app.Path() + "/", list));
    SearchList loaded;
    ASSERT_TRUE(LoadSearchList(app.Path() + "/", loaded));
    // The run tables are loaded by a call of their own, after the list.
    LoadDriveCounts(app.Path() + "/", loaded);
    EXPECT_EQ(Paths(loaded), Paths(list));
    // Emptied folder entries must survive the file as empty ones. If they were dropped on the way,
    // the files of C:\A, which refer to folder 5, would end up with the wrong folder or none.
    EXPECT_EQ(loaded.FolderCount(), list.FolderCount());
    EXPECT_EQ(loaded.FolderPath(2), "");
    EXPECT_EQ(loaded.FileDriveCounts, list.FileDriveCounts);
    EXPECT_EQ(loaded.FolderDriveCounts, list.FolderDriveCounts);
}

}  // namespace kestrel
