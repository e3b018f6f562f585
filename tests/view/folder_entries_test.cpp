/*
 * Checks the listing of a folder in one step and the small rules around it: which attributes pass
 * the boxes, and how program paths are split and joined. The listing tests make real files under a
 * temporary directory, let a DriveTable show that directory as drive C, and list it by its program
 * path. The outcome tells a listed folder from a missing or unreadable one, since an empty record
 * list alone could mean each of the three. The last test compares a large folder with a plain
 * reading of its names.
 */
#include "view/folder_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "test_support.h"

namespace kestrel {
namespace {

// Hidden, system and read-only each need their own box, and an entry with several needs all of
// them: hidden plus read-only with just the hidden box ticked fails on read-only.
TEST(FolderEntries, AttrBoxesFilterByEachAttribute) {
    struct Row {
        uint8_t attributes;
        AttrBoxes boxes;
        bool listed;
    };
    const AttrBoxes none{false, false, false};
    const AttrBoxes start{};  // "R" ticked, "S" and "H" not
    const Row rows[] = {
        // nothing special is always listed
        {kAttrArchive, none, true},
        {kAttrDirectory, none, true},
        {kAttrNormal, none, true},
        // each attribute needs its box
        {kAttrHidden, start, false},
        {kAttrHidden, {false, true, false}, true},
        {kAttrSystem, start, false},
        {kAttrSystem, {true, false, false}, true},
        {kAttrReadOnly, start, true},
        {kAttrReadOnly, none, false},
        // all of them, when several
        {kAttrHidden | kAttrReadOnly, {false, true, false}, false},
        {kAttrHidden | kAttrReadOnly, {false, true, true}, true},
        {kAttrSystem | kAttrHidden, {true, false, true}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "attributes 0x" << std::hex << int(row.attributes));
        EXPECT_EQ(PassesAttrBoxes(row.attributes, row.boxes), row.listed);
    }
}

TEST(FolderEntries, PathSteps) {
    struct Row {
        const char* browsed;
        const char* parent;
        const char* name;
    };
    const Row rows[] = {
        {"C:\\a\\b", "C:\\a", "b"},
        {"C:\\a", "C:\\", "a"},
        // a drive root has no parent; its row is sought by the root itself
        {"C:\\", "", "C:\\"},
        {"C:", "", "C:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.browsed);
        // The parent keeps its backslash only when it is a drive root: going up from C:\a gives
        // C:\, from C:\a\b gives C:\a.
        const UpStep step = OneFolderUp(row.browsed);
        EXPECT_EQ(step.parent, row.parent);
        EXPECT_EQ(step.name, row.name);
    }
    // One backslash stands between the parts, whether or not the left side already ends in one.
    EXPECT_EQ(JoinProgramPath("C:\\", "a"), "C:\\a");
    EXPECT_EQ(JoinProgramPath("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(JoinProgramPath("C:", "b"), "C:\\b");
}

class FolderListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        drives_ = DriveTable({{'C', dir_.Path()}});
        testing::WriteFile(dir_ / "folder/plain.txt", std::string(2048, 'x'));
        testing::WriteFile(dir_ / "folder/tiny", "x");
        testing::WriteFile(dir_ / "folder/empty", "");
        testing::WriteFile(dir_ / "folder/.hidden", "");
        testing::MakeDir(dir_ / "folder/sub");
        testing::WriteFile(dir_ / "folder/readonly.txt", "");
        // Made read-only after the write, since an ordinary user could not open it for writing
        // afterwards.
        chmod((dir_ / "folder/readonly.txt").c_str(), 0444);
        testing::SetTimes(dir_ / "folder/plain.txt", 1767225600);  // 2026-01-01 00:00 UTC
    }

    std::vector<std::string> Names(const ResultRecords& records) {
        std::vector<std::string> names;
        for (const auto& record : records) names.push_back(record->Name());
        // Sorted, because the order in which a folder gives its entries is up to the file system.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir_;
    DriveTable drives_;
};

TEST_F(FolderListingTest, ListsEntriesThatPassTheBoxes) {
    ResultRecords records;
    ASSERT_EQ(ListFolderEntries(drives_, "C:\\folder", AttrBoxes{}, {7, 9}, records),
              FolderListing::Listed);
    EXPECT_EQ(Names(records),
              (std::vector<std::string>{"empty", "plain.txt", "readonly.txt", "sub", "tiny"}));
    for (const auto& record : records) {
        SCOPED_TRACE(record->Name());
        EXPECT_EQ(record->FullPath(), "C:\\folder\\" + record->Name());
        EXPECT_EQ(record->ListIndex, -1);
        EXPECT_FALSE(record->IconDone);
        EXPECT_EQ(record->OverlayIndex, -1);
        EXPECT_EQ(record->Date().size(), 16u);
        if (record->Name() == "sub") {
            EXPECT_EQ(record->Kind, int{kKindFolder});
            // From the pair {7, 9} passed in: the first is the icon for folders, the second for
            // files.
            EXPECT_EQ(record->ImageIndex, 7);
            EXPECT_EQ(record->SizeKB, 0u);
        } else {
            EXPECT_EQ(record->Kind, int{kKindFile});
            EXPECT_EQ(record->ImageIndex, 9);
        }
        // A few bytes count as 1 KB, nothing as 0.
        if (record->Name() == "plain.txt") {
            EXPECT_EQ(record->SizeKB, 2u);
        } else if (record->Name() == "tiny") {
            EXPECT_EQ(record->SizeKB, 1u);
        } else if (record->Name() == "empty") {
            EXPECT_EQ(record->SizeKB, 0u);
        }
    }
    // Emptied first, so the names checked below can come from the second listing alone.
    records.clear();
    ASSERT_EQ(ListFolderEntries(drives_, "C:\\folder", AttrBoxes{false, true, false}, {}, records),
              FolderListing::Listed);
    EXPECT_EQ(Names(records),
              (std::vector<std::string>{".hidden", "empty", "plain.txt", "sub", "tiny"}));
}

// A path that does not exist, one that leads to a file and one on an unknown drive give the same
// answer. An empty folder is Listed, without records.
TEST_F(FolderListingTest, MissingFolders) {
    ResultRecords records;
    EXPECT_EQ(ListFolderEntries(drives_, "C:\\gone", AttrBoxes{}, {}, records),
              FolderListing::Missing);
    EXPECT_EQ(ListFolderEntries(drives_, "C:\\folder\\plain.txt", AttrBoxes{}, {}, records),
              FolderListing::Missing);
    EXPECT_EQ(ListFolderEntries(drives_, "Q:\\folder", AttrBoxes{}, {}, records),
              FolderListing::Missing);
    testing::MakeDir(dir_ / "empty");
    EXPECT_EQ(ListFolderEntries(drives_, "C:\\empty", AttrBoxes{}, {}, records),
              FolderListing::Listed);
    EXPECT_TRUE(records.empty());
}

TEST_F(FolderListingTest, UnreadableFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    ResultRecords records;
    testing::MakeDir(dir_ / "locked");
    testing::WriteFile(dir_ / "locked/secret", "");
    // The file is made before the folder loses its permissions. Mode 0 leaves the folder in place,
    // so the answer is Unreadable and not Missing.
    chmod((dir_ / "locked").c_str(), 0);
    EXPECT_EQ(ListFolderEntries(drives_, "C:\\locked", AttrBoxes{}, {}, records),
              FolderListing::Unreadable);
    EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

TEST(FolderListingLarge, EveryEntryOnceInTheFoldersOrderAcrossTasks) {
    // More entries than one task takes: the runs are joined in the order the folder lists them.
    testing::TempDir dir;
    for (int i = 0; i < 1500; ++i) testing::WriteFile(dir / ("many/f" + std::to_string(i)), "");
    const DriveTable drives({{'C', dir.Path()}});
    ResultRecords records;
    ASSERT_EQ(ListFolderEntries(drives, "C:\\many", AttrBoxes{}, {}, records),
              FolderListing::Listed);
    std::vector<EntryName> names;
    // A second reading of the unchanged folder serves as the reference for the order.
    ASSERT_TRUE(ReadFolderNames(dir / "many", names));
    // Equal counts keep the index below in range; together with the name by name match they also
    // rule out an entry lost or doubled where two runs meet.
    ASSERT_EQ(records.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(records[i]->Name(), names[i].name);
}

}  // namespace
}  // namespace kestrel
