#include "view/records.h"

#include <gtest/gtest.h>

#include "index/search_list.h"
#include "platform/codepage.h"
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
        record->SetName("file" + std::to_string(i) + std::string(64, 'x'));  // owns heap memory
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
            record->SetFullPath("C:\\folder\\file" + std::to_string(i) + std::string(32, 'x'));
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
        record.SetFullPath(row.path);
        record.NotFound = row.notFound;
        EXPECT_EQ(RecordMissing(record, drives, row.checkExistence), row.expected);
    }
}

// ---- search records: texts made from the list when first read

class RecordsBoundToTheList : public ::testing::TestWithParam<CodePage> {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(GetParam()); }
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

// The texts a search hit had when they were made at the scan: a folder's path and its last
// component, a file's folder + "\" + name, and the chosen time of the info line as it stands.
TEST_P(RecordsBoundToTheList, TextsEqualThoseMadeAtTheScan) {
    const bool cp932 = GetParam() == CodePage::Cp932;
    auto text = [cp932](const std::string& utf8) { return cp932 ? FromUtf8(utf8) : utf8; };
    SearchList list;
    list.AppendDriveRoot("C:");
    list.AppendFolderLines("C:\\docs", "2024/01/02 03:042025/06/07 08:0920");
    list.AppendFolderLines(text("C:\\docs\\資料"), "2024/01/02 03:042025/06/07 08:0930");
    // A damaged info line keeps its text: the dates are its characters as they are.
    list.AppendFolderLines("C:\\odd", "2024-01-02 03:04xxxx/06/07 08:0920");
    list.AppendDriveRoot("D:");
    struct Row {
        uint32_t folder;
        std::string name;
    };
    const Row files[] = {
        {0, "root.txt"},              // in a drive root: "C:\root.txt"
        {1, "report.txt"},            // nested
        {2, text("表.txt")},          // CP932: the trail byte 0x5C is no separator
        {2, text("ファイル名.txt")},  // multi-byte
        {3, "a\xEF\x80\xBA\x62"},     // a ":" escaped as U+F03A, then "b"
        {4, "d.txt"},                 // another drive
        {1, ""},                      // an empty name
    };
    for (const Row& row : files)
        list.AppendFileLines(std::to_string(row.folder) + "=" + row.name,
                             "2023/12/31 23:592024/02/29 12:0010" + std::to_string(row.folder));
    for (bool created : {true, false}) {
        for (size_t i = 0; i < list.FolderCount() + list.FileCount(); ++i) {
            const bool folder = i < list.FolderCount();
            const size_t index = folder ? i : i - list.FolderCount();
            LISTDATA record;
            record.Kind = folder ? kKindFolder : kKindFile;
            record.ListIndex = static_cast<int32_t>(index);
            record.BindToList(list, created);
            char buffer[16];
            std::string path, name, date;
            if (folder) {
                path = list.FolderPath(index);
                name = list.FolderName(index);
                date = list.FolderDateText(index, created, buffer);
            } else {
                name = list.FileName(index);
                path = std::string(list.FolderPath(list.FileFolder(index))) + "\\" + name;
                date = list.FileDateText(index, created, buffer);
            }
            // The views a sort reads make nothing.
            EXPECT_EQ(RecordNameView(record), name) << i;
            EXPECT_EQ(RecordDateView(record, buffer), date) << i;
            EXPECT_EQ(RecordPathText(record), path) << i;
            EXPECT_EQ(record.BoundList(), &list) << i;
            EXPECT_EQ(record.FullPath(), path) << i;
            EXPECT_EQ(record.Name(), name) << i;
            EXPECT_EQ(record.Date(), date) << i;
            EXPECT_EQ(record.BoundList(), nullptr) << i;
        }
    }
    // Spot checks of the reference itself.
    LISTDATA rootFile;
    rootFile.ListIndex = 0;
    rootFile.BindToList(list, /*created=*/false);
    EXPECT_EQ(rootFile.FullPath(), "C:\\root.txt");
    EXPECT_EQ(rootFile.Date(), "2024/02/29 12:00");
    LISTDATA docs;
    docs.Kind = kKindFolder;
    docs.ListIndex = 1;
    docs.BindToList(list, /*created=*/true);
    EXPECT_EQ(docs.Name(), "docs");
    EXPECT_EQ(docs.Date(), "2024/01/02 03:04");
}

INSTANTIATE_TEST_SUITE_P(CodePages, RecordsBoundToTheList,
                         ::testing::Values(CodePage::Utf8, CodePage::Cp932), [](const auto& info) {
                             return info.param == CodePage::Cp932 ? "Cp932" : "Utf8";
                         });

TEST(RecordsMakeRecordTexts, MadeTextsOutliveAChangeOfTheList) {
    // Whoever changes the list first makes the texts of the rows shown; they keep them after.
    SearchList list;
    list.AppendDriveRoot("C:");
    list.AppendFolder("C:\\kept", EntryInfo{PackTimeText("2024/01/02 03:04"), 0, 0x20, 0});
    list.AppendFile(1, "name.txt", EntryInfo{0, PackTimeText("2025/06/07 08:09"), 0x10, 3});
    ResultRecords records;
    for (int32_t kind : {kKindFolder, kKindFile}) {
        auto record = std::make_unique<LISTDATA>();
        record->Kind = kind;
        record->ListIndex = kind == kKindFolder ? 1 : 0;
        record->BindToList(list, /*created=*/false);
        records.push_back(std::move(record));
    }
    // Setting one text keeps the others of a bound record.
    auto renamed = std::make_unique<LISTDATA>(*records[1]);
    renamed->SetName("other.txt");
    EXPECT_EQ(renamed->FullPath(), "C:\\kept\\name.txt");
    EXPECT_EQ(renamed->Name(), "other.txt");
    MakeRecordTexts(records);
    list.ClearEntries();
    list.AppendDriveRoot("D:");
    EXPECT_EQ(records[0]->FullPath(), "C:\\kept");
    EXPECT_EQ(records[0]->Name(), "kept");
    EXPECT_EQ(records[0]->Date(), "yyyy/mm/dd hh:nn");
    EXPECT_EQ(records[1]->FullPath(), "C:\\kept\\name.txt");
    EXPECT_EQ(records[1]->Date(), "2025/06/07 08:09");
}

}  // namespace
}  // namespace kestrel
