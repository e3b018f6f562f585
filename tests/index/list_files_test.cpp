#include "index/list_files.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/find_entry.h"
#include "test_support.h"

extern char** environ;

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kRootInfo = "yyyy/mm/dd hh:nnyyyy/mm/dd hh:nn00";
const std::string kTimes = "2024/01/02 03:042024/05/06 07:08";

const char* const kListFiles[] = {"sach.txt",      "sachfile.txt",  "sachinfo1.txt",
                                  "sachinfo2.txt", "folderdat.txt", "filedat.txt"};

// What a save leaves in the data folder: the six list files, the record of them and their image.
std::set<std::string> SavedFiles() {
    std::set<std::string> names(std::begin(kListFiles), std::end(kListFiles));
    names.insert("sachlist.manifest");
    names.insert("sachlist.img");
    return names;
}

std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

std::set<std::string> FolderListing(const std::string& folder) {
    const std::vector<std::string> names = testing::FolderNames(folder);
    return std::set<std::string>(names.begin(), names.end());
}

// A small list of two drives with its drive-run tables.
SearchList SampleList() {
    SearchList list;
    list.LoadEntries("C:\r\nC:\\A\r\nD:\r\n",
                     kRootInfo + "\r\n" + kTimes + "20\r\n" + kRootInfo + "\r\n",
                     "0=a.txt\r\n1=b=c.txt\r\n2=d.txt\r\n",
                     kTimes + "101\r\n" + kTimes + "165000000000\r\n" + kTimes + "080\r\n");
    list.FolderDriveCounts = {"C=2", "D=1"};
    list.FileDriveCounts = {"C=2", "D=1"};
    return list;
}

// ---- loading

TEST(ListFilesLoad, LoadsTheFourListFiles) {
    TempDir app;
    ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
    SearchList list;
    ASSERT_TRUE(LoadSearchList(app.Path(), list));
    EXPECT_EQ(Join(list.FolderPathsText()), "C:\r\nC:\\A\r\nD:\r\n");
    EXPECT_EQ(list.FileLine(1), "1=b=c.txt");
    EXPECT_EQ(list.FileSizeKB(1), 5000000000u);
    // The drive-run tables come with the list, from the same set.
    EXPECT_EQ(list.FolderDriveCounts, (std::vector<std::string>{"C=2", "D=1"}));
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=2", "D=1"}));
    SearchList counts;
    LoadDriveCounts(app.Path(), counts);
    EXPECT_EQ(counts.FolderDriveCounts, list.FolderDriveCounts);
    EXPECT_EQ(counts.FileDriveCounts, list.FileDriveCounts);
}

TEST(ListFilesLoad, OneMissingFileLoadsNothing) {
    for (const char* missing : {"sach.txt", "sachfile.txt", "sachinfo1.txt", "sachinfo2.txt"}) {
        TempDir app;
        ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
        ASSERT_EQ(unlink((DataDir(app.Path()) + missing).c_str()), 0);
        SearchList list;
        list.AppendDriveRoot("Z:");
        list.AppendFile(0, "kept", EntryInfo{});
        EXPECT_FALSE(LoadSearchList(app.Path(), list)) << missing;
        EXPECT_EQ(Join(list.FolderPathsText()), "Z:\r\n") << missing;
        EXPECT_EQ(Join(list.FileNamesText()), "0=kept\r\n") << missing;
    }
}

TEST(ListFilesLoad, AFolderInPlaceOfAListFileLoadsNothing) {
    TempDir app;
    ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
    ASSERT_EQ(unlink((DataDir(app.Path()) + "sachinfo2.txt").c_str()), 0);
    MakeDir(DataDir(app.Path()) + "sachinfo2.txt");
    SearchList list;
    EXPECT_FALSE(LoadSearchList(app.Path(), list));
    EXPECT_EQ(list.FolderCount(), 0u);
}

