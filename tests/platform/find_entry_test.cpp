/*
 * Checks how folder entries are read and described: attributes, kind, size, identity and times,
 * whether they come one at a time, in batches or for a single path. A fixture builds a folder with
 * regular files, folders, links and FIFOs, and two helpers read a folder into maps keyed by name,
 * so results can be compared whatever order the file system returns. The remaining tests take the
 * probes to their limits with paths longer than PATH_MAX, a sparse file of several terabytes,
 * folders without entries and times outside the four-digit years.
 */
#include "platform/find_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "long_path_tree.h"
#include "test_support.h"

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::TempDir;
using testing::WriteFile;

// A null handle gives an empty map, so a missing folder looks the same as an empty one here.
std::map<std::string, FindRecord> ListFolder(const std::string& folder) {
    std::map<std::string, FindRecord> entries;
    FindRecord record;
    FindHandlePtr handle = FindFirstEntry(folder, record);
    if (!handle) return entries;
    // FindFirstEntry has already filled the record, so it must be stored before the next one is
    // fetched; a plain while loop would lose the first entry.
    do {
        // The map would silently swallow a repeated name, so the result of the insertion is
        // checked.
        EXPECT_TRUE(entries.emplace(record.name, record).second) << "twice: " << record.name;
    } while (FindNextEntry(*handle, record));
    return entries;
}

// One folder holding each kind of entry the attribute code distinguishes.
class FindEntryTree : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(tree_ / "plain.txt", std::string(5000, 'x'));
        WriteFile(tree_ / "empty", "");
        WriteFile(tree_ / ".hidden", "abc");
        WriteFile(tree_ / "readonly.txt", "ro");
        // The mode is changed after the content is written, because a file without write
        // permission could not be opened for writing by an ordinary user.
        chmod((tree_ / "readonly.txt").c_str(), 0444);
        MakeDir(tree_ / "sub");
        WriteFile(tree_ / "sub/inner.txt", "inner");
        MakeDir(tree_ / ".hiddendir");
        MakeDir(tree_ / "rodir");
        chmod((tree_ / "rodir").c_str(), 0555);
        ASSERT_EQ(mkfifo((tree_ / "fifo").c_str(), 0644), 0);
        ASSERT_EQ(mkfifo((tree_ / "fifo-ro").c_str(), 0444), 0);
        // Link texts are relative and resolve from the folder that holds the link; "nowhere" is
        // never created, which makes those links broken.
        ASSERT_EQ(symlink("sub", (tree_ / "link-dir").c_str()), 0);
        ASSERT_EQ(symlink("plain.txt", (tree_ / "link-file").c_str()), 0);
        ASSERT_EQ(symlink("readonly.txt", (tree_ / "link-ro").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (tree_ / "broken").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (tree_ / ".broken-hidden").c_str()), 0);
    }

    TempDir tree_;
};

TEST_F(FindEntryTree, AttributesKindsAndSizes) {
    // A leading dot gives the hidden attribute and the modes 0444 and 0555 give read-only.
    // "link-ro" shows that read-only comes from the target, while ".broken-hidden" is hidden by
    // its own name although there is no target to ask.
    const struct {
        const char* name;
        uint8_t attributes;
        bool isDirectory;
        bool isLink;
        uint64_t size;
    } rows[] = {
        // Files and folders.
        {"plain.txt", kAttrArchive, false, false, 5000},
        {"empty", kAttrArchive, false, false, 0},
        {".hidden", kAttrArchive | kAttrHidden, false, false, 3},
        {"readonly.txt", kAttrArchive | kAttrReadOnly, false, false, 2},
        {"sub", kAttrDirectory, true, false, 0},
        {".hiddendir", kAttrDirectory | kAttrHidden, true, false, 0},
        {"rodir", kAttrDirectory | kAttrReadOnly, true, false, 0},
        // Neither file, folder nor link.
        {"fifo", kAttrSystem, false, false, 0},
        {"fifo-ro", kAttrSystem | kAttrReadOnly, false, false, 0},
        // Links take kind and size from their target; a broken one is just normal.
        {"link-dir", kAttrDirectory, true, true, 0},
        {"link-file", kAttrArchive, false, true, 5000},
        {"link-ro", kAttrArchive | kAttrReadOnly, false, true, 2},
        {"broken", kAttrNormal, false, true, 0},
        {".broken-hidden", kAttrHidden, false, true, 0},
    };
    std::map<std::string, FindRecord> entries = ListFolder(tree_.Path());
    // An exact count also catches surplus entries, which the loop over the expected rows would not
    // notice.
    EXPECT_EQ(entries.size(), std::size(rows));  // no "." or "..", nothing from sub/
    for (const auto& row : rows) {
        auto it = entries.find(row.name);
        // Stops the test before a missing entry is dereferenced.
        ASSERT_NE(it, entries.end()) << row.name;
        const FindRecord& record = it->second;
        EXPECT_EQ(record.attributes, row.attributes) << row.name;
        EXPECT_EQ(record.isDirectory, row.isDirectory) << row.name;
        EXPECT_EQ(record.isLink, row.isLink) << row.name;
        EXPECT_EQ(record.size, row.size) << row.name;
    }
}

