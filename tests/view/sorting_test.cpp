#include "view/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/search_list.h"
#include "platform/codepage.h"
#include "platform/drives.h"

namespace kestrel {
namespace {

LISTDATA Record(RecordKind kind, std::string name) {
    LISTDATA record;
    record.Kind = kind;
    record.SetName(std::move(name));
    return record;
}

LISTDATA Sized(RecordKind kind, std::string name, uint64_t sizeKB) {
    LISTDATA record = Record(kind, std::move(name));
    record.SizeKB = sizeKB;
    return record;
}

LISTDATA AtPath(RecordKind kind, std::string fullPath) {
    LISTDATA record = Record(kind, fullPath.substr(fullPath.find_last_of('\\') + 1));
    record.SetFullPath(std::move(fullPath));
    return record;
}

ResultRecords Records(const std::vector<LISTDATA>& rows) {
    ResultRecords records;
    for (const LISTDATA& row : rows) records.push_back(std::make_unique<LISTDATA>(row));
    return records;
}

std::vector<std::string> Names(const ResultRecords& records) {
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record->Name());
    return names;
}

std::vector<std::string> Paths(const ResultRecords& records) {
    std::vector<std::string> paths;
    for (const auto& record : records) paths.push_back(record->FullPath());
    return paths;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

using Strings = std::vector<std::string>;

TEST(SortingCompareBytes, UnsignedByteOrder) {
    struct Row {
        std::string a;
        std::string b;
        int expected;
    };
    const Row rows[] = {
        // case is kept apart: upper case letters come first
        {"B", "a", -1},
        {"a", "B", 1},
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        // a beginning sorts first, the empty text before everything
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"", std::string(1, '\0'), -1},
        // bytes above 0x7F are large, not negative
        {"~", "\x82\x60", -1},      // full-width A in CP932
        {"~", "\xEF\xBC\xA1", -1},  // full-width A in UTF-8
        {"\x82\x60", "z", 1},
        {"\x7F", "\x80", -1},
        {"a\xFF", "a\x01", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},  // an embedded NUL ends nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("'" + row.a + "' vs '" + row.b + "'");
        EXPECT_EQ(CompareBytes(row.a, row.b), row.expected);
    }
}

TEST(SortingByName, FoldersTogetherAndByteOrder) {
    const std::vector<LISTDATA> rows = {
        Record(kKindFile, "a"),  Record(kKindFolder, "b"), Record(kKindFile, "B"),
        Record(kKindDrive, "C"), Record(kKindFolder, "A"), Record(kKindFile, "\x82\x60"),
        Record(kKindFile, "a1"),
    };
    auto records = Records(rows);
    SortRecords(records, kColumnName, /*ascending=*/true);
    // a drive is not a folder: it sorts among the files
    EXPECT_EQ(Names(records), (Strings{"A", "b", "B", "C", "a", "a1", "\x82\x60"}));

    SortRecords(records, kColumnName, /*ascending=*/false);
    EXPECT_EQ(Names(records), (Strings{"\x82\x60", "a1", "a", "C", "B", "b", "A"}));
}

TEST(SortingByName, ComparatorSigns) {
    const LISTDATA folder = Record(kKindFolder, "z");
    const LISTDATA file = Record(kKindFile, "a");
    const LISTDATA drive = Record(kKindDrive, "a");
    // the folder rule is negated with the rest
    EXPECT_EQ(Sign(CompareByName(folder, file, true)), -1);
    EXPECT_EQ(Sign(CompareByName(folder, file, false)), 1);
    EXPECT_EQ(Sign(CompareByName(file, folder, true)), 1);
    EXPECT_EQ(Sign(CompareByName(folder, drive, true)), -1);
    EXPECT_EQ(CompareByName(file, drive, true), 0);  // no tie-break
    EXPECT_EQ(CompareByName(file, drive, false), 0);
}

TEST(SortingBySize, HeaderClicks) {
    const std::vector<LISTDATA> rows = {
        Sized(kKindFolder, "f1", 0), Sized(kKindFile, "mid", 50),  Sized(kKindFile, "small", 1),
        Sized(kKindFolder, "f2", 0), Sized(kKindFile, "big", 100),
    };
    auto records = Records(rows);
    // the first click sorts descending: largest file first, every folder at the end
    SortRecords(records, kColumnSize, /*ascending=*/false);
    EXPECT_EQ(Names(records), (Strings{"big", "mid", "small", "f2", "f1"}));
    // the next click: folders first, then files from the smallest up
    SortRecords(records, kColumnSize, /*ascending=*/true);
    EXPECT_EQ(Names(records), (Strings{"f1", "f2", "small", "mid", "big"}));
}

TEST(SortingBySize, EqualSizesByNameInTheSameDirection) {
    const std::vector<LISTDATA> rows = {
        Sized(kKindFile, "b", 10),
        Sized(kKindFile, "c", 5),
        Sized(kKindFile, "a", 10),
        Sized(kKindFile, "B", 10),
    };
    auto records = Records(rows);
    SortRecords(records, kColumnSize, /*ascending=*/true);
    EXPECT_EQ(Names(records), (Strings{"c", "B", "a", "b"}));
    SortRecords(records, kColumnSize, /*ascending=*/false);
    EXPECT_EQ(Names(records), (Strings{"b", "a", "B", "c"}));
}

TEST(SortingBySize, SixtyFourBitSizes) {
    struct Row {
        uint64_t smaller;
        uint64_t larger;
    };
    const Row rows[] = {
        {1, 3ull << 30},                 // 3 TB in KB: above 2^31
        {1, 1ull << 32},                 // 4 TB: would be 0 in 32 bits
        {2, (1ull << 32) + 1},           // would be 1 in 32 bits
        {(1ull << 31) - 1, 1ull << 31},  // the sign bit of a 32-bit number
        {0, UINT64_MAX},
        {UINT64_MAX - 1, UINT64_MAX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.smaller << " < " << row.larger);
        auto records =
            Records({Sized(kKindFile, "a", row.larger), Sized(kKindFile, "b", row.smaller)});
        SortRecords(records, kColumnSize, /*ascending=*/true);
        EXPECT_EQ(Names(records), (Strings{"b", "a"}));
        EXPECT_EQ(Sign(CompareBySize(*records[0], *records[1], true)), -1);
        EXPECT_EQ(Sign(CompareBySize(*records[0], *records[1], false)), 1);
    }
}

TEST(SortingByDate, TextOrderThenName) {
    auto dated = [](RecordKind kind, std::string name, std::string date) {
        LISTDATA record = Record(kind, std::move(name));
        record.SetDate(std::move(date));
        return record;
    };
    const std::vector<LISTDATA> rows = {
        dated(kKindFile, "new", "2024/01/02 00:00"),
        dated(kKindFile, "old", "1999/12/31 23:59"),
        dated(kKindFile, "b-same", "2010/05/05 10:10"),
        dated(kKindFolder, "dir", "2030/01/01 00:00"),
        dated(kKindFile, "a-same", "2010/05/05 10:10"),
        dated(kKindDrive, "drive", ""),
    };
    auto records = Records(rows);
    SortRecords(records, kColumnDate, /*ascending=*/true);
    // a drive has no date: the empty text is the earliest
    EXPECT_EQ(Names(records), (Strings{"dir", "drive", "old", "a-same", "b-same", "new"}));
    SortRecords(records, kColumnDate, /*ascending=*/false);
    EXPECT_EQ(Names(records), (Strings{"new", "b-same", "a-same", "old", "drive", "dir"}));
}

TEST(SortingByAttr, LettersThenName) {
    auto withAttr = [](RecordKind kind, std::string name, uint8_t attr) {
        LISTDATA record = Record(kind, std::move(name));
        record.Attr = attr;
        return record;
    };
    const std::vector<LISTDATA> rows = {
        withAttr(kKindFile, "sa", 0x11),    withAttr(kKindFile, "n", 0x08),
        withAttr(kKindFile, "a2", 0x10),    withAttr(kKindFile, "h", 0x02),
        withAttr(kKindFolder, "dir", 0x20), withAttr(kKindFile, "a1", 0x10),
        withAttr(kKindFile, "none", 0x00),  withAttr(kKindFolder, "sdir", 0x21),
    };
    auto records = Records(rows);
    SortRecords(records, kColumnAttr, /*ascending=*/true);
    EXPECT_EQ(Names(records), (Strings{"dir", "sdir", "none", "a1", "a2", "h", "n", "sa"}));
    SortRecords(records, kColumnAttr, /*ascending=*/false);
    EXPECT_EQ(Names(records), (Strings{"sa", "n", "h", "a2", "a1", "none", "sdir", "dir"}));
}

// The comparator must order by the letters of the column, whatever the bits.
TEST(SortingByAttr, AgreesWithAttrTextForEveryCode) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            LISTDATA first = Record(kKindFile, "same");
            LISTDATA second = Record(kKindFile, "same");
            first.Attr = static_cast<uint8_t>(a);
            second.Attr = static_cast<uint8_t>(b);
            const int expected = CompareBytes(AttrText(first.Attr), AttrText(second.Attr));
            ASSERT_EQ(Sign(CompareByAttr(first, second, true)), expected) << a << " vs " << b;
            ASSERT_EQ(Sign(CompareByAttr(first, second, false)), -expected) << a << " vs " << b;
        }
    }
}