// A FIFO in place of a list file hung the start; a link to /dev/zero ate memory.
TEST(ListFilesLoad, FilesThatAreNotRegularAreNotRead) {
    for (const char* kind : {"fifo", "zero"}) {
        for (const char* name : kListFiles) {
            TempDir app;
            ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
            const std::string path = DataDir(app.Path()) + name;
            ASSERT_EQ(unlink(path.c_str()), 0);
            if (std::string(kind) == "fifo")
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            else
                ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
            SearchList list;
            const bool listFile = std::string(name).starts_with("sach");
            EXPECT_EQ(LoadSearchList(app.Path(), list), !listFile) << kind << " " << name;
            LoadDriveCounts(app.Path(), list);
            const size_t tables = list.FolderDriveCounts.size() + list.FileDriveCounts.size();
            EXPECT_EQ(tables, listFile ? 4u : 2u) << kind << " " << name;
        }
    }
}

// A load tells a missing list from a damaged one: files that are not what the last save left
// were loaded without a word (a list file cut to nothing gave no hits), and a list file that
// was a FIFO, a folder or a link to a device read as no list at all.
TEST(ListFilesLoad, DamageIsToldApartFromAMissingList) {
    struct Row {
        const char* what;
        std::function<void(const std::string& data)> harm;
        bool loaded;
        ListDamage damage;
    };
    const Row rows[] = {
        {"as saved", [](const std::string&) {}, true, ListDamage::None},
        {"missing", [](const std::string& data) { unlink((data + "sach.txt").c_str()); }, false,
         ListDamage::None},
        {"cut to nothing",
         [](const std::string& data) { ASSERT_EQ(truncate((data + "sach.txt").c_str(), 0), 0); },
         true, ListDamage::Unverified},
        {"written by hand, no record",
         [](const std::string& data) {
             unlink((data + "sachlist.manifest").c_str());
             WriteFile(data + "sachfile.txt", "0=x.txt\r\n");
         },
         true, ListDamage::None},
        {"a folder",
         [](const std::string& data) {
             unlink((data + "sachfile.txt").c_str());
             MakeDir(data + "sachfile.txt");
         },
         false, ListDamage::Unreadable},
        {"a FIFO",
         [](const std::string& data) {
             unlink((data + "sachinfo1.txt").c_str());
             ASSERT_EQ(mkfifo((data + "sachinfo1.txt").c_str(), 0600), 0);
         },
         false, ListDamage::Unreadable},
        {"a link to /dev/zero",
         [](const std::string& data) {
             unlink((data + "sachinfo2.txt").c_str());
             ASSERT_EQ(symlink("/dev/zero", (data + "sachinfo2.txt").c_str()), 0);
         },
         false, ListDamage::Unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir app;
        ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
        row.harm(DataDir(app.Path()));
        SearchList list;
        ListDamage damage = ListDamage::Unverified;
        EXPECT_EQ(LoadSearchList(app.Path(), list, &damage), row.loaded);
        EXPECT_EQ(damage, row.damage);
    }
}

TEST(ListFilesLoad, MissingDriveRunFileLeavesItsTableEmpty) {
    TempDir app;
    ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
    ASSERT_EQ(unlink((DataDir(app.Path()) + "filedat.txt").c_str()), 0);
    SearchList list;
    list.FileDriveCounts = {"X=9"};
    LoadDriveCounts(app.Path(), list);
    EXPECT_EQ(list.FolderDriveCounts, (std::vector<std::string>{"C=2", "D=1"}));
    EXPECT_TRUE(list.FileDriveCounts.empty());
}

TEST(ListFilesLoad, DriveRunFilesReadAnyLineEnd) {
    TempDir app;
    WriteFile(DataDir(app.Path()) + "folderdat.txt", std::string("C=5\rD=2\nE=1", 11));
    WriteFile(DataDir(app.Path()) + "filedat.txt", std::string("C=7\r\n\0D=3\r\n", 11));
    SearchList list;
    LoadDriveCounts(app.Path(), list);
    EXPECT_EQ(list.FolderDriveCounts, (std::vector<std::string>{"C=5", "D=2", "E=1"}));
    EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=7"}));
}

// A save killed mid-write left temporary files of hundreds of megabytes until the same file
// happened to be written again. The start removes those of dead writers, whichever file they
// were for, and keeps those of a process that is saving right now.
TEST(ListFilesLoad, LoadingRemovesTemporaryFilesOfDeadWriters) {
    pid_t dead = 0;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawnp(&dead, "true", nullptr, nullptr, argv, environ), 0);
    waitpid(dead, nullptr, 0);
    const std::string deadSuffix = ".tmp-" + std::to_string(dead) + "-abcdefgh";
    const std::string liveSuffix = ".tmp-" + std::to_string(getpid()) + "-abcdefgh";
    struct Loader {
        const char* what;
        void (*load)(const std::string& appDir);
    } loaders[] = {
        {"LoadSearchList",
         [](const std::string& appDir) {
             SearchList list;
             LoadSearchList(appDir, list);
         }},
        {"LoadDriveCounts",
         [](const std::string& appDir) {
             SearchList list;
             LoadDriveCounts(appDir, list);
         }},
    };
    for (const Loader& loader : loaders) {
        TempDir app;
        ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
        const std::string data = DataDir(app.Path());
        std::set<std::string> before = FolderListing(data);
        for (const char* name : {"sachfile.txt", "filedat.txt", "searchdata.ini"}) {
            WriteFile(data + name + deadSuffix, "half");
            WriteFile(data + name + liveSuffix, "half");
        }
        // Names that only look alike are no temporary files of ours.
        WriteFile(data + "notes.tmp-12-x", "mine");
        WriteFile(data + "notes.tmp-abc-abcdefgh", "mine");
        loader.load(app.Path());
        std::set<std::string> expected = before;
        for (const char* name : {"sachfile.txt", "filedat.txt", "searchdata.ini"})
            expected.insert(name + liveSuffix);
        expected.insert({"notes.tmp-12-x", "notes.tmp-abc-abcdefgh"});
        EXPECT_EQ(FolderListing(data), expected) << loader.what;
    }
}

