/*
 * Checks the list builder from the bottom up: what one walk of a drive records, then how the
 * builder thread runs such walks and hands over the result. The tree tests lay out real files in a
 * temporary folder, map drive letters to folders in it, walk a drive into a SearchList and compare
 * its lines. A plain recursion serves as the measure for the walk's order and contents. The thread
 * tests add a host that logs the builder's calls, and the flags through which a build is stopped.
 * Test seams, code page and TZ are process-wide, so they are set again after use.
 */
#include "index/list_builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/drive_check.h"
#include "long_path_tree.h"
#include "platform/codepage.h"
#include "platform/find_entry.h"
#include "test_support.h"
#include "view/records.h"

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::TempDir;
using testing::WriteFile;

// An info line holds the creation time in characters 0 to 15, the write time in 16 to 31, a
// two-digit attribute code at 32 and, for files, the size in KB from 34 on. A drive's root has
// this pattern in place of dates, code 00 and no size.
const std::string kRootInfo = "yyyy/mm/dd hh:nnyyyy/mm/dd hh:nn00";

// Splits each piece on its own at CR LF: "a\r\nb\r\n" gives a and b. Text after the last break of
// a piece is dropped, so a line must not run from one piece into the next.
std::vector<std::string> Lines(const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    for (const std::string& piece : pieces) {
        size_t start = 0;
        for (size_t end = piece.find("\r\n"); end != std::string::npos;
             end = piece.find("\r\n", start)) {
            lines.push_back(piece.substr(start, end - start));
            start = end + 2;
        }
    }
    return lines;
}

std::vector<std::string> FolderPaths(const SearchList& list) {
    return Lines(list.FolderPathsText());
}
// Each line is "number=name", the number being the index of the file's folder in the folder list;
// 0 is the drive's root when one drive is walked.
std::vector<std::string> FileLines(const SearchList& list) {
    return Lines(list.FileNamesText());
}

// FileNames line -> info line.
std::map<std::string, std::string> FileInfos(const SearchList& list) {
    std::map<std::string, std::string> infos;
    for (size_t k = 0; k < list.FileCount(); ++k) infos[list.FileLine(k)] = list.FileInfoLine(k);
    return infos;
}
// Keyed by the listed path. Tests index the result directly, so a path the walk did not record
// gives an empty line, on which substr(32) throws and ends the test.
std::map<std::string, std::string> FolderInfos(const SearchList& list) {
    std::map<std::string, std::string> infos;
    for (size_t i = 0; i < list.FolderCount(); ++i)
        infos[std::string(list.FolderPath(i))] = list.FolderInfoLine(i);
    return infos;
}

// An application folder whose drives are folders inside it.
class ListBuilderTree : public ::testing::Test {
  protected:
    std::string Drive(char letter) const { return app_ / std::string(1, letter); }

    // Goes through drives.ini and DriveTable::Load rather than building the table in memory, so
    // the walks use drives as the program reads them. The folders need not exist: a missing one is
    // a case of its own.
    DriveTable Drives(const std::string& letters) {
        std::vector<std::pair<char, std::string>> drives;
        for (char letter : letters) drives.emplace_back(letter, Drive(letter));
        testing::WriteDrivesIni(app_.Path(), drives);
        return DriveTable::Load(app_.Path());
    }

    // One drive walked as the builder walks it: its root entry, then WalkFolder.
    SearchList Walk(const DriveTable& drives, const std::string& drive) {
        SearchList list;
        EngineFlags flags;
        // A true BuilderIdle is the request to stop, so it has to be false for the walk to record
        // anything.
        flags.BuilderIdle = false;
        // The root entry must come first: files directly on the drive carry its number, 0.
        list.AppendDriveRoot(drive);
        WalkFolder(drives, drive, list, flags);
        return list;
    }

    TempDir app_;
};

// ---- order and contents

TEST_F(ListBuilderTree, RootFilesFirstThenEachFolderWithItsFiles) {
    WriteFile(Drive('C') + "/r.txt", "r");
    WriteFile(Drive('C') + "/A/f.txt", "f");
    WriteFile(Drive('C') + "/A/B/g.txt", "g");
    SearchList list = Walk(Drives("C"), "C:");
    EXPECT_EQ(FolderPaths(list), (std::vector<std::string>{"C:", "C:\\A", "C:\\A\\B"}));
    EXPECT_EQ(FileLines(list), (std::vector<std::string>{"0=r.txt", "1=f.txt", "2=g.txt"}));
    EXPECT_EQ(list.FolderInfoLine(0), kRootInfo);
}

TEST_F(ListBuilderTree, SubtreesArePreOrderAndDotEntriesNeverAppear) {
    for (const char* folder : {"a/x/y", "a/z", "b", "c/d/e/f"}) MakeDir(Drive('C') + "/" + folder);
    for (const char* file : {"a/1", "a/x/2", "a/x/y/3", "b/4", "c/d/e/f/5", "c/6"})
        WriteFile(Drive('C') + "/" + file, "");
    DriveTable drives = Drives("C");
    SearchList list = Walk(drives, "C:");
    std::vector<std::string> folders = FolderPaths(list);
    // The root and nine folders: a, a\x, a\x\y, a\z, b, c, c\d, c\d\e and c\d\e\f. Siblings come
    // in the order the directory read gives, so the test checks the pre-order property instead of
    // a fixed sequence.
    ASSERT_EQ(folders.size(), 10u);
    for (size_t i = 1; i < folders.size(); ++i) {
        // Each folder's parent is the nearest earlier entry that is a prefix of it.
        std::string parent = folders[i].substr(0, folders[i].rfind('\\'));
        size_t p = i - 1;
        // Entries passed over on the way back must lie in the parent's subtree. For C:\a\z after
        // C:\a\x\y the search passes y and x, both below C:\a, and ends at C:\a. Stopping at 0
        // keeps the unsigned index from wrapping when the parent is missing.
        while (p > 0 && folders[p] != parent) {
            EXPECT_TRUE(folders[p].starts_with(parent + "\\"))
                << folders[i] << " after " << folders[p];
            --p;
        }
        EXPECT_EQ(folders[p], parent) << folders[i];
    }
    uint32_t previous = 0;
    for (size_t k = 0; k < list.FileCount(); ++k) {
        uint32_t folder = list.FileFolder(k);
        EXPECT_GE(folder, previous);  // folder numbers never decrease
        previous = folder;
        std::string name(list.FileName(k));
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        // The file lies in the folder its number names.
        EXPECT_TRUE(PathExistsNative(drives.ToNative(list.FolderPath(folder)) + "/" + name))
            << list.FileLine(k);
    }
    for (const std::string& folder : folders) {
        EXPECT_FALSE(folder.ends_with("\\.")) << folder;
        EXPECT_FALSE(folder.ends_with("\\..")) << folder;
    }
}

