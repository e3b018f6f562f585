/*
 * Checks a text list of paths, one per line, from parsing and formatting to the file on disk.
 * Parsing keeps the good lines of damaged content, and formatting ends each line with CR LF.
 * Adding and removing edit a vector of lines in place and match paths without regard to the case
 * of ASCII letters. The last test shows that a missing file loads as an empty list, while one that
 * cannot be read is a failure.
 */
#include "view/pickup_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kestrel {
namespace {

using Lines = std::vector<std::string>;

TEST(PickupFile, ParsesWhatItCan) {
    struct Row {
        const char* name;
        // A std::string and not a const char*, because a zero byte inside one row would end a C
        // string early.
        std::string content;
        Lines expected;
    };
    const Row rows[] = {
        // the format as written
        {"empty", "", {}},
        {"two lines", "/a/b.txt\r\n/a/c\r\n", {"/a/b.txt", "/a/c"}},
        // damage loses only what it touches
        {"last line without its break", "/a\r\n/b", {"/a", "/b"}},
        {"lone LF and CR", "/a\n/b\r/c\r\n", {"/a", "/b", "/c"}},
        {"empty lines", "\r\n\r\n/a\r\n\r\n", {"/a"}},
        {"a zero byte spoils its line only",
         std::string("/a\r\n/b\0x\r\n/c\r\n", 13),
         {"/a", "/c"}},
        {"a line too long to be a path",
         "/a\r\n" + std::string(70000, 'x') + "\r\n/b\r\n",
         {"/a", "/b"}},
        {"truncated in a CR LF", "/a\r", {"/a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParsePickupLines(row.content), row.expected);
    }
}

TEST(PickupFile, WritesCrLfAfterEveryLine) {
    EXPECT_EQ(FormatPickupLines({}), "");
    EXPECT_EQ(FormatPickupLines({"/a", "/日本語/b"}), "/a\r\n/日本語/b\r\n");
}

TEST(PickupFile, AddsEachPathOnceWithoutRegardToCase) {
    struct Row {
        const char* name;
        Lines before;
        Lines paths;
        Lines after;
        int added;
    };
    const Row rows[] = {
        {"new paths keep their order", {"/a"}, {"/c", "/b"}, {"/a", "/c", "/b"}, 2},
        {"already there in another case", {"/Docs/A.txt"}, {"/docs/a.TXT"}, {"/Docs/A.txt"}, 0},
        {"twice in one call", {}, {"/x", "/X"}, {"/x"}, 1},
        {"an empty path is no path", {}, {""}, {}, 0},
        {"only ASCII letters fold", {"/Ａ"}, {"/ａ"}, {"/Ａ", "/ａ"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lines lines = row.before;
        // Each path is checked against the lines as they grow, so /x followed by /X in one call
        // adds one line and returns 1.
        EXPECT_EQ(AddPickupPaths(lines, row.paths), row.added);
        EXPECT_EQ(lines, row.after);
    }
    EXPECT_EQ(FindPickupLine({"/a", "/B"}, "/b"), 1);
    EXPECT_EQ(FindPickupLine({"/a", "/B"}, "/c"), -1);
    // Whole lines are compared, so a path that is just the start of a line does not match.
    EXPECT_EQ(FindPickupLine({"/ab"}, "/a"), -1);
}

TEST(PickupFile, RemovesTheFirstUntakenLineOfEachPath) {
    struct Row {
        const char* name;
        Lines before;
        Lines paths;
        Lines after;
        std::vector<bool> removed;
    };
    const Row rows[] = {
        {"others keep their order", {"/a", "/b", "/c"}, {"/b"}, {"/a", "/c"}, {true}},
        {"letters without case", {"/Docs/A.txt", "/x"}, {"/docs/a.TXT"}, {"/x"}, {true}},
        {"a path not in the file stays", {"/a"}, {"/z", "/a"}, {}, {false, true}},
        {"a line written twice by hand: one per row",
         {"/a", "/b", "/A"},
         {"/a"},
         {"/b", "/A"},
         {true}},
        {"two rows of one path take both lines",
         {"/a", "/b", "/A"},
         {"/A", "/a"},
         {"/b"},
         {true, true}},
        {"more rows than lines", {"/a"}, {"/a", "/a"}, {}, {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lines lines = row.before;
        // One flag per path, in the order of the paths. Each path takes at most one line: with /a,
        // /b, /A in the file, removing /a leaves /b and /A, and removing /A and /a leaves /b.
        EXPECT_EQ(RemovePickupPaths(lines, row.paths), row.removed);
        EXPECT_EQ(lines, row.after);
    }
}

TEST(PickupFile, LoadsAndSavesThroughATemporaryFile) {
    testing::TempDir dir;
    const std::string path = PickupFilePath(dir.Path());
    EXPECT_EQ(path, dir / "hitkeep.txt");
    // Filled beforehand, so the test sees that loading replaces the old lines even when there is
    // no file.
    Lines lines{"stale"};
    // A missing file is an empty list.
    EXPECT_TRUE(LoadPickupFile(path, lines));
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(SavePickupFile(path, {"/a", "/b"}));
    EXPECT_EQ(testing::ReadFile(path), "/a\r\n/b\r\n");
    EXPECT_EQ(testing::FolderNames(dir.Path()), Lines{"hitkeep.txt"});  // no temporary left
    ASSERT_TRUE(LoadPickupFile(path, lines));
    EXPECT_EQ(lines, (Lines{"/a", "/b"}));
    // A folder where the file should be cannot be read.
    testing::TempDir other;
    testing::MakeDir(other / "hitkeep.txt");
    // The result must be false here; true would mean the folder went unnoticed and the file
    // counted as missing.
    EXPECT_FALSE(LoadPickupFile(PickupFilePath(other.Path() + "/"), lines));
    EXPECT_FALSE(SavePickupFile(PickupFilePath(other.Path()), {"/a"}));
}

}  // namespace
}  // namespace kestrel