// ---- the list summary

TEST(ListFilesInfo, CountsWithGroupedDigits) {
    TempDir app;
    const struct {
        size_t folders, files;
        std::string text;
    } rows[] = {
        {0, 0, " Folder:   File: "},  // a count of 0 is an empty text
        {1, 0, " Folder: 1  File: "},
        {999, 1000, " Folder: 999  File: 1,000"},
        {12, 1234567, " Folder: 12  File: 1,234,567"},
    };
    for (const auto& row : rows) {
        SearchList list;
        for (size_t i = 0; i < row.folders; ++i) list.AppendDriveRoot("C:");
        list.Reserve(0, row.files, 0);
        for (size_t k = 0; k < row.files; ++k) list.AppendFile(0, "", EntryInfo{});
        EXPECT_EQ(ShowListInfo(app.Path(), list).text, row.text);
    }
}

TEST(ListFilesInfo, HintNamesTheTimeOfTheLastSave) {
    TempDir app;
    SearchList list;
    EXPECT_EQ(ShowListInfo(app.Path(), list).hint, "検索リストの情報");
    ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
    const long long saved = 1700000000;  // 2023-11-14
    testing::SetTimes(DataDir(app.Path()) + "sach.txt", saved);
    EXPECT_EQ(ShowListInfo(app.Path(), list).hint,
              "検索リストの情報|リストを更新した日時 " + FileTimeToText(saved));
    // Only sach.txt gives the time.
    ASSERT_EQ(unlink((DataDir(app.Path()) + "sach.txt").c_str()), 0);
    EXPECT_EQ(ShowListInfo(app.Path(), list).hint, "検索リストの情報");
}

// A save cut short after it renamed sach.txt leaves the previous set for the loads: the hint
// gives the time of that set's sach.txt, not of the new one.
TEST(ListFilesInfo, HintNamesTheTimeOfTheSetALoadReads) {
    TempDir app;
    const std::string data = DataDir(app.Path());
    ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
    SearchList next = SampleList();
    next.AppendFile(0, "next.txt", EntryInfo{});
    SetSaveStopForTesting(4);
    EXPECT_FALSE(SaveSearchList(app.Path(), next));
    SetSaveStopForTesting(0);
    ASSERT_EQ(CheckListSet(app.Path()), ListSetSource::Previous);
    testing::SetTimes(data + "sach.txt", 1700000000);
    struct stat previous;
    ASSERT_EQ(stat((data + "sach.txt.prev").c_str(), &previous), 0);
    ASSERT_NE(FileTimeToText(previous.st_mtim.tv_sec), FileTimeToText(1700000000));
    SearchList list;
    EXPECT_EQ(ShowListInfo(app.Path(), list).hint,
              "検索リストの情報|リストを更新した日時 " + FileTimeToText(previous.st_mtim.tv_sec));
}

