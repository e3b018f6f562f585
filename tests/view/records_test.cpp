#include "view/records.h"

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "test_support.h"

namespace kestrel {
namespace {

TEST(RecordsAttrText, LettersInColumnOrder) {
    struct Row {
        uint8_t code;
        const char* expected;
    };
    const Row rows[] = {
        // no letter
        {0x00, ""},
        {0x20, ""},  // a plain folder: the directory bit has no letter
        {0xC0, ""},  // bits outside the code
        // one letter each
        {0x01, "S"},
        {0x02, "H"},
        {0x04, "R"},
        {0x08, "N"},
        {0x10, "A"},
        {0x21, "S"},
        {0x30, "A"},  // an archive folder
        // archive sits between read-only and normal
        {0x13, "SHA"},
        {0x18, "AN"},
        {0x1C, "RAN"},
        {0x1F, "SHRAN"},
        {0x3F, "SHRAN"},
        {0x06, "HR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << int(row.code));
        EXPECT_EQ(AttrText(row.code), row.expected);
    }
}

TEST(RecordsClearResultList, EmptiesTheListAndCanRunAgain) {
    ResultRecords records;
    for (int i = 0; i < 3; ++i) {
        auto record = std::make_unique<LISTDATA>();
        record->Name = "file" + std::to_string(i) + std::string(64, 'x');  // owns heap memory
        records.push_back(std::move(record));
    }
    ClearResultList(records);
    EXPECT_TRUE(records.empty());
    ClearResultList(records);
    EXPECT_TRUE(records.empty());
}

TEST(RecordsReleaseRecords, EmptiesSmallAndLargeListsAtOnce) {
    for (int count : {3, 20000}) {
        ResultRecords records;
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<LISTDATA>();
            record->FullPath = "C:\\folder\\file" + std::to_string(i) + std::string(32, 'x');
            records.push_back(std::move(record));
        }
        ReleaseRecords(records);
        EXPECT_TRUE(records.empty()) << count;
        // The list is usable again at once.
        records.push_back(std::make_unique<LISTDATA>());
        EXPECT_EQ(records.size(), 1u);
    }
}

TEST(RecordsPathExists, OpensFoldersAndFilesOnKnownDrives) {
    testing::TempDir tmp;
    testing::MakeDir(tmp / "folder");
    testing::MakeDir(tmp / "folder/empty");
    testing::WriteFile(tmp / "folder/file.txt", "content");
    testing::WriteFile(tmp / "root.txt", "");
    testing::WriteFile(tmp / "a\\b.txt", "");
    testing::WriteFile(tmp / "c:/d.txt", "");
    const DriveTable drives(std::vector<Drive>{{'C', tmp.Path()}});

    struct Row {
        const char* path;
        bool expected;
    };
    const Row rows[] = {
        // existing entries
        {"C:\\folder", true},
        {"C:\\folder\\empty", true},
        {"C:\\folder\\file.txt", true},
        {"C:\\root.txt", true},  // an empty file
        {"C:\\", true},          // the drive itself
        // missing entries
        {"C:\\missing.txt", false},
        {"C:\\folder\\missing", false},
        {"C:\\missing\\file.txt", false},
        // a drive the table does not have, like one that is not ready
        {"D:\\folder", false},
        {"D:\\folder\\file.txt", false},
        // former bugs: a name holding "\" or ":" (kept as its escape) was looked for in pieces
        {"C:\\a\xEF\x81\x9C"
         "b.txt",
         true},
        {"C:\\c\xEF\x80\xBA\\d.txt", true},
        {"C:\\a\\b.txt", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(PathExists(drives, row.path), row.expected);
    }
}

TEST(RecordsRecordMissing, FoundFlagThenExistenceWhenChecked) {
    testing::TempDir tmp;
    testing::WriteFile(tmp / "here.txt", "");
    const DriveTable drives(std::vector<Drive>{{'C', tmp.Path()}});

    struct Row {
        const char* path;
        bool notFound;
        bool checkExistence;
        bool expected;
    };
    const Row rows[] = {
        // without the check only the last look counts
        {"C:\\here.txt", false, false, false},
        {"C:\\gone.txt", false, false, false},
        {"C:\\here.txt", true, false, true},
        // with the check a path that cannot be opened is missing too
        {"C:\\gone.txt", false, true, true},
        {"C:\\here.txt", false, true, false},
        {"D:\\here.txt", false, true, true},  // a drive the table does not have
        {"C:\\here.txt", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.path << " notFound " << row.notFound << " check "
                                          << row.checkExistence);
        LISTDATA record;
        record.FullPath = row.path;
        record.NotFound = row.notFound;
        EXPECT_EQ(RecordMissing(record, drives, row.checkExistence), row.expected);
    }
}

}  // namespace
}  // namespace kestrel