// The walk's reading of the same folder: the handle as the walk opens it, the entries in batches.
std::map<std::string, FindRecord> ListFolderInBatches(const std::string& folder) {
    std::map<std::string, FindRecord> entries;
    FolderIdentity identity;
    FindHandlePtr handle = OpenNamedFolder(folder, identity);
    if (!handle) return entries;
    // The reader is given the handle and this buffer by the caller, so both are declared first and
    // outlive it.
    std::vector<char> buffer;
    FolderEntries reader(*handle, buffer);
    std::string_view name;
    FindRecord record;
    while (reader.Next(name, record)) {
        // Next hands over the name separately from the record, so it is put in here to give the
        // same shape as in ListFolder.
        record.name = name;
        EXPECT_TRUE(entries.emplace(record.name, record).second) << "twice: " << name;
    }
    return entries;
}

void ExpectSameRecords(const std::map<std::string, FindRecord>& batched,
                       const std::map<std::string, FindRecord>& oneByOne) {
    // Equal sizes, together with finding each expected name, mean that both maps hold exactly the
    // same names. A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_EQ(batched.size(), oneByOne.size());
    for (const auto& [name, expected] : oneByOne) {
        auto it = batched.find(name);
        ASSERT_NE(it, batched.end()) << name;
        const FindRecord& record = it->second;
        EXPECT_EQ(record.attributes, expected.attributes) << name;
        EXPECT_EQ(record.isDirectory, expected.isDirectory) << name;
        EXPECT_EQ(record.isLink, expected.isLink) << name;
        EXPECT_EQ(record.size, expected.size) << name;
        EXPECT_EQ(record.creationTime, expected.creationTime) << name;
        EXPECT_EQ(record.lastWriteTime, expected.lastWriteTime) << name;
        EXPECT_EQ(record.device, expected.device) << name;
        EXPECT_EQ(record.inode, expected.inode) << name;
    }
}

// Every kind of entry as FindNextEntry describes it, and a folder whose listing takes several
// fills of the buffer: each entry comes once. A handle opened for the walk can still be read
// entry by entry.
TEST_F(FindEntryTree, BatchedReadingDescribesEveryEntryAsFindNextEntryDoes) {
    constexpr int kMany = 3000;  // names of over 100 bytes: several times the buffer
    // 3000 names of at least 101 bytes come to over 300000 bytes of names alone. The sizes cycle
    // through 0, 700 and 1400, so a record attached to the name next to it shows up as a wrong
    // size.
    for (int i = 0; i < kMany; ++i)
        WriteFile(tree_ / ("many/" + std::string(100, 'm') + std::to_string(i)),
                  std::string(static_cast<size_t>(i % 3) * 700, 'x'));
    ExpectSameRecords(ListFolderInBatches(tree_.Path()), ListFolder(tree_.Path()));
    std::map<std::string, FindRecord> many = ListFolderInBatches(tree_ / "many");
    // Two listings that both stop early would still agree with each other, so the count is checked
    // against the number of files made.
    EXPECT_EQ(many.size(), static_cast<size_t>(kMany));
    ExpectSameRecords(many, ListFolder(tree_ / "many"));

    FolderIdentity identity;
    FindHandlePtr handle = OpenNamedFolder(tree_ / "many", identity);
    ASSERT_NE(handle, nullptr);
    FindRecord record;
    // OpenNamedFolder delivers no record, unlike FindFirstEntry, so the first call of
    // FindNextEntry must return the first entry. Skipping one would give 2999.
    int read = 0;
    while (FindNextEntry(*handle, record)) ++read;
    EXPECT_EQ(read, kMany);
}