// ---- saving

TEST(ListFilesSave, WritesAllSixFilesAndTheirRecordAndNothingElse) {
    TempDir app;
    SearchList list = SampleList();
    ASSERT_TRUE(SaveSearchList(app.Path(), list));  // the data folder is created
    const std::string data = DataDir(app.Path());
    EXPECT_EQ(FolderListing(data), SavedFiles());
    EXPECT_EQ(ReadFile(data + "sach.txt"), "C:\r\nC:\\A\r\nD:\r\n");
    EXPECT_EQ(ReadFile(data + "sachinfo1.txt"),
              kRootInfo + "\r\n" + kTimes + "20\r\n" + kRootInfo + "\r\n");
    EXPECT_EQ(ReadFile(data + "sachfile.txt"), "0=a.txt\r\n1=b=c.txt\r\n2=d.txt\r\n");
    EXPECT_EQ(ReadFile(data + "sachinfo2.txt"),
              kTimes + "101\r\n" + kTimes + "165000000000\r\n" + kTimes + "080\r\n");
    EXPECT_EQ(ReadFile(data + "folderdat.txt"), "C=2\r\nD=1\r\n");
    EXPECT_EQ(ReadFile(data + "filedat.txt"), "C=2\r\nD=1\r\n");

    // An empty list is six empty files.
    SearchList empty;
    ASSERT_TRUE(SaveSearchList(app.Path(), empty));
    for (const char* name : kListFiles) EXPECT_EQ(ReadFile(data + name), "") << name;
    EXPECT_EQ(FolderListing(data), SavedFiles());
}

TEST(ListFilesSave, SavedListLoadsBackTheSame) {
    TempDir app;
    SearchList list = SampleList();
    list.EmptyFolder(2);  // a removed folder at the end: the file ends in an empty line
    ASSERT_TRUE(SaveSearchList(app.Path(), list));
    EXPECT_TRUE(ReadFile(DataDir(app.Path()) + "sach.txt").ends_with("\r\n\r\n"));
    SearchList loaded;
    ASSERT_TRUE(LoadSearchList(app.Path(), loaded));
    EXPECT_EQ(loaded.FolderCount(), 3u);
    EXPECT_EQ(Join(loaded.FolderPathsText()), Join(list.FolderPathsText()));
    EXPECT_EQ(Join(loaded.FolderInfosText()), Join(list.FolderInfosText()));
    EXPECT_EQ(Join(loaded.FileNamesText()), Join(list.FileNamesText()));
    EXPECT_EQ(Join(loaded.FileInfosText()), Join(list.FileInfosText()));
}

TEST(ListFilesSave, NeverReplacesASetNewerThanTheOneItWasBasedOn) {
    TempDir app;
    uint64_t first = 0;
    ASSERT_EQ(SaveSearchListOver(app.Path(), SampleList(), 0, &first), SaveOutcome::Saved);
    SearchList mine;
    uint64_t loaded = 0;
    ASSERT_TRUE(LoadSearchList(app.Path(), mine, nullptr, &loaded));
    EXPECT_EQ(loaded, first);
    EXPECT_GT(first, 0u);

    // Another program saves a list of its own meanwhile.
    SearchList theirs = SampleList();
    theirs.AppendFile(0, "theirs.txt", EntryInfo{});
    uint64_t second = 0;
    ASSERT_EQ(SaveSearchListOver(app.Path(), theirs, first, &second), SaveOutcome::Saved);
    EXPECT_GT(second, first);

    mine.AppendFile(0, "mine.txt", EntryInfo{});
    uint64_t untouched = 12345;
    EXPECT_EQ(SaveSearchListOver(app.Path(), mine, loaded, &untouched), SaveOutcome::NewerOnDisk);
    EXPECT_EQ(untouched, 12345u);
    SearchList now;
    ASSERT_TRUE(LoadSearchList(app.Path(), now, nullptr, &loaded));
    EXPECT_EQ(loaded, second);
    EXPECT_EQ(Join(now.FileNamesText()), Join(theirs.FileNamesText()));
    // Based on what is on disk, or on any generation, it goes ahead.
    EXPECT_EQ(SaveSearchListOver(app.Path(), mine, second), SaveOutcome::Saved);
    EXPECT_TRUE(SaveSearchList(app.Path(), theirs));
}