TEST_F(ListBuilderTree, EmptyOrMissingDriveGivesOnlyItsRoot) {
    MakeDir(Drive('D'));  // E: does not exist at all
    DriveTable drives = Drives("DE");
    for (const char* drive : {"D:", "E:"}) {
        SearchList list = Walk(drives, drive);
        EXPECT_EQ(FolderPaths(list), std::vector<std::string>{drive});
        EXPECT_EQ(Lines(list.FolderInfosText()), std::vector<std::string>{kRootInfo});
        EXPECT_EQ(list.FileCount(), 0u) << drive;
    }
}

TEST_F(ListBuilderTree, StopRequestedBeforeTheWalkRecordsNothing) {
    WriteFile(Drive('C') + "/A/f.txt", "f");
    DriveTable drives = Drives("C");
    SearchList list;
    EngineFlags flags;
    flags.BuilderIdle = true;
    list.AppendDriveRoot("C:");
    WalkFolder(drives, "C:", list, flags);
    EXPECT_EQ(FolderPaths(list), std::vector<std::string>{"C:"});
    EXPECT_EQ(list.FileCount(), 0u);
}

// ---- info lines

TEST_F(ListBuilderTree, SizesInKilobytes) {
    // Sizes round down to whole kilobytes, except that a file of 1 to 1023 bytes counts as 1: 1536
    // gives 1, 2049 gives 2, and only an empty file gives 0.
    const struct {
        const char* name;
        off_t bytes;
        const char* size;
    } rows[] = {
        {"empty", 0, "0"},   {"one", 1, "1"},    {"under", 1023, "1"}, {"kilo", 1024, "1"},
        {"half", 1536, "1"}, {"two", 2048, "2"}, {"odd", 2049, "2"},   {"mega", 1 << 20, "1024"},
    };
    for (const auto& row : rows) {
        WriteFile(Drive('C') + "/" + row.name, "");
        // truncate sets the length without writing data, so a big file costs next to no disk space
        // where the file system has sparse files.
        ASSERT_EQ(truncate((Drive('C') + "/" + row.name).c_str(), row.bytes), 0);
    }
    MakeDir(Drive('C') + "/folder");
    SearchList list = Walk(Drives("C"), "C:");
    std::map<std::string, std::string> infos = FileInfos(list);
    for (const auto& row : rows) {
        std::string info = infos["0=" + std::string(row.name)];
        ASSERT_GE(info.size(), 34u) << row.name;
        EXPECT_EQ(info.substr(34), row.size) << row.name;
    }
    EXPECT_EQ(FolderInfos(list)["C:\\folder"].size(), 34u);  // folders have no size
}

// The two sizes pass the 32-bit limits: 2 TiB is 2147483648 KB, one more than a signed 32-bit
// number holds, and 4 TiB + 5000 bytes is 4294967296 + 4 KB, beyond an unsigned one.
TEST_F(ListBuilderTree, SizesOfTerabytesKeepTheirValue) {
    const struct {
        const char* name;
        uint64_t bytes;
        uint64_t sizeKB;
    } rows[] = {
        {"two-tib", uint64_t{2} << 40, uint64_t{2} << 30},
        {"four-tib-plus", (uint64_t{4} << 40) + 5000, (uint64_t{4} << 30) + 4},
    };
    for (const auto& row : rows) {
        WriteFile(Drive('C') + "/" + row.name, "");
        // A refusal for either row skips the whole test, not just that row.
        if (truncate((Drive('C') + "/" + row.name).c_str(), static_cast<off_t>(row.bytes)) != 0)
            GTEST_SKIP() << "the file system holds no sparse file of " << row.bytes << " bytes";
    }
    SearchList list = Walk(Drives("C"), "C:");
    std::map<std::string, std::string> infos = FileInfos(list);
    for (size_t k = 0; k < list.FileCount(); ++k) {
        for (const auto& row : rows) {
            if (list.FileName(k) != row.name) continue;
            EXPECT_EQ(list.FileSizeKB(k), row.sizeKB) << row.name;
            EXPECT_EQ(list.FileInfoLine(k).substr(34), std::to_string(row.sizeKB)) << row.name;
        }
    }
}