TEST(SortingByType, TypeNameThenName) {
    auto typed = [](RecordKind kind, std::string name, std::string type) {
        LISTDATA record = Record(kind, std::move(name));
        record.TypeName = std::move(type);
        return record;
    };
    const std::vector<LISTDATA> rows = {
        typed(kKindFile, "b.txt", "Text"), typed(kKindFile, "x.png", "Image"),
        typed(kKindFile, "a.txt", "Text"), typed(kKindFolder, "dir", "Folder"),
        typed(kKindFile, "unknown", ""),   typed(kKindFile, "y.PNG", "Image"),
    };
    auto records = Records(rows);
    SortRecords(records, kColumnType, /*ascending=*/true);
    // a type not yet looked up is empty and sorts first
    EXPECT_EQ(Names(records), (Strings{"dir", "unknown", "x.png", "y.PNG", "a.txt", "b.txt"}));
    SortRecords(records, kColumnType, /*ascending=*/false);
    EXPECT_EQ(Names(records), (Strings{"b.txt", "a.txt", "y.PNG", "x.png", "unknown", "dir"}));
}

TEST(SortingByPath, FoldersFirstPerDriveInBothDirections) {
    const std::vector<LISTDATA> rows = {
        AtPath(kKindFile, "D:\\c.txt"), AtPath(kKindFile, "C:\\x\\b.txt"),
        AtPath(kKindFolder, "C:\\x"),   AtPath(kKindFolder, "D:\\y"),
        AtPath(kKindFile, "C:\\a.txt"), AtPath(kKindFolder, "C:\\x\\deep"),
    };
    auto records = Records(rows);
    SortRecords(records, kColumnPath, /*ascending=*/true);
    const Strings ascending = Paths(records);
    EXPECT_EQ(ascending[0], "C:\\x");
    EXPECT_EQ(ascending[1], "C:\\x\\deep");
    EXPECT_EQ(ascending[2], "C:\\a.txt");
    EXPECT_EQ(ascending[3], "C:\\x\\b.txt");
    EXPECT_EQ(ascending[4], "D:\\y");
    EXPECT_EQ(ascending[5], "D:\\c.txt");

    SortRecords(records, kColumnPath, /*ascending=*/false);
    EXPECT_EQ(Paths(records),
              (Strings{"D:\\y", "D:\\c.txt", "C:\\x\\deep", "C:\\x", "C:\\x\\b.txt", "C:\\a.txt"}));
}