// Generations only count up: a set whose files were changed since their record still has the
// record's generation (a save based on an older one is refused, one based on it goes on from
// there), and a save after one cut short goes on from the cut save's record, which a load may
// never have read but another program may have seen.
TEST(ListFilesSave, GenerationsCountOnOverChangedAndCutSets) {
    TempDir app;
    const std::string data = DataDir(app.Path());
    uint64_t first = 0, second = 0;
    ASSERT_EQ(SaveSearchListOver(app.Path(), SampleList(), kAnyGeneration, &first),
              SaveOutcome::Saved);
    ASSERT_EQ(SaveSearchListOver(app.Path(), SampleList(), first, &second), SaveOutcome::Saved);
    WriteFile(data + "sachfile.txt", ReadFile(data + "sachfile.txt") + "0=by hand.txt\r\n");
    SearchList list;
    ListDamage damage = ListDamage::None;
    uint64_t loaded = 0;
    ASSERT_TRUE(LoadSearchList(app.Path(), list, &damage, &loaded));
    EXPECT_EQ(damage, ListDamage::Unverified);
    EXPECT_EQ(loaded, second);
    EXPECT_EQ(SaveSearchListOver(app.Path(), SampleList(), first), SaveOutcome::NewerOnDisk);
    uint64_t third = 0;
    ASSERT_EQ(SaveSearchListOver(app.Path(), SampleList(), loaded, &third), SaveOutcome::Saved);
    EXPECT_EQ(third, second + 1);

    // Cut after the new record is in place: the load reads the previous set, the next save
    // gets a generation of its own.
    SearchList other = SampleList();
    other.AppendFile(0, "other.txt", EntryInfo{});
    SetSaveStopForTesting(3);
    EXPECT_FALSE(SaveSearchList(app.Path(), other));
    SetSaveStopForTesting(0);
    ASSERT_EQ(CheckListSet(app.Path()), ListSetSource::Previous);
    ASSERT_TRUE(LoadSearchList(app.Path(), list, nullptr, &loaded));
    EXPECT_EQ(loaded, third);
    uint64_t fourth = 0;
    ASSERT_EQ(SaveSearchListOver(app.Path(), SampleList(), loaded, &fourth), SaveOutcome::Saved);
    EXPECT_EQ(fourth, third + 2);
}

TEST(ListFilesSave, ListFilesOfManyMegabytesLoadBackTheSame) {
    // Large files are read in pieces on several threads; 100,000 names of about 200 bytes make
    // a FileNames file of some 20 MB.
    TempDir app;
    SearchList list;
    list.AppendDriveRoot("C:");
    EntryInfo info{PackTimeText("2024/01/02 03:04"), PackTimeText("2024/05/06 07:08"), 0x10, 7};
    for (int k = 0; k < 100000; ++k) {
        std::string name =
            std::to_string(k) + std::string(190 + k % 17, static_cast<char>('a' + k % 26));
        info.sizeKB = static_cast<uint64_t>(k) * 977;
        list.AppendFile(0, name, info);
    }
    ASSERT_TRUE(SaveSearchList(app.Path(), list));
    ASSERT_GT(ReadFile(DataDir(app.Path()) + "sachfile.txt").size(), size_t{16} << 20);
    SearchList loaded;
    ASSERT_TRUE(LoadSearchList(app.Path(), loaded));
    ASSERT_EQ(loaded.FileCount(), list.FileCount());
    EXPECT_TRUE(Join(loaded.FileNamesText()) == Join(list.FileNamesText()));
    EXPECT_TRUE(Join(loaded.FileInfosText()) == Join(list.FileInfosText()));
}

// A save that cannot complete leaves the files of the previous save as they were.
class ListFilesFailedSave : public ::testing::Test {
  protected:
    void SetUp() override {
        SearchList previous;
        previous.LoadEntries("C:\r\n", kRootInfo + "\r\n", "0=old.txt\r\n", kTimes + "101\r\n");
        previous.FolderDriveCounts = {"C=1"};
        previous.FileDriveCounts = {"C=1"};
        ASSERT_TRUE(SaveSearchList(app_.Path(), previous));
        for (const char* name : kListFiles) before_.push_back(ReadFile(data_ + name));
    }