// In the codes a plain file is 10 and a folder 20; hidden adds 2 and read-only 4, so .hidden-ro is
// 10 + 2 + 4 = 16 and ro-folder 20 + 4 = 24. A link to a file has the code of its target, a link
// to nothing has 08, and a FIFO 01.
TEST_F(ListBuilderTree, AttributeCodes) {
    const std::string c = Drive('C');
    WriteFile(c + "/plain.txt", "x");
    WriteFile(c + "/.hidden-ro", "x");
    chmod((c + "/.hidden-ro").c_str(), 0444);
    WriteFile(c + "/ro.txt", "x");
    chmod((c + "/ro.txt").c_str(), 0444);
    MakeDir(c + "/folder");
    MakeDir(c + "/.hidden-folder");
    MakeDir(c + "/ro-folder");
    // This folder must stay empty: an ordinary user cannot remove entries from a folder of mode
    // 0555, so the temporary folder could not be cleared.
    chmod((c + "/ro-folder").c_str(), 0555);
    ASSERT_EQ(mkfifo((c + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("plain.txt", (c + "/file-link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (c + "/broken-link").c_str()), 0);
    const std::map<std::string, std::string> expected = {
        // Files.
        {"0=plain.txt", "10"},
        {"0=.hidden-ro", "16"},  // hidden, read-only archive
        {"0=ro.txt", "14"},
        {"0=fifo", "01"},
        {"0=file-link", "10"},
        {"0=broken-link", "08"},
        // Folders.
        {"C:\\folder", "20"},
        {"C:\\.hidden-folder", "22"},
        {"C:\\ro-folder", "24"},
    };
    SearchList list = Walk(Drives("C"), "C:");
    std::map<std::string, std::string> infos = FileInfos(list);
    std::map<std::string, std::string> folderInfos = FolderInfos(list);
    infos.insert(folderInfos.begin(), folderInfos.end());
    for (const auto& [entry, code] : expected) {
        ASSERT_TRUE(infos.count(entry)) << entry;
        ASSERT_GE(infos[entry].size(), 34u) << entry;
        EXPECT_EQ(infos[entry].substr(32, 2), code) << entry;
    }
}

TEST_F(ListBuilderTree, TimesAreLocalTimeTexts) {
    const long long written = 1262401445;  // 2010-01-02 03:04:05 UTC
    WriteFile(Drive('C') + "/dated.txt", "x");
    MakeDir(Drive('C') + "/dated");
    testing::SetTimes(Drive('C') + "/dated.txt", written);
    testing::SetTimes(Drive('C') + "/dated", written + 86400);
    SearchList list = Walk(Drives("C"), "C:");
    FindRecord file, folder;
    // The test sets the write times but takes the creation times from StatEntry, because it does
    // not choose them. The folder's write time is one day later than the file's, so a mix-up of
    // the two shows.
    ASSERT_TRUE(StatEntry(Drive('C') + "/dated.txt", file));
    ASSERT_TRUE(StatEntry(Drive('C') + "/dated", folder));
    EXPECT_EQ(FileInfos(list)["0=dated.txt"].substr(0, 32),
              FileTimeToText(file.creationTime) + FileTimeToText(written));
    EXPECT_EQ(FolderInfos(list)["C:\\dated"],
              FileTimeToText(folder.creationTime) + FileTimeToText(written + 86400) + "20");
}

// The cached local time against a conversion of each time on its own, in zones with half-hour
// and quarter-hour offsets, daylight saving and an offset of whole minutes.
TEST(ListBuilderTime, PackLocalTimeEqualsFileTimeToText) {
    // POSIX zone strings count the offset westward, so CET-1 is one hour east of UTC; M3.5.0 is
    // the last Sunday of March.
    const char* zones[] = {
        "UTC0",
        "NST3:30NDT,M3.2.0,M11.1.0",             // -03:30 / -02:30
        "<+0545>-5:45",                          // +05:45
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",  // a half-hour daylight saving shift
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "<+0518>-5:18",  // not a multiple of a quarter hour
    };
    const char* saved = std::getenv("TZ");
    std::string previous = saved ? saved : "";
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        // A new thread starts with an empty cache.
        std::string firstDifference;
        std::thread([&] {
            std::mt19937_64 random(5);
            // Both sides of a minute and of a quarter hour, also before 1970: -1 belongs to 23:59
            // UTC of the day before, while a division that rounds towards zero would put it into
            // minute 0.
            std::vector<int64_t> times = {0,          59,         60,   899,  900,
                                          901,        -1,         -900, -901, 1710054000,
                                          1710057599, 1710057600,  // around a change
                                          4102444800};
            for (int i = 0; i < 20000; ++i)
                times.push_back(static_cast<int64_t>(random() % 5000000000ull) - 1000000000);
            // A step of 61 seconds also moves through the seconds of the minute; 20000 steps are
            // 1220000 seconds, a little over 14 days.
            for (int i = 0; i < 20000; ++i)  // every minute of two weeks in March
                times.push_back(1709251200 + i * 61);
            for (int64_t time : times) {
                // The buffer holds exactly the 16 characters of a time, with no room for a
                // terminator, so the strings below are made with an explicit length.
                char text[16];
                FormatPackedTime(PackLocalTime(time), text);
                std::string expected = FileTimeToText(time);
                if (std::string(text, 16) != expected && firstDifference.empty())
                    firstDifference = std::to_string(time) + ": " + std::string(text, 16) +
                                      " instead of " + expected;
            }
        }).join();
        EXPECT_EQ(firstDifference, "") << zone;
    }
    // A variable that was unset has to be unset again: to the C library an empty TZ is not the
    // same as none.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---- links, other drives, odd names, depth

TEST_F(ListBuilderTree, LinksAreRecordedButNeverEntered) {
    const std::string c = Drive('C');
    WriteFile(c + "/A/inside.txt", "x");
    // Each link has a folder as its target and so is listed as a folder, with nothing below it:
    // inside.txt appears once, although A can be reached through each of the four links.
    ASSERT_EQ(symlink("A", (c + "/link-to-A").c_str()), 0);
    ASSERT_EQ(symlink(".", (c + "/A/self").c_str()), 0);        // a cycle
    ASSERT_EQ(symlink("..", (c + "/A/parent").c_str()), 0);     // another
    ASSERT_EQ(symlink(c.c_str(), (c + "/A/root").c_str()), 0);  // and by absolute path
    SearchList list = Walk(Drives("C"), "C:");
    std::vector<std::string> folders = FolderPaths(list);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"C:", "C:\\A", "C:\\A\\parent", "C:\\A\\root",
                                                 "C:\\A\\self", "C:\\link-to-A"}));
    std::vector<std::string> unsorted = FolderPaths(list);
    // The file's line carries the folder's place in the walk's own order, which the sorted copy
    // has lost: if C:\link-to-A is read first, A is number 2 and the line is "2=inside.txt".
    size_t a = std::find(unsorted.begin(), unsorted.end(), "C:\\A") - unsorted.begin();
    EXPECT_EQ(FileLines(list), std::vector<std::string>{std::to_string(a) + "=inside.txt"});
    EXPECT_EQ(FolderInfos(list)["C:\\link-to-A"].substr(32), "20");
}

TEST_F(ListBuilderTree, RootOfAnotherDriveIsRecordedButNotEntered) {
    WriteFile(Drive('C') + "/mnt/other-drive.txt", "x");
    WriteFile(Drive('C') + "/own.txt", "x");
    // Drive D: is a folder inside drive C:. Walking C: must list C:\mnt but leave its files to D:,
    // or they would be in the list twice when both drives are built.
    std::vector<std::pair<char, std::string>> table = {{'C', Drive('C')},
                                                       {'D', Drive('C') + "/mnt"}};
    testing::WriteDrivesIni(app_.Path(), table);
    DriveTable drives = DriveTable::Load(app_.Path());
    SearchList c = Walk(drives, "C:");
    EXPECT_EQ(FolderPaths(c), (std::vector<std::string>{"C:", "C:\\mnt"}));
    EXPECT_EQ(FileLines(c), std::vector<std::string>{"0=own.txt"});
    SearchList d = Walk(drives, "D:");
    EXPECT_EQ(FileLines(d), std::vector<std::string>{"0=other-drive.txt"});
}

// A line break would split its list line in two; it used to become "?", and the entry then
// named no file.
TEST_F(ListBuilderTree, LineBreaksInNamesAreEscapedAndNameTheirFiles) {
    const std::string c = Drive('C');
    WriteFile(c + "/a\rb", "");
    WriteFile(c + "/x\ny/in.txt", "");
    DriveTable drives = Drives("C");
    SearchList list = Walk(drives, "C:");
    EXPECT_EQ(FolderPaths(list),
              (std::vector<std::string>{"C:", "C:\\x" + ToListName("\n") + "y"}));
    EXPECT_EQ(FileLines(list),
              (std::vector<std::string>{"0=a" + ToListName("\r") + "b", "1=in.txt"}));
    for (const std::string& line : FileLines(list))
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(drives.ToNative(std::string(list.FolderPath(1)) + "\\in.txt"), c + "/x\ny/in.txt");
    EXPECT_TRUE(PathExists(drives, "C:\\a" + ToListName("\r") + "b"));
}

TEST_F(ListBuilderTree, Cp932NamesAreRecordedByteForByte) {
    CodePage previous = ActiveCodePage();
    // The code page is global. It is set before the walk and put back at the end, which a failed
    // EXPECT, unlike a failed ASSERT, does not skip.
    SetActiveCodePageForTesting(CodePage::Cp932);
    const std::string c = Drive('C');
    // ソ (83 5C) and 表 (95 5C) end in the byte of "\".
    WriteFile(c + "/\x83\x5C.txt", "");
    WriteFile(c + "/\x95\x5C/\x83\x5C\x83\x5C", "");
    SearchList list = Walk(Drives("C"), "C:");
    EXPECT_EQ(FolderPaths(list), (std::vector<std::string>{"C:", "C:\\\x95\x5C"}));
    // A search for the last 5C byte would cut after 表 and give an empty name.
    EXPECT_EQ(list.FolderName(1), "\x95\x5C");
    EXPECT_EQ(FileLines(list), (std::vector<std::string>{"0=\x83\x5C.txt", "1=\x83\x5C\x83\x5C"}));
    SetActiveCodePageForTesting(previous);
}

// "\" and ":" inside native names, and in CP932 a lead byte that ends a name, are stored as
// escapes: the folders are not split, and each listed path converts back to the real entry.
TEST_F(ListBuilderTree, ReservedBytesInNamesAreEscaped) {
    struct Row {
        CodePage codePage;
        std::string folder, file;              // native names
        std::string listedFolder, listedFile;  // as the list holds them
    };
    // Each row names one folder and one file in it. In the last row only the ":" is escaped: the
    // 5C bytes there are second halves of two-byte characters, while in x\y the same byte stands
    // alone. A lead byte at the end of a name, such as 82, would otherwise pair with the separator
    // that follows it.
    const Row rows[] = {
        {CodePage::Utf8, "x\\y", "a:b.txt", "x\xEF\x81\x9Cy",
         "a\xEF\x80\xBA"
         "b.txt"},
        {CodePage::Utf8, "c:", "\\", "c\xEF\x80\xBA", "\xEF\x81\x9C"},
        {CodePage::Cp932, "x\\y", "a:b.txt", "x\xF1\x9Cy",
         "a\xF0\xBA"
         "b.txt"},
        {CodePage::Cp932, "e\x82", "\x82", "e\xF2\x82", "\xF2\x82"},
        {CodePage::Cp932, "\x95\x5C", "\x83\x5C:", "\x95\x5C", "\x83\x5C\xF0\xBA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.listedFolder);
        SetActiveCodePageForTesting(row.codePage);
        // A folder of its own for each row, so that the drive holds only this row's names and has
        // exactly one folder below its root.
        TempDir app;
        const std::string c = app / "C";
        WriteFile(c + "/" + row.folder + "/" + row.file, "x");
        testing::WriteDrivesIni(app.Path(), {{'C', c}});
        DriveTable drives = DriveTable::Load(app.Path());
        SearchList list = Walk(drives, "C:");
        EXPECT_EQ(FolderPaths(list), (std::vector<std::string>{"C:", "C:\\" + row.listedFolder}));
        EXPECT_EQ(list.FolderName(1), row.listedFolder);
        EXPECT_EQ(FileLines(list), std::vector<std::string>{"1=" + row.listedFile});
        const std::string filePath = std::string(list.FolderPath(1)) + "\\" + row.listedFile;
        EXPECT_EQ(drives.ToNative(filePath), c + "/" + row.folder + "/" + row.file);
        EXPECT_TRUE(FileExistsNative(drives.ToNative(filePath)));
        EXPECT_TRUE(DirectoryExistsNative(drives.ToNative(list.FolderPath(1))));
    }
    SetActiveCodePageForTesting(CodePage::Utf8);
}

// A bind mount shows a folder again below itself on the same file system. The identity seam
// stands in for the mount: the folder "loop" reports the identity of another folder.
std::atomic<uint64_t> gLoopDevice{0}, gLoopInode{0};

// Changes the identity of a folder named loop alone; for other paths the values passed in stay.
// The numbers are atomic, as the walk may call this on a thread other than the test's.
void LoopIdentity(const std::string& nativePath, uint64_t& device, uint64_t& inode) {
    if (nativePath.ends_with("/loop")) {
        device = gLoopDevice.load();
        inode = gLoopInode.load();
    }
}

TEST_F(ListBuilderTree, FolderThatIsOneOfItsAncestorsIsRecordedButNotEntered) {
    // The first three twins are ancestors of a\b\loop, and a real mount of one there would lead
    // round without end. The last is not, which shows that a folder is held back only for being
    // its own ancestor, not for having been seen elsewhere.
    const struct {
        const char* twin;  // the folder whose identity "loop" reports
        bool entered;
    } rows[] = {
        {"", false},  // the drive's root
        {"a", false},
        {"a/b", false},  // its own parent
        {"side", true},  // a folder elsewhere: no cycle
    };
    const std::string c = Drive('C');
    WriteFile(c + "/a/b/loop/inside.txt", "x");
    WriteFile(c + "/side/s.txt", "x");
    DriveTable drives = Drives("C");
    SetWalkIdentityForTesting(LoopIdentity);
    for (const auto& row : rows) {
        struct stat twin;
        ASSERT_EQ(stat((c + "/" + row.twin).c_str(), &twin), 0);
        gLoopDevice = static_cast<uint64_t>(twin.st_dev);
        gLoopInode = static_cast<uint64_t>(twin.st_ino);
        SearchList list = Walk(drives, "C:");
        std::vector<std::string> folders = FolderPaths(list);
        EXPECT_NE(std::find(folders.begin(), folders.end(), "C:\\a\\b\\loop"), folders.end())
            << row.twin;
        // Names without folder numbers, because the numbers depend on the order in which a and
        // side are read.
        std::vector<std::string> files;
        for (size_t k = 0; k < list.FileCount(); ++k) files.emplace_back(list.FileName(k));
        std::sort(files.begin(), files.end());
        const std::vector<std::string> expected =
            row.entered ? std::vector<std::string>{"inside.txt", "s.txt"}
                        : std::vector<std::string>{"s.txt"};
        EXPECT_EQ(files, expected) << row.twin;
    }
    SetWalkIdentityForTesting(nullptr);
}

TEST_F(ListBuilderTree, DeepTreeIsWalkedWithoutRecursion) {
    // Three thousand levels of "\d" make a listed path of 6002 characters, more than the 4096 of
    // PATH_MAX on Linux.
    constexpr int kDepth = 3000;
    const std::string c = Drive('C');
    MakeDir(c);
    // Made and removed relative to open folders: the deepest paths exceed PATH_MAX.
    int fd = open(c.c_str(), O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int depth = 0; depth < kDepth; ++depth) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << depth;
        int next = openat(fd, "d", O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);

    SearchList list = Walk(Drives("C"), "C:");

    // Every level is recorded, one below the other, also beyond the longest path the kernel
    // opens in one call.
    ASSERT_EQ(list.FolderCount(), static_cast<size_t>(kDepth) + 1);
    std::string path = "C:";
    for (size_t i = 1; i < list.FolderCount(); ++i) {
        path += "\\d";
        ASSERT_EQ(list.FolderPath(i), path);
    }

    // Remove the chain from the bottom up: down to the parent of the deepest folder, then
    // each folder from its parent, moving up one level each time.
    fd = open(c.c_str(), O_DIRECTORY | O_CLOEXEC);
    // Ends one level short, after 2999 steps, with fd on the folder that holds the deepest one.
    for (int depth = 1; depth < kDepth && fd >= 0; ++depth) {
        int next = openat(fd, "d", O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    // Here fd is the folder that holds the one to remove. Opening ".." needs no long path; after
    // the last removal fd is the folder above the drive, which is closed below.
    for (int depth = kDepth; depth >= 1 && fd >= 0; --depth) {
        EXPECT_EQ(unlinkat(fd, "d", AT_REMOVEDIR), 0) << depth;
        int parent = openat(fd, "..", O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = parent;
    }
    if (fd >= 0) close(fd);
}

// ---- hostile drive tables: each drive is refused with a word naming it, or walked exactly once

TEST_F(ListBuilderTree, HostileDriveTablesAreRefusedOrWalkedExactly) {
    const std::string tree = app_ / "tree";
    WriteFile(tree + "/t.txt", "t");
    WriteFile(tree + "/sub/s.txt", "s");
    ASSERT_EQ(symlink((app_ / "nowhere").c_str(), (app_ / "dangling").c_str()), 0);
    ASSERT_EQ(symlink(tree.c_str(), (app_ / "link-to-tree").c_str()), 0);
    testing::LongPathTree longTree;
    ASSERT_TRUE(longTree.Made());
    // What a row must give: no drive at all, the root entry alone, the small tree made above, or
    // the content of the long tree's deepest folder.
    enum class Outcome { Refused, RootOnly, Tree, LongTree };
    // The rows with a NUL give std::string a length, as a plain literal would end at the NUL. A
    // link that is the drive's own folder is followed, in contrast to links met during a walk.
    const struct {
        const char* what;
        std::string directory;  // as drives.ini gives it
        Outcome outcome;
        const char* says;  // a piece of the message naming the drive; "" for none
    } rows[] = {
        // Refused: the table does not take them, nothing is walked.
        {"NUL inside", tree + std::string("\0/x", 3), Outcome::Refused, "NUL"},
        {"NUL at the end", tree + std::string("\0", 1), Outcome::Refused, "NUL"},
        {"relative", "tree", Outcome::Refused, "絶対パス"},
        {"empty", "", Outcome::Refused, "空"},
        // Taken, but only the root entry: the folder cannot be opened as written.
        {"missing", app_ / "missing", Outcome::RootOnly, "がありません"},
        {"a file", tree + "/t.txt", Outcome::RootOnly, "フォルダではありません"},
        {"a dangling link", app_ / "dangling", Outcome::RootOnly, "がありません"},
        {"a name over 255 bytes", app_ / std::string(300, 'n'), Outcome::RootOnly, "開けません"},
        {"over-long and missing", longTree.Deepest() + "/missing", Outcome::RootOnly,
         "がありません"},
        // Walked exactly.
        {"plain", tree, Outcome::Tree, ""},
        {"trailing slashes", tree + "//", Outcome::Tree, ""},
        {"a link the table names", app_ / "link-to-tree", Outcome::Tree, ""},
        {"over-long", longTree.Deepest(), Outcome::LongTree, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(app_ / "data/drives.ini", "[drives]\nD=" + row.directory + "\n");
        DriveTable drives = DriveTable::Load(app_.Path());
        std::vector<std::string> driveList;
        GetDriveList(drives, driveList);
        EXPECT_EQ(driveList.empty(), row.outcome == Outcome::Refused);
        // This text names drives the table refused as well as drives whose folder cannot be
        // opened; a drive that can be walked must give no text.
        const std::string said = MissingDriveFolderText(DrivesWithoutFolder(drives, driveList));
        if (*row.says) {
            EXPECT_NE(said.find("ドライブ D:"), std::string::npos) << said;
            EXPECT_NE(said.find(row.says), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        if (row.outcome == Outcome::Refused) continue;
        SearchList list = Walk(drives, "D:");
        std::vector<std::string> folders = FolderPaths(list);
        std::vector<std::string> files = FileLines(list);
        std::sort(folders.begin(), folders.end());
        switch (row.outcome) {
            case Outcome::RootOnly:
                EXPECT_EQ(folders, std::vector<std::string>{"D:"});
                EXPECT_EQ(files, std::vector<std::string>{});
                break;
            case Outcome::Tree: {
                EXPECT_EQ(folders, (std::vector<std::string>{"D:", "D:\\sub"}));
                std::sort(files.begin(), files.end());
                EXPECT_EQ(files, (std::vector<std::string>{"0=t.txt", "1=s.txt"}));
                break;
            }
            case Outcome::LongTree:
                EXPECT_EQ(folders, (std::vector<std::string>{"D:", "D:\\up"}));  // not entered
                EXPECT_EQ(files, std::vector<std::string>{"0=file.txt"});
                break;
            case Outcome::Refused:
                break;
        }
    }
}

// The walk is handed a table it must not trust either: a NUL would cut the path short, and
// every folder below would be the root opened again.
TEST_F(ListBuilderTree, WalkRefusesADirectoryWithANulByte) {
    WriteFile(Drive('C') + "/f.txt", "f");
    // Made in memory, since Load refuses such a directory. As a C string it would end at the NUL
    // and name the existing folder of C:, so f.txt in the list would mean that the path had been
    // cut.
    const std::vector<kestrel::Drive> table = {{'C', Drive('C') + std::string("\0/x", 3)}};
    SearchList list = Walk(DriveTable(table), "C:");
    EXPECT_EQ(FolderPaths(list), std::vector<std::string>{"C:"});
    EXPECT_EQ(list.FileCount(), 0u);
}

// A folder swapped between the read of its parent and its own read: the walk lists the folder
// it saw or nothing, never what a link or another folder put in its place shows. The identity
// seam runs while the parent is read, as an attacker racing the walk would.
std::atomic<int> gSwapKind{0};
std::string gSwapRoot;

// Moves the folder away and puts a link to "secret" (kind 0) or "secret" itself (any other kind)
// in its place. The identity arguments are left untouched, so the walk keeps the identity passed
// in, that of the folder before the swap. If the move fails, nothing is swapped.
void SwapFolderWhileItsParentIsRead(const std::string& nativePath, uint64_t&, uint64_t&) {
    if (!nativePath.ends_with("/victim")) return;
    const std::string secret = gSwapRoot + "/secret";
    const std::string moved = gSwapRoot + "/moved-victim";
    if (rename(nativePath.c_str(), moved.c_str()) != 0) return;
    if (gSwapKind == 0)
        symlink(secret.c_str(), nativePath.c_str());
    else
        rename(secret.c_str(), nativePath.c_str());
}

TEST_F(ListBuilderTree, FolderSwappedDuringTheWalkIsNotReadThroughTheSwap) {
    const char* kinds[] = {"a link to another folder", "another folder renamed in its place"};
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        const std::string c = Drive('C');
        // Both rounds use the same names, and a swap leaves a moved folder and perhaps a link
        // behind. remove_all takes away a link itself, not what it points to.
        std::filesystem::remove_all(c);
        std::filesystem::remove_all(app_ / "secret");
        std::filesystem::remove_all(app_ / "moved-victim");
        WriteFile(c + "/victim/own.txt", "o");
        WriteFile(app_ / "secret/secret.txt", "s");
        gSwapKind = kind;
        gSwapRoot = app_.Path();
        SetWalkIdentityForTesting(SwapFolderWhileItsParentIsRead);
        SearchList list = Walk(Drives("C"), "C:");
        SetWalkIdentityForTesting(nullptr);
        EXPECT_EQ(FolderPaths(list), (std::vector<std::string>{"C:", "C:\\victim"}));
        std::vector<std::string> files = FileLines(list);
        // The victim is folder 1. The test does not ask for own.txt, because a walk that lists
        // nothing for the swapped folder is right as well.
        EXPECT_EQ(std::find(files.begin(), files.end(), "1=secret.txt"), files.end());
    }
}

// ---- the parallel walk against a plain recursive one

// The walk as the plain recursion it stands for: the files pass, then the folders pass, each
// folder walked at once; links and other file systems are recorded but not entered.
class ReferenceWalk {
  public:
    explicit ReferenceWalk(SearchList& list) : list_(list) {}

    // The folder must be the last entry appended to the list, because its number is taken from the
    // count at the start, before the recursion adds more. `device` is the root's file system,
    // handed down unchanged.
    void Walk(const std::string& native, const std::string& program, uint64_t device) {
        uint32_t number = static_cast<uint32_t>(list_.FolderCount() - 1);
        FindRecord record;
        for (FindHandlePtr handle = FindFirstEntry(native, record); handle;) {
            if (!record.isDirectory) list_.AppendFile(number, Clean(record.name), Info(record));
            if (!FindNextEntry(*handle, record)) break;
        }
        // The folder is read a second time so that its own files are all in the list before those
        // of a subfolder; this keeps the files' folder numbers from decreasing.
        for (FindHandlePtr handle = FindFirstEntry(native, record); handle;) {
            if (record.isDirectory) {
                std::string path = program + "\\" + Clean(record.name);
                list_.AppendFolder(path, Info(record));
                if (!record.isLink && record.device == device)
                    Walk(native + "/" + record.name, path, device);
            }
            if (!FindNextEntry(*handle, record)) break;
        }
    }

  private:
    static std::string Clean(const std::string& nativeName) {
        std::string name = ToListName(nativeName);
        for (char& c : name)
            if (c == '\r' || c == '\n') c = '?';
        return name;
    }
    static EntryInfo Info(const FindRecord& record) {
        EntryInfo info;
        // The times go through FileTimeToText, not PackLocalTime, so the measure does not lean on
        // the cached conversion.
        info.created = PackTimeText(FileTimeToText(record.creationTime));
        info.written = PackTimeText(FileTimeToText(record.lastWriteTime));
        info.attr = record.attributes;
        uint64_t bytes = record.isDirectory ? 0 : record.size;
        info.sizeKB = bytes == 0 ? 0 : bytes < 1024 ? 1 : bytes / 1024;
        return info;
    }
    SearchList& list_;
};

// About 2000 entries: folders to depth 7 with uneven fan-out, names with blanks, "=", dots,
// "\", ":" and Japanese, links, times over two centuries.
void MakeRandomTree(const std::string& root, uint32_t seed) {
    std::mt19937 random(seed);
    const char* pieces[] = {"doc", "写真", "a=b", ".cfg", "x y", "データ", "z", "2024"};
    const char* reservedPieces[] = {"a\\b", "c:"};
    std::vector<std::string> folders = {root};
    int entries = 0;
    // The vector is also the queue: new folders are appended and visited later, breadth first. It
    // is walked by index because push_back can move its elements. The limit is tested once per
    // folder, so the last one may go over 2000 by up to 14 entries.
    for (size_t f = 0; f < folders.size() && entries < 2000; ++f) {
        int depth = static_cast<int>(
            std::count(folders[f].begin() + static_cast<long>(root.size()), folders[f].end(), '/'));
        int files = static_cast<int>(random() % 12);
        int subfolders = depth >= 7 ? 0 : 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < files; ++i, ++entries) {
            // The index makes each name new in its folder, and the "_" before it keeps subfolders
            // apart from files: doc0 and doc_0.
            std::string path = folders[f] + "/" + pieces[random() % 8] + std::to_string(i);
            WriteFile(path, std::string(random() % 3000, 'x'));
            testing::SetTimes(path, static_cast<long long>(random() % 4000000000u));
        }
        for (int i = 0; i < subfolders; ++i, ++entries) {
            std::string path = folders[f] + "/" + pieces[random() % 8] + "_" + std::to_string(i);
            if (random() % 10 == 0) path += reservedPieces[random() % 2];
            MakeDir(path);
            folders.push_back(path);
        }
        if (random() % 10 == 0) {
            // The target is picked from the folders made so far, so a link can lead to an ancestor
            // or to its own folder.
            symlink(folders[random() % folders.size()].c_str(), (folders[f] + "/link").c_str());
            ++entries;
        }
    }
    // This comes last, because adding an entry to a folder changes the folder's write time.
    for (const std::string& folder : folders)
        testing::SetTimes(folder, static_cast<long long>(random() % 4000000000u));
}

TEST_F(ListBuilderTree, ParallelWalkEqualsPlainRecursion) {
    MakeRandomTree(Drive('C'), 3);
    DriveTable drives = Drives("C");
    SearchList reference;
    reference.AppendDriveRoot("C:");
    struct stat root;
    ASSERT_EQ(stat(Drive('C').c_str(), &root), 0);
    ReferenceWalk(reference).Walk(Drive('C'), "C:", static_cast<uint64_t>(root.st_dev));
    ASSERT_GT(reference.FolderCount() + reference.FileCount(), 1500u);
    // With the usual read-ahead, and with one so small that the helpers wait all the time.
    for (int64_t readAhead : {int64_t{0}, int64_t{8}}) {
        // 0 stands for the usual read-ahead and is set again after the walk, as the setting
        // outlives it.
        SetWalkReadAheadForTesting(readAhead);
        SearchList walked = Walk(drives, "C:");
        SetWalkReadAheadForTesting(0);
        // The lists are not sorted, so the order has to agree as well, whatever the timing of the
        // helper threads.
        EXPECT_EQ(FolderPaths(walked), FolderPaths(reference)) << readAhead;
        EXPECT_EQ(Lines(walked.FolderInfosText()), Lines(reference.FolderInfosText()));
        EXPECT_EQ(FileLines(walked), FileLines(reference));
        EXPECT_EQ(Lines(walked.FileInfosText()), Lines(reference.FileInfosText()));
    }
}

// A folder whose listing takes several reads of the walk's buffer, beside a small one.
TEST_F(ListBuilderTree, FolderOfManyEntriesIsWalkedWhole) {
    const std::string c = Drive('C');
    // The names alone take over 300000 bytes. Contents of 0, 600, 1200 and 1800 bytes give sizes
    // of 0, 1, 1 and 1 KB.
    for (int i = 0; i < 3000; ++i)
        WriteFile(c + "/many/" + std::string(100, 'n') + std::to_string(i),
                  std::string(static_cast<size_t>(i % 4) * 600, 'x'));
    for (int i = 0; i < 40; ++i) MakeDir(c + "/many/sub" + std::to_string(i) + "/inner");
    WriteFile(c + "/few/f.txt", "f");
    DriveTable drives = Drives("C");
    SearchList reference;
    reference.AppendDriveRoot("C:");
    struct stat root;
    ASSERT_EQ(stat(c.c_str(), &root), 0);
    ReferenceWalk(reference).Walk(c, "C:", static_cast<uint64_t>(root.st_dev));
    ASSERT_EQ(reference.FileCount(), 3001u);
    SearchList walked = Walk(drives, "C:");
    EXPECT_EQ(FolderPaths(walked), FolderPaths(reference));
    EXPECT_EQ(Lines(walked.FolderInfosText()), Lines(reference.FolderInfosText()));
    EXPECT_EQ(FileLines(walked), FileLines(reference));
    EXPECT_EQ(Lines(walked.FileInfosText()), Lines(reference.FileInfosText()));
}

// ---- the builder thread

// Records every call of the builder in order; each must arrive on the main thread.
class FakeHost : public ListBuilderHost {
  public:
    void SetProgressCaption(const std::string& text) override { Called("caption " + text); }
    void StartProgressTimer() override { Called("start timer"); }
    void StopProgressTimer() override { Called("stop timer"); }
    void StopSearchThreads() override { Called("stop searches"); }
    void ShowListInfo() override { Called("show info"); }
    void ReloadSearchList() override { Called("reload"); }
    void ScheduledUpdateFinished() override { Called("scheduled finished"); }

    std::vector<std::string> log;
    // Runs after each call, with its log text.
    std::function<void(const std::string&)> after;

  private:
    // The log entry comes before the hook, so `after` finds the call already logged. The hook runs
    // inside the host call, on the main thread, and can look at the lists or set flags at that
    // very step of the build.
    void Called(const std::string& what) {
        EXPECT_TRUE(MainThreadDispatcher::Instance().IsMainThread()) << what;
        log.push_back(what);
        if (after) after(what);
    }
};

const std::string kCaptionC = "caption C: ドライブのリストを作成中 ∵ ";
const std::string kCaptionD = "caption D: ドライブのリストを作成中 ∵ ";

class ListBuilderThread : public ListBuilderTree {
  protected:
    void SetUp() override {
        // Makes the test's thread the main thread; FakeHost checks its calls against this.
        MainThreadDispatcher::Instance().BindToCurrentThread();
        WriteFile(Drive('C') + "/r.txt", "r");
        WriteFile(Drive('C') + "/A/f.txt", "f");
        WriteFile(Drive('C') + "/A/B/g.txt", "g");
        WriteFile(Drive('D') + "/d.txt", "d");
        drives_ = Drives("CD");
    }

    // Runs one whole build over both drives. The host's calls are expected on the main thread,
    // which is meanwhile waiting in WaitFor, so that wait has to carry them out; a plain join
    // would leave them undone.
    void Build(BuildSettings settings) {
        std::vector<std::string> driveList;
        GetDriveList(drives_, driveList);
        TCreateListThread builder(host_, flags_, drives_, driveList, live_, building_, settings);
        builder.Start();
        builder.WaitFor();
    }

    // The numbering runs on over the drives: D: is entry 3, so its file is 3=d.txt. No folder here
    // has two subfolders, so the order is fixed.
    const std::vector<std::string> kNewFolders = {"C:", "C:\\A", "C:\\A\\B", "D:"};
    const std::vector<std::string> kNewFiles = {"0=r.txt", "1=f.txt", "2=g.txt", "3=d.txt"};

    DriveTable drives_;
    SearchList live_, building_;
    EngineFlags flags_;
    FakeHost host_;
};

TEST_F(ListBuilderThread, NormalModeFillsTheLiveList) {
    Build(BuildSettings{});
    EXPECT_EQ(host_.log, (std::vector<std::string>{"start timer", kCaptionC, kCaptionD,
                                                   "stop searches", "show info", "stop timer"}));
    EXPECT_EQ(FolderPaths(live_), kNewFolders);
    EXPECT_EQ(FileLines(live_), kNewFiles);
    // Normal mode writes into the live list straight away, so the second list stays empty.
    EXPECT_EQ(building_.FolderCount(), 0u);
    EXPECT_TRUE(flags_.BuilderIdle);
    EXPECT_FALSE(flags_.BuildCancelled);
}

TEST_F(ListBuilderThread, UpdateAndSearchModeReplacesTheLiveListAtTheEnd) {
    live_.LoadEntries("Z:\r\n", kRootInfo + "\r\n", "0=old.txt\r\n", "\r\n");
    live_.FolderDriveCounts = {"Z=1"};
    std::vector<std::string> seen;  // the live list's folders at each call
    // Notes the live list's last folder at each call: Z: while the old list stands, D: once the
    // new one is in. The change between "stop searches" and "show info" shows that the new list
    // takes over after the searches are stopped and before the host is told to show it.
    host_.after = [&](const std::string& what) {
        seen.push_back(what + ": " + (FolderPaths(live_).empty() ? "" : FolderPaths(live_).back()));
    };
    Build(BuildSettings{/*searchWhileUpdating=*/true, /*scheduledUpdate=*/false});
    EXPECT_EQ(seen,
              (std::vector<std::string>{"start timer: Z:", kCaptionC + ": Z:", kCaptionD + ": Z:",
                                        "stop searches: Z:", "show info: D:", "stop timer: D:"}));
    EXPECT_EQ(FolderPaths(live_), kNewFolders);
    EXPECT_EQ(FileLines(live_), kNewFiles);
    // The counts are still those of the old list: taking over the new entries does not touch this
    // field.
    EXPECT_EQ(live_.FolderDriveCounts, std::vector<std::string>{"Z=1"});
    EXPECT_EQ(building_.FolderCount(), 0u);
    EXPECT_EQ(building_.FileCount(), 0u);
    EXPECT_FALSE(flags_.BuildCancelled);
}

TEST_F(ListBuilderThread, Cancel) {
    // FakeHost's reload only logs, so in normal mode the partly built list stays visible here: C:
    // alone when stopped at the caption of C:, because the root entry is recorded even then, and
    // C: complete with a bare D: when stopped at the caption of D:.
    const struct {
        const char* what;
        bool searchWhileUpdating;
        std::string cancelAt;  // the call after which the stop is requested
        std::vector<std::string> log;
        std::vector<std::string> liveFolders;
    } rows[] = {
        // Normal mode: the live list is reloaded from the list files.
        {"normal, before the first drive",
         false,
         "start timer",
         {"start timer", "reload", "stop timer"},
         {}},
        {"normal, at C:",
         false,
         kCaptionC,
         {"start timer", kCaptionC, "reload", "stop timer"},
         {"C:"}},
        {"normal, at D:",
         false,
         kCaptionD,
         {"start timer", kCaptionC, kCaptionD, "reload", "stop timer"},
         {"C:", "C:\\A", "C:\\A\\B", "D:"}},
        // Update-and-search mode: the live list stays as it was.
        {"update and search, at C:",
         true,
         kCaptionC,
         {"start timer", kCaptionC, "stop timer"},
         {"Z:"}},
        {"update and search, at D:",
         true,
         kCaptionD,
         {"start timer", kCaptionC, kCaptionD, "stop timer"},
         {"Z:"}},
    };
    for (const auto& row : rows) {
        // A new host clears both the log and the hook of the row before; the hook is set again
        // below.
        host_ = FakeHost();
        live_ = SearchList();
        building_ = SearchList();
        if (row.searchWhileUpdating) live_.LoadEntries("Z:\r\n", kRootInfo + "\r\n", "", "");
        host_.after = [&](const std::string& what) {
            // Setting BuilderIdle is how a running build is asked to stop.
            if (what == row.cancelAt) flags_.BuilderIdle = true;
        };
        // Each row runs as a scheduled update, yet no expected log has "scheduled finished": a
        // cancelled build does not report it.
        Build(BuildSettings{row.searchWhileUpdating, /*scheduledUpdate=*/true});
        EXPECT_EQ(host_.log, row.log) << row.what;
        EXPECT_EQ(FolderPaths(live_), row.liveFolders) << row.what;
        if (row.cancelAt != kCaptionD) {
            EXPECT_EQ(live_.FileCount(), 0u) << row.what;
        }
        EXPECT_TRUE(flags_.BuilderIdle) << row.what;
        EXPECT_TRUE(flags_.BuildCancelled) << row.what;
    }
}

TEST_F(ListBuilderThread, ScheduledBuildReportsItsEnd) {
    Build(BuildSettings{/*searchWhileUpdating=*/false, /*scheduledUpdate=*/true});
    // The end is reported once the new list has been shown, and before the timer stops.
    EXPECT_EQ(host_.log,
              (std::vector<std::string>{"start timer", kCaptionC, kCaptionD, "stop searches",
                                        "show info", "scheduled finished", "stop timer"}));
    // A new build clears the cancel of the last one.
    flags_.BuildCancelled = true;
    host_ = FakeHost();
    live_ = SearchList();
    Build(BuildSettings{/*searchWhileUpdating=*/true, /*scheduledUpdate=*/true});
    EXPECT_EQ(host_.log,
              (std::vector<std::string>{"start timer", kCaptionC, kCaptionD, "stop searches",
                                        "show info", "scheduled finished", "stop timer"}));
    EXPECT_FALSE(flags_.BuildCancelled);
}

TEST_F(ListBuilderThread, RunningSearchSlowsTheBuildButDoesNotStopIt) {
    // Nothing in the test clears this flag, so the build has to finish without waiting for the
    // search to end.
    flags_.SearchInProgress = true;
    Build(BuildSettings{});
    EXPECT_EQ(FolderPaths(live_), kNewFolders);
    EXPECT_EQ(FileLines(live_), kNewFiles);
    EXPECT_FALSE(flags_.BuildCancelled);
}

TEST_F(ListBuilderThread, StopFromTheMainThreadWhileWalking) {
    // A tree big enough that the walk is still running when the stop arrives; whether it is,
    // the result must be either the cancel path or the complete list.
    for (int f = 0; f < 40; ++f)
        for (int i = 0; i < 100; ++i)
            WriteFile(Drive('C') + "/many" + std::to_string(f) + "/" + std::to_string(i), "");
    std::vector<std::string> driveList;
    GetDriveList(drives_, driveList);
    TCreateListThread builder(host_, flags_, drives_, driveList, live_, building_, BuildSettings{});
    builder.Start();
    // Set after Start, as a build clears the flag when it begins. It can land at any point of the
    // walk or after it, so both endings are accepted.
    flags_.BuilderIdle = true;
    builder.WaitFor();
    EXPECT_TRUE(flags_.BuilderIdle);
    // A cancelled build in normal mode asks for the list to be reloaded and does not announce a
    // new one.
    if (flags_.BuildCancelled) {
        EXPECT_EQ(host_.log.back(), "stop timer");
        EXPECT_NE(std::find(host_.log.begin(), host_.log.end(), "reload"), host_.log.end());
        EXPECT_EQ(std::find(host_.log.begin(), host_.log.end(), "show info"), host_.log.end());
    } else {
        // The four files of SetUp and 40 times 100 new ones.
        EXPECT_EQ(live_.FileCount(), 4u + 4000u);
    }
}

}  // namespace
}  // namespace kestrel