TEST(SortingByPath, ComparatorRules) {
    struct Row {
        const char* what;
        LISTDATA a;
        LISTDATA b;
        int ascending;
        int descending;
    };
    const Row rows[] = {
        // on one drive the folder leads in both directions
        {"folder before file", AtPath(kKindFolder, "C:\\z"), AtPath(kKindFile, "C:\\a\\b.txt"), -1,
         -1},
        {"file after folder", AtPath(kKindFile, "C:\\a.txt"), AtPath(kKindFolder, "C:\\z"), 1, 1},
        {"drive letter case ignored", AtPath(kKindFolder, "c:\\z"),
         AtPath(kKindFile, "C:\\a\\b.txt"), -1, -1},
        // between drives the folder parts decide, folders or not
        {"other drive", AtPath(kKindFolder, "D:\\a"), AtPath(kKindFile, "C:\\z.txt"), 1, -1},
        {"other drive, file first", AtPath(kKindFile, "C:\\z.txt"), AtPath(kKindFolder, "D:\\a"),
         -1, 1},
        // the folder part keeps the "\" of a drive root, so a file in the root and the drive row
        // have the same folder part
        {"root file and drive row", AtPath(kKindFile, "C:\\a.txt"), AtPath(kKindDrive, "C:\\"), 0,
         0},
        {"root file after a bare drive", AtPath(kKindFile, "C:\\a.txt"), AtPath(kKindDrive, "C:"),
         1, -1},
        {"two root files", AtPath(kKindFile, "C:\\b.txt"), AtPath(kKindFile, "C:\\a.txt"), 0, 0},
        {"root before a folder", AtPath(kKindFile, "C:\\z.txt"), AtPath(kKindFile, "C:\\a\\b.txt"),
         -1, 1},
        // only the last element is dropped, the names do not count
        {"same folder", AtPath(kKindFile, "C:\\a\\z.txt"), AtPath(kKindFile, "C:\\a\\b.txt"), 0, 0},
        {"folders by their parents", AtPath(kKindFolder, "C:\\b\\a"),
         AtPath(kKindFolder, "C:\\a\\z"), 1, -1},
        {"byte order of folders", AtPath(kKindFile, "C:\\B\\x"), AtPath(kKindFile, "C:\\a\\x"), -1,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Sign(CompareByPath(row.a, row.b, true)), row.ascending);
        EXPECT_EQ(Sign(CompareByPath(row.a, row.b, false)), row.descending);
    }
}