    // Every list file but `except` holds what it held before.
    void ExpectPreviousFiles(const std::string& except) {
        for (size_t i = 0; i < std::size(kListFiles); ++i) {
            if (kListFiles[i] == except) continue;
            EXPECT_EQ(ReadFile(data_ + kListFiles[i]), before_[i]) << kListFiles[i];
        }
    }

    TempDir app_;
    const std::string data_ = DataDir(app_.Path());
    std::vector<std::string> before_;
};

TEST_F(ListFilesFailedSave, ReadOnlyDataFolderLeavesThePreviousFiles) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions are not enforced for root";
    ASSERT_EQ(chmod(data_.c_str(), 0555), 0);
    EXPECT_FALSE(SaveSearchList(app_.Path(), SampleList()));
    chmod(data_.c_str(), 0755);
    ExpectPreviousFiles("");
    EXPECT_EQ(FolderListing(data_), SavedFiles());
}

// ---- saves cut short

// The whole content of a loaded list, drive-run tables included.
std::string LoadedSet(const std::string& appDir) {
    SearchList list;
    if (!LoadSearchList(appDir, list)) return "(nothing)";
    LoadDriveCounts(appDir, list);
    std::string text = Join(list.FolderPathsText()) + "|" + Join(list.FolderInfosText()) + "|" +
                       Join(list.FileNamesText()) + "|" + Join(list.FileInfosText()) + "|";
    for (const std::string& line : list.FolderDriveCounts) text += line + ",";
    for (const std::string& line : list.FileDriveCounts) text += line + ";";
    return text;
}

SearchList OtherList(const char* name) {
    SearchList list;
    list.LoadEntries("E:\r\n", kRootInfo + "\r\n", std::string("0=") + name + "\r\n",
                     "2023/01/01 00:002023/01/01 00:0010" + std::string(name) + "\r\n");
    list.FolderDriveCounts = {"E=1"};
    list.FileDriveCounts = {"E=1"};
    return list;
}

class ScopedSaveStop {
  public:
    explicit ScopedSaveStop(int step) { SetSaveStopForTesting(step); }
    ~ScopedSaveStop() { SetSaveStopForTesting(0); }
    ScopedSaveStop(const ScopedSaveStop&) = delete;  // restores once
    ScopedSaveStop& operator=(const ScopedSaveStop&) = delete;
};

// A save stopped after each of its steps, as a kill there would, over a list saved by this
// version and over one from an older version (no record). Up to the last rename the next load
// sees the old list, from then on the new one; never a mix. A second save cut short in the
// middle of its renames keeps to the same whole list, and a complete save afterwards leaves
// nothing of the cut saves behind.
TEST(ListFilesSaveCut, EveryStepLeavesAWholeSet) {
    struct Row {
        int step;
        bool newSet;
        ListSetSource source;
        ListSetSource sourceWithoutRecord;
    } rows[] = {
        {1, false, ListSetSource::Saved, ListSetSource::Unrecorded},
        {2, false, ListSetSource::Saved, ListSetSource::Unrecorded},
        {3, false, ListSetSource::Previous, ListSetSource::Previous},
        {4, false, ListSetSource::Previous, ListSetSource::Previous},
        {6, false, ListSetSource::Previous, ListSetSource::Previous},
        {8, false, ListSetSource::Previous, ListSetSource::Previous},
        {9, true, ListSetSource::Saved, ListSetSource::Saved},
        {10, true, ListSetSource::Saved, ListSetSource::Saved},
    };
    for (bool recorded : {true, false}) {
        for (const Row& row : rows) {
            const std::string what =
                "step " + std::to_string(row.step) + (recorded ? "" : " without record");
            TempDir app;
            const std::string data = DataDir(app.Path());
            ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
            if (!recorded) {
                ASSERT_EQ(unlink((data + "sachlist.manifest").c_str()), 0);
            }
            const std::string oldSet = LoadedSet(app.Path());
            SearchList next = OtherList("new.txt");
            {
                ScopedSaveStop stop(row.step);
                EXPECT_FALSE(SaveSearchList(app.Path(), next)) << what;
            }
            TempDir expectedApp;
            ASSERT_TRUE(SaveSearchList(expectedApp.Path(), next));
            const std::string newSet = LoadedSet(expectedApp.Path());
            const std::string whole = row.newSet ? newSet : oldSet;
            EXPECT_EQ(LoadedSet(app.Path()), whole) << what;
            EXPECT_EQ(CheckListSet(app.Path()), recorded ? row.source : row.sourceWithoutRecord)
                << what;

            {
                ScopedSaveStop stop(6);  // three of the six files renamed
                EXPECT_FALSE(SaveSearchList(app.Path(), OtherList("third.txt"))) << what;
            }
            EXPECT_EQ(LoadedSet(app.Path()), whole) << what << ", then cut again";

            SearchList last = OtherList("last.txt");
            ASSERT_TRUE(SaveSearchList(app.Path(), last)) << what;
            TempDir lastApp;
            ASSERT_TRUE(SaveSearchList(lastApp.Path(), last));
            EXPECT_EQ(LoadedSet(app.Path()), LoadedSet(lastApp.Path())) << what;
            EXPECT_EQ(CheckListSet(app.Path()), ListSetSource::Saved) << what;
            EXPECT_EQ(FolderListing(data), SavedFiles()) << what;
        }
    }
}

