// Entries whose native paths are longer than the kernel takes in one call: the walk lists them,
// and the existence check of a search neither hides them nor shows them as missing.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "index/list_builder.h"
#include "long_path_tree.h"
#include "search/scan.h"
#include "view/records.h"

namespace kestrel {
namespace {

TEST(LongPathScan, ExistenceCheckKeepsEntriesBeyondPathMax) {
    testing::LongPathTree tree;
    ASSERT_TRUE(tree.Made());
    const DriveTable drives(std::vector<Drive>{{'C', tree.Root()}});
    SearchList list;
    EngineFlags flags;
    flags.BuilderIdle = false;
    list.AppendDriveRoot("C:");
    WalkFolder(drives, "C:", list, flags);
    ASSERT_EQ(list.FileCount(), 1u);

    SearchInputs in;
    in.queryText = "file.txt/up";
    in.folders = true;
    in.files = true;
    in.checkExistence = true;
    in.hideMissing = true;
    flags.SearchIdle = false;
    ResultRecords records;
    ScanOutcome outcome = ScanSearchList(list, PrepareQuery(in), drives, flags, {}, records);
    EXPECT_EQ(outcome.HitCount, 2);  // the file and the link to its parent folder
    for (const auto& record : records) {
        EXPECT_GT(drives.ToNative(record->FullPath()).size(), static_cast<size_t>(PATH_MAX));
        EXPECT_TRUE(PathExists(drives, record->FullPath())) << record->Name();
    }
}

}  // namespace
}  // namespace kestrel