// With the drive table the path column sorts by the native folders it shows: the letters do not
// count, a "\" inside a name (its escape) sorts as the character it is, and the folders still
// lead on one drive.
TEST(SortingByPath, NativeFoldersWithTheDriveTable) {
    const DriveTable drives({{'C', "/usr"}, {'D', "/srv/data"}, {'E', "/"}});
    const std::vector<LISTDATA> rows = {
        AtPath(kKindFile, "C:\\share\\a.txt"), AtPath(kKindFile, "D:\\b.txt"),
        AtPath(kKindFile, "E:\\home\\c.txt"),  AtPath(kKindFolder, "C:\\lib"),
        AtPath(kKindFile, "Q:\\x\\d.txt"),     AtPath(kKindFile, "D:\\x\xEF\x81\x9Cy\\e.txt"),
        AtPath(kKindFile, "D:\\x0\\f.txt"),
    };
    auto records = Records(rows);
    SortRecords(records, kColumnPath, /*ascending=*/true, &drives);
    // "/home", "/srv/data", "/srv/data/x\\y", "/srv/data/x0", "/usr" (folder first), "/usr/share",
    // and the letter without a drive in its program form after every "/".
    EXPECT_EQ(Paths(records),
              (Strings{"E:\\home\\c.txt", "D:\\b.txt", "D:\\x0\\f.txt", "D:\\x\xEF\x81\x9Cy\\e.txt",
                       "C:\\lib", "C:\\share\\a.txt", "Q:\\x\\d.txt"}));
    SortRecords(records, kColumnPath, /*ascending=*/false, &drives);
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_LE(CompareByPath(*records[i - 1], *records[i], false, &drives), 0) << i;
    EXPECT_EQ(Paths(records).front(), "Q:\\x\\d.txt");
    EXPECT_EQ(Paths(records).back(), "E:\\home\\c.txt");
}

class SortingByPathCp932 : public ::testing::Test {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(CodePage::Cp932); }
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

// "表" is 0x95 0x5C in CP932: its trail byte is not a separator.
TEST_F(SortingByPathCp932, TrailByteIsNoSeparator) {
    const LISTDATA rootFile = AtPath(kKindFile, "C:\\\x95\x5C.txt");
    const LISTDATA otherRootFile = AtPath(kKindFile, "C:\\a.txt");
    EXPECT_EQ(CompareByPath(rootFile, otherRootFile, true), 0);

    const LISTDATA inFolder = AtPath(kKindFile, "C:\\\x95\x5C\\a.txt");
    const LISTDATA inOtherFolder = AtPath(kKindFile, "C:\\\x95\x5C\\b.txt");
    EXPECT_EQ(CompareByPath(inFolder, inOtherFolder, true), 0);
    EXPECT_EQ(Sign(CompareByPath(otherRootFile, inFolder, true)), -1);
}