// The record trusts an untouched file by its inode and time, and a copied one by its hash; a
// file changed after the save is loaded as it is.
TEST(ListFilesSaveCut, RecordChecksCopiedAndChangedFiles) {
    TempDir app;
    const std::string data = DataDir(app.Path());
    ASSERT_TRUE(SaveSearchList(app.Path(), SampleList()));
    EXPECT_EQ(CheckListSet(app.Path()), ListSetSource::Saved);
    const std::string saved = LoadedSet(app.Path());

    TempDir copy;
    for (const std::string& name : SavedFiles())
        WriteFile(DataDir(copy.Path()) + name, ReadFile(data + name));
    EXPECT_EQ(CheckListSet(copy.Path()), ListSetSource::Saved);
    EXPECT_EQ(LoadedSet(copy.Path()), saved);

    const std::string changed = "0=changed.txt\r\n1=b=c.txt\r\n2=d.txt\r\n";
    WriteFile(DataDir(copy.Path()) + "sachfile.txt", changed);
    EXPECT_EQ(CheckListSet(copy.Path()), ListSetSource::Unverified);
    SearchList list;
    ASSERT_TRUE(LoadSearchList(copy.Path(), list));
    EXPECT_EQ(Join(list.FileNamesText()), changed);

    // A record of another version, or a damaged one, is no record.
    for (const char* text : {"kestrel list set 2\n", "kestrel list set 1\ngeneration x\n", ""}) {
        WriteFile(data + "sachlist.manifest", text);
        EXPECT_EQ(CheckListSet(app.Path()), ListSetSource::Unrecorded) << text;
        EXPECT_EQ(LoadedSet(app.Path()), saved) << text;
    }
}

// ---- drive-run tables

struct DriveCountsRow {
    const char* what;
    std::vector<std::string> folders;
    std::vector<std::string> files;  // FileNames lines
    std::vector<std::string> folderCounts, fileCounts;
};

void CheckDriveCounts(const DriveCountsRow& row) {
    std::string paths, infos, names, fileInfos;
    for (const std::string& folder : row.folders) {
        paths += folder + "\r\n";
        infos += kTimes + "20\r\n";
    }
    for (const std::string& file : row.files) {
        names += file + "\r\n";
        fileInfos += kTimes + "101\r\n";
    }
    SearchList list;
    list.LoadEntries(paths, infos, names, fileInfos);
    list.FolderDriveCounts = {"stale"};
    list.FileDriveCounts = {"stale"};
    RebuildDriveCounts(list);
    EXPECT_EQ(list.FolderDriveCounts, row.folderCounts) << row.what;
    EXPECT_EQ(list.FileDriveCounts, row.fileCounts) << row.what;
}

