// Names that hold bytes the path form reserves ("\", ":", and in CP932 a lead byte that ends a
// name), from the walk to the hits: they are found, they are not taken for missing entries with
// the existence check, and their native paths name the real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/list_builder.h"
#include "platform/codepage.h"
#include "platform/find_entry.h"
#include "search/scan.h"
#include "test_support.h"
#include "view/records.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct ReservedRow {
    CodePage codePage;
    std::vector<std::string> files;  // native paths below the drive
    std::string query;               // in the code page
    size_t hits;                     // files the query finds
};

class ReservedNames : public ::testing::Test {
  protected:
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

TEST_F(ReservedNames, WalkedSearchedProbedAndConvertedBack) {
    const ReservedRow rows[] = {
        {CodePage::Utf8, {"x\\y/a:b.txt", "x\\y/plain.txt", "c:/d\\e"}, "\\", 1},
        {CodePage::Utf8, {"x\\y/a:b.txt", "x\\y/plain.txt", "c:/d\\e"}, ":", 1},
        {CodePage::Cp932, {"x\\y/a:b.txt", "e\x82/f\x82", "\x95\x5C/\x83\x5C.txt"}, "\\", 0},
        {CodePage::Cp932, {"x\\y/a:b.txt", "e\x82/f\x82", "\x95\x5C/\x83\x5C.txt"}, ":", 1},
        {CodePage::Cp932, {"x\\y/a:b.txt", "e\x82/f\x82", "\x95\x5C/\x83\x5C.txt"}, "f", 1},
    };
    for (const ReservedRow& row : rows) {
        SCOPED_TRACE(row.query);
        SetActiveCodePageForTesting(row.codePage);
        TempDir app;
        const std::string c = app / "C";
        for (const std::string& file : row.files) WriteFile(c + "/" + file, "x");
        testing::WriteDrivesIni(app.Path(), {{'C', c}});
        const DriveTable drives = DriveTable::Load(app.Path());

        SearchList list;
        EngineFlags flags;
        flags.BuilderIdle = false;
        list.AppendDriveRoot("C:");
        WalkFolder(drives, "C:", list, flags);
        ASSERT_EQ(list.FileCount(), row.files.size());

        SearchInputs in;
        in.queryText = row.query;
        in.checkExistence = true;
        in.hideMissing = true;
        flags.SearchIdle = false;
        ResultRecords records;
        ScanOutcome outcome = ScanSearchList(list, PrepareQuery(in), drives, flags, {}, records);
        EXPECT_EQ(outcome.HitCount, static_cast<int64_t>(row.hits));

        // Every listed file, hit or not, names its real file.
        std::vector<std::string> natives;
        for (size_t k = 0; k < list.FileCount(); ++k) {
            std::string path = std::string(list.FolderPath(list.FileFolder(k))) + "\\" +
                               std::string(list.FileName(k));
            EXPECT_TRUE(PathExists(drives, path)) << path;
            natives.push_back(drives.ToNative(path));
        }
        std::vector<std::string> expected;
        for (const std::string& file : row.files) expected.push_back(c + "/" + file);
        std::sort(natives.begin(), natives.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(natives, expected);
        for (const auto& record : records) EXPECT_TRUE(PathExists(drives, record->FullPath()));
    }
}

}  // namespace
}  // namespace kestrel