TEST(SortingSortRecords, EdgeCases) {
    ResultRecords empty;
    SortRecords(empty, kColumnPath, true);
    EXPECT_TRUE(empty.empty());

    auto records = Records({Record(kKindFile, "b"), Record(kKindFile, "a")});
    SortRecords(records, 6, true);  // no such column: the order stays
    EXPECT_EQ(Names(records), (Strings{"b", "a"}));
    SortRecords(records, -1, true);
    EXPECT_EQ(Names(records), (Strings{"b", "a"}));
}

// Random lists sorted by every column come out ordered by that column's comparator, with the same
// records (the sort moves ownership, it never copies or drops a record). The second shape gives
// every key a long shared beginning, so that the keys differ only far in.
TEST(SortingSortRecords, ResultIsOrderedByTheComparator) {
    using Comparator = int (*)(const LISTDATA&, const LISTDATA&, bool);
    const Comparator comparators[] = {CompareByName, CompareBySize, CompareByDate,
                                      CompareByAttr, CompareByType, CompareByPath};
    std::mt19937 random(20240611);
    auto pick = [&random](std::initializer_list<std::string> choices) {
        return *(choices.begin() + random() % choices.size());
    };
    const std::string nul(1, '\0');
    auto mixed = [&] {
        LISTDATA record;
        record.Kind = static_cast<int32_t>(random() % 3);
        record.SetFullPath(pick({"C:", "D:", "E:"}) + "\\" + pick({"", "a\\", "b\\c\\", "B\\"}) +
                           pick({"x", "y", "Z", "\xE8\xA1\xA8"}));
        record.SetName(pick({"a", "b", "B", "ab", "", "\xEF\xBC\xA1", "a" + nul}));
        record.SizeKB = random() % 4 == 0 ? (uint64_t{1} << 33) + random() % 3 : random() % 5;
        record.SetDate(pick({"2020/01/01 00:00", "2021/01/01 00:00", ""}));
        record.Attr = static_cast<uint8_t>(random() % 64);
        record.TypeName = pick({"", "Text", "Image"});
        return record;
    };
    auto sharedBeginnings = [&] {
        LISTDATA record;
        record.Kind = static_cast<int32_t>(random() % 3);
        record.SetFullPath("C:\\home\\user\\projects\\" +
                           pick({"", "kestrel\\", "kestrel\\src\\", "kestrel" + nul + "\\"}) +
                           pick({"x", "y"}));
        record.SetName("longname-common" + pick({"", "-1", "-2", nul, nul + "x", "N"}));
        record.SizeKB = random() % 3;
        record.SetDate("2020/01/01 00:0" + pick({"0", "1", "9"}));
        record.Attr = static_cast<uint8_t>(random() % 64);
        record.TypeName = "Document of the kind " + pick({"", "a", "b", "ab"});
        return record;
    };
    // 20,000 rows are sorted in pieces on several threads and merged.
    for (auto [shape, rows] : {std::pair{0, 3000}, std::pair{1, 3000}, std::pair{0, 20000}}) {
        for (int column = kColumnName; column <= kColumnPath; ++column) {
            for (bool ascending : {true, false}) {
                SCOPED_TRACE(::testing::Message()
                             << "shape " << shape << " rows " << rows << " column " << column
                             << " ascending " << ascending);
                ResultRecords records;
                for (int i = 0; i < rows; ++i)
                    records.push_back(
                        std::make_unique<LISTDATA>(shape == 0 ? mixed() : sharedBeginnings()));
                std::set<const LISTDATA*> before;
                for (const auto& record : records) before.insert(record.get());

                SortRecords(records, column, ascending);

                std::set<const LISTDATA*> after;
                for (const auto& record : records) after.insert(record.get());
                EXPECT_EQ(after, before);
                for (size_t i = 1; i < records.size(); ++i) {
                    ASSERT_LE(comparators[column](*records[i - 1], *records[i], ascending), 0)
                        << "rows " << i - 1 << " and " << i;
                }
            }
        }
    }
}

// ---- search records sorted on the list's keys

class SortingBoundRecords : public ::testing::TestWithParam<CodePage> {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(GetParam()); }
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