TEST(ListFilesDriveCounts, Rebuild) {
    const DriveCountsRow rows[] = {
        // Lists as an update leaves them.
        {"two drives",
         {"C:", "C:\\A", "C:\\A\\B", "D:", "D:\\x"},
         {"0=r", "1=f", "2=g", "2=h", "4=i"},
         {"C=3", "D=2"},
         {"C=4", "D=1"}},
        {"drive without files", {"C:", "D:", "D:\\x"}, {"2=a"}, {"C=1", "D=2"}, {"D=1"}},
        {"lower-case letters", {"c:", "c:\\x", "d:"}, {"1=a"}, {"C=2", "D=1"}, {"C=1"}},
        {"empty list", {}, {}, {}, {}},
        // Damaged FileNames lines.
        {"empty number part is skipped",
         {"C:", "D:"},
         {"0=a", "=b", "1=c"},
         {"C=1", "D=1"},
         {"C=1", "D=1"}},
        {"number beyond the list is skipped",
         {"C:", "D:"},
         {"0=a", "2=b", "99=c", "1=d"},
         {"C=1", "D=1"},
         {"C=1", "D=1"}},
        {"not a number reads as 0",
         {"C:", "D:"},
         {"1=a", "abc=b", "1=c"},
         {"C=1", "D=1"},
         {"D=1", "C=1", "D=1"}},
        {"number too big for an integer reads as 0",
         {"C:", "D:"},
         {"99999999999=a", "1=b"},
         {"C=1", "D=1"},
         {"C=1", "D=1"}},
        {"leading zeros", {"C:", "D:"}, {"0001=a"}, {"C=1", "D=1"}, {"D=1"}},
    };
    for (const DriveCountsRow& row : rows) CheckDriveCounts(row);
}

TEST(ListFilesDriveCounts, CountsAddUpToTheListLengths) {
    SearchList list;
    list.LoadEntries("C:\r\nC:\\a\r\nC:\\a\\b\r\nD:\r\nD:\\c\r\nE:\r\n", "",
                     "0=1\r\n1=2\r\n1=3\r\n2=4\r\n4=5\r\n4=6\r\n5=7\r\n", "");
    RebuildDriveCounts(list);
    ASSERT_EQ(list.FolderDriveCounts, (std::vector<std::string>{"C=3", "D=2", "E=1"}));
    ASSERT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=4", "D=2", "E=1"}));
}

TEST(ListFilesDriveCounts, PumpRunsWhileCounting) {
    SearchList list;
    list.AppendDriveRoot("C:");
    for (int k = 0; k < 20000; ++k) list.AppendFile(0, "f", EntryInfo{});
    int pumped = 0;
    RebuildDriveCounts(list, [&] { ++pumped; });
    EXPECT_GE(pumped, 2);
    EXPECT_EQ(list.FileDriveCounts, std::vector<std::string>{"C=20000"});
}

// ---- former bugs

TEST_F(ListFilesFailedSave, TargetThatCannotBeReplacedLeavesThePreviousFiles) {
    // Each file in turn is a folder, so that its rename fails. The save went on renaming the
    // files after it and kept those renamed before it: a mix of old and new lists.
    for (const char* blocked : kListFiles) {
        std::string path = data_ + blocked;
        std::string keep = ReadFile(path);
        ASSERT_EQ(unlink(path.c_str()), 0);
        MakeDir(path);
        EXPECT_FALSE(SaveSearchList(app_.Path(), SampleList())) << blocked;
        ExpectPreviousFiles(blocked);
        EXPECT_EQ(FolderListing(data_), SavedFiles()) << "temporary files left by " << blocked;
        ASSERT_EQ(rmdir(path.c_str()), 0);
        WriteFile(path, keep);
    }
}

TEST(ListFilesDriveCounts, NegativeFolderNumberBelongsToNoFolder) {
    // "-1" was read as "not a number", that is folder 0, and counted in the first drive's run.
    CheckDriveCounts({"negative number",
                      {"C:", "D:"},
                      {"-1=a", "1=b", "-2147483648=c", "-7"},
                      {"C=1", "D=1"},
                      {"D=1"}});
    CheckDriveCounts(
        {"out of range is no number", {"C:", "D:"}, {"-99999999999=a"}, {"C=1", "D=1"}, {"C=1"}});
}

}  // namespace
}  // namespace kestrel