TEST_F(FindEntryTree, IdentityIsTheEntryItselfNotTheLinkTarget) {
    std::map<std::string, FindRecord> entries = ListFolder(tree_.Path());
    for (const char* name : {"plain.txt", "sub", "link-dir", "link-file", "broken", "fifo"}) {
        struct stat info;
        // lstat describes the link and not its target, which is the identity the record has to
        // carry even though kind and size come from the target.
        ASSERT_EQ(lstat((tree_ / name).c_str(), &info), 0) << name;
        EXPECT_EQ(entries[name].device, static_cast<uint64_t>(info.st_dev)) << name;
        EXPECT_EQ(entries[name].inode, static_cast<uint64_t>(info.st_ino)) << name;
    }
    // If the link shared the inode of its folder, the two could not be told apart.
    EXPECT_NE(entries["link-dir"].inode, entries["sub"].inode);
}

TEST_F(FindEntryTree, TimesAreLastWriteAndBirthOrLastWrite) {
    // Fixed times in the past differ from the moment of creation, so mixing up last write and
    // birth time becomes visible where the file system records both.
    testing::SetTimes(tree_ / "plain.txt", 1000000000);
    testing::SetTimes(tree_ / "sub", 1100000000);
    std::map<std::string, FindRecord> entries = ListFolder(tree_.Path());
    for (const auto& [name, mtime] : {std::pair{"plain.txt", 1000000000}, {"sub", 1100000000}}) {
        const FindRecord& record = entries[name];
        EXPECT_EQ(record.lastWriteTime, mtime) << name;
        struct statx info;
        ASSERT_EQ(statx(AT_FDCWD, (tree_ / name).c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info),
                  0);
        // The mask tells whether the file system supplied a birth time at all, and a zero is
        // treated as none. In both cases the creation time has to fall back to the last write.
        bool hasBirth = (info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0;
        EXPECT_EQ(record.creationTime, hasBirth ? info.stx_btime.tv_sec : mtime) << name;
    }
}

TEST_F(FindEntryTree, StatEntryDescribesOnePath) {
    FindRecord record;
    // The trailing slash must not end up in the name or leave it empty.
    ASSERT_TRUE(StatEntry(tree_ / "sub/", record));
    EXPECT_EQ(record.name, "sub");
    EXPECT_EQ(record.attributes, kAttrDirectory);
    EXPECT_TRUE(record.isDirectory);

    ASSERT_TRUE(StatEntry(tree_ / "link-file", record));
    EXPECT_EQ(record.name, "link-file");
    EXPECT_TRUE(record.isLink);
    // The size belongs to plain.txt, the target, while the name stays that of the link.
    EXPECT_EQ(record.size, 5000u);

    ASSERT_TRUE(StatEntry(tree_ / "sub/inner.txt", record));
    EXPECT_EQ(record.name, "inner.txt");
    EXPECT_EQ(record.attributes, kAttrArchive);
    EXPECT_EQ(record.size, 5u);

    EXPECT_FALSE(StatEntry(tree_ / "missing", record));
    EXPECT_FALSE(StatEntry("", record));
}

TEST_F(FindEntryTree, ExistenceFollowsLinks) {
    // "File" here means anything that exists and is not a folder, so the FIFO counts. A broken
    // link fails all three probes although the folder listing does show it.
    const struct {
        const char* name;
        bool path;
        bool directory;
        bool file;
    } rows[] = {
        {"plain.txt", true, false, true}, {"sub", true, true, false},
        {"fifo", true, false, true},      {"link-dir", true, true, false},
        {"link-file", true, false, true}, {"broken", false, false, false},
        {"missing", false, false, false},
    };
    for (const auto& row : rows) {
        std::string path = tree_ / row.name;
        EXPECT_EQ(PathExistsNative(path), row.path) << row.name;
        EXPECT_EQ(DirectoryExistsNative(path), row.directory) << row.name;
        EXPECT_EQ(FileExistsNative(path), row.file) << row.name;
    }
    EXPECT_FALSE(PathExistsNative(""));
    EXPECT_FALSE(DirectoryExistsNative(""));
    EXPECT_FALSE(FileExistsNative(""));
}

// The probes open such paths in pieces, as the walk does, instead of calling them missing.
TEST(FindEntry, ProbesOfPathsLongerThanPathMax) {
    testing::LongPathTree tree;
    ASSERT_TRUE(tree.Made());
    // Makes sure the tree is deep enough to matter: a path of this length cannot be handed to the
    // system in a single call.
    ASSERT_GT(tree.Deepest().size(), static_cast<size_t>(PATH_MAX));
    // The empty suffix and the lone slash both mean the deepest folder. "/up/file.txt" is missing
    // because the folder that the link leads to has no such file, and "/file.txt/x" because a
    // regular file has nothing below it.
    const struct {
        const char* below;
        bool path;
        bool directory;
        bool file;
    } rows[] = {
        {"", true, true, false},
        {"/", true, true, false},
        {"/file.txt", true, false, true},
        {"/up", true, true, false},  // links are followed
        {"/up/file.txt", false, false, false},
        {"/missing", false, false, false},
        {"/file.txt/x", false, false, false},
    };
    for (const auto& row : rows) {
        std::string path = tree.Deepest() + row.below;
        EXPECT_EQ(PathExistsNative(path), row.path) << row.below;
        EXPECT_EQ(DirectoryExistsNative(path), row.directory) << row.below;
        EXPECT_EQ(FileExistsNative(path), row.file) << row.below;
        FindRecord record;
        EXPECT_EQ(StatEntry(path, record), row.path) << row.below;
    }
    FindRecord record;
    ASSERT_TRUE(StatEntry(tree.Deepest() + "/file.txt", record));
    EXPECT_EQ(record.name, "file.txt");
    EXPECT_EQ(record.attributes, kAttrArchive);
}

// Null covers three situations, an empty folder, a missing one and a path to a file, so a caller
// cannot tell from the handle alone which one it met.
TEST(FindEntry, EmptyOrMissingFolderGivesNoHandle) {
    TempDir dir;
    MakeDir(dir / "empty");
    FindRecord record;
    EXPECT_EQ(FindFirstEntry(dir / "empty", record), nullptr);
    EXPECT_EQ(FindFirstEntry(dir / "missing", record), nullptr);
    WriteFile(dir / "file", "x");
    EXPECT_EQ(FindFirstEntry(dir / "file", record), nullptr);
}

TEST(FindEntry, SparseFileBeyondFourGigabytesKeepsItsSize) {
    TempDir dir;
    // The lower 32 bits of this number are all zero, so a size cut to 32 bits would come out as 0.
    const uint64_t size = uint64_t{3} << 40;  // 3 TiB, no blocks allocated
    std::string path = dir / "sparse";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    int truncated = ftruncate(fd, static_cast<off_t>(size));
    // Closed before the skip below, which leaves the test at once.
    close(fd);
    if (truncated != 0) GTEST_SKIP() << "the file system refuses a 3 TiB sparse file";
    std::map<std::string, FindRecord> entries = ListFolder(dir.Path());
    EXPECT_EQ(entries["sparse"].size, size);
    FindRecord record;
    ASSERT_TRUE(StatEntry(path, record));
    EXPECT_EQ(record.size, size);
}

// ---- time text

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // Copied right away, since the text behind the pointer may change with the setenv that
        // follows.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take over the changed variable; the destructor needs the same call
        // after restoring it.
        tzset();
    }
    ~ScopedTimeZone() {
        // An unset variable and one set to an empty text are different states, and the optional
        // keeps them apart.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(FindEntryTime, FileTimeToTextInUtc) {
    ScopedTimeZone zone("UTC");
    // Seconds are cut off, not rounded: 253402300799 is 23:59:59 on the last day of 9999 and reads
    // 23:59. One second later the year needs five digits, so the fixed text of 1900 is given
    // instead. The same happens one second before the start of year 0, and for the extreme values,
    // whose year would not fit into the calendar structure of the C library.
    const struct {
        int64_t seconds;
        const char* text;
    } rows[] = {
        // Ordinary times.
        {0, "1970/01/01 00:00"},
        {1000000000, "2001/09/09 01:46"},
        {951782400, "2000/02/29 00:00"},
        {-1, "1969/12/31 23:59"},
        // The four-digit year range and beyond it.
        {253402300799, "9999/12/31 23:59"},
        {253402300800, "1900/01/01 00:00"},
        {-62167219200, "0000/01/01 00:00"},
        {-62167219201, "1900/01/01 00:00"},
        {INT64_MAX, "1900/01/01 00:00"},
        {INT64_MIN, "1900/01/01 00:00"},
    };
    for (const auto& row : rows) EXPECT_EQ(FileTimeToText(row.seconds), row.text) << row.seconds;
}

TEST(FindEntryTime, FileTimeToTextIsLocalTime) {
    // In this notation the sign is reversed: "-9" means nine hours ahead of UTC, so 01:46 becomes
    // 10:46.
    ScopedTimeZone zone("JST-9");
    EXPECT_EQ(FileTimeToText(0), "1970/01/01 09:00");
    EXPECT_EQ(FileTimeToText(1000000000), "2001/09/09 10:46");
}

}  // namespace
}  // namespace kestrel