// Records bound to the list sort as the same records with their texts made: every column, both
// directions, with and without the drive table, ties included (the order then depends only on
// the comparisons, which must agree).
TEST_P(SortingBoundRecords, SameOrderAsRecordsWithTheirTexts) {
    const bool cp932 = GetParam() == CodePage::Cp932;
    auto text = [cp932](const std::string& utf8) { return cp932 ? FromUtf8(utf8) : utf8; };
    std::mt19937 random(20261218);
    auto pick = [&random](std::initializer_list<std::string> options) {
        return *(options.begin() + random() % options.size());
    };
    SearchList list;
    list.AppendDriveRoot("C:");
    list.AppendFolderLines("C:\\a", "2024/01/02 03:042025/06/07 08:0920");
    list.AppendFolderLines(text("C:\\表"), "2024/01/02 03:042025/06/07 08:0921");
    list.AppendFolderLines("C:\\a\\B", "2020/01/01 00:002020/01/01 00:0030");
    list.AppendDriveRoot("D:");
    list.AppendFolderLines("D:\\a", "2024/01/02 03:04xxxx/xx/xx xx:xx20");
    list.AppendFolderLines(text("D:\\ファイル"), "2021/01/01 00:002021/01/01 00:0020");
    list.AppendDriveRoot("c:");  // a letter in lower case: the path sort's drive test ignores case
    list.AppendFolderLines("c:\\a", "2024/01/02 03:042025/06/07 08:0920");
    const uint32_t folders = static_cast<uint32_t>(list.FolderCount());
    for (int k = 0; k < 400; ++k) {
        const std::string name =
            pick({"a", "b", "B", "ab", "a.txt", "", text("表.txt"), text("ファイル"),
                  "longname-common", "longname-common-1", "\xEF\x80\xBA"});
        const std::string date =
            pick({"2020/01/01 00:00", "2021/01/01 00:00", "2021/01/01 00:01", "bad date text...."});
        list.AppendFileLines(std::to_string(random() % folders) + "=" + name,
                             date + date + pick({"10", "11", "20"}) + pick({"0", "1", "5", "9"}));
    }
    ResultRecords bound, made;
    for (bool created : {true, false}) {
        for (size_t i = 0; i < list.FolderCount() + list.FileCount(); ++i) {
            const bool folder = i < list.FolderCount();
            auto record = std::make_unique<LISTDATA>();
            record->Kind = folder ? kKindFolder : kKindFile;
            record->ListIndex = static_cast<int32_t>(folder ? i : i - list.FolderCount());
            record->SizeKB = folder ? 0 : list.FileSizeKB(static_cast<size_t>(record->ListIndex));
            record->Attr = static_cast<uint8_t>(random() % 64);
            record->TypeName = pick({"", "Text"});
            // The copy's texts come straight from the list, as the scan once made them.
            auto copy = std::make_unique<LISTDATA>(*record);
            const auto index = static_cast<size_t>(record->ListIndex);
            char buffer[16];
            if (folder) {
                copy->SetFullPath(std::string(list.FolderPath(index)));
                copy->SetName(std::string(list.FolderName(index)));
                copy->SetDate(std::string(list.FolderDateText(index, created, buffer)));
            } else {
                copy->SetName(std::string(list.FileName(index)));
                copy->SetFullPath(std::string(list.FolderPath(list.FileFolder(index))) + "\\" +
                                  copy->Name());
                copy->SetDate(std::string(list.FileDateText(index, created, buffer)));
            }
            record->BindToList(list, created);
            bound.push_back(std::move(record));
            made.push_back(std::move(copy));
        }
    }
    const DriveTable drives({{'C', "/usr"}, {'D', "/srv/data"}});
    auto order = [](const ResultRecords& records) {
        std::vector<std::pair<int32_t, int32_t>> keys;
        for (const auto& record : records) keys.emplace_back(record->Kind, record->ListIndex);
        return keys;
    };
    for (const DriveTable* table : {static_cast<const DriveTable*>(nullptr), &drives}) {
        for (int column = kColumnName; column <= kColumnPath; ++column) {
            for (bool ascending : {true, false}) {
                SortRecords(bound, column, ascending, table);
                SortRecords(made, column, ascending, table);
                ASSERT_EQ(order(bound), order(made)) << column << ascending;
            }
        }
    }
    // The sort made no texts: the records still read them from the list.
    for (const auto& record : bound) EXPECT_EQ(record->BoundList(), &list);
}

INSTANTIATE_TEST_SUITE_P(CodePages, SortingBoundRecords,
                         ::testing::Values(CodePage::Utf8, CodePage::Cp932), [](const auto& info) {
                             return info.param == CodePage::Cp932 ? "Cp932" : "Utf8";
                         });

}  // namespace
}  // namespace kestrel
