/*
 * Checks that a SearchList keeps its four paired texts (folder paths and infos, file names and
 * infos) byte for byte while handing out typed fields such as folder numbers, packed times,
 * attributes and sizes. The usual path is texts in through Load, fields compared with a table of
 * expected values, and texts out again through SaveTexts. ReadEveryEntry then walks the entry
 * numbers to show that odd input leaves the accessors within bounds. Later tests remove or replace
 * entries, feed damaged texts, and compare a whole load, or an erased list, with one put together
 * entry by entry. The active code page is state shared by the process, so the test that changes it
 * puts it back.
 */
#include "index/search_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "index/list_image.h"
#include "platform/codepage.h"

namespace kestrel {
namespace {

// The layout the info lines share: characters 0 to 15 are the created time, 16 to 31 the second
// time, 32 and 33 the attribute in hex. A drive root has letters in place of digits and attribute
// 00.
const std::string kRootInfo = "yyyy/mm/dd hh:nnyyyy/mm/dd hh:nn00";
// Two different times, 32 characters in all, so that a mix-up of the two would show. Tests append
// the attribute and, for files, the size: kTimes + "160" is attribute 0x16 and size 0.
const std::string kTimes = "2024/01/02 03:042024/05/06 07:08";

// The pieces carry their own line ends, so nothing is put between them. Comparing the joined text
// leaves open where a save cuts its output into pieces.
std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// The last line gets its end too, which is the form a save produces, so the result can be compared
// with saved text directly. No lines give an empty text.
std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The four list files' texts.
struct ListTexts {
    // Line n of folderPaths belongs to line n of folderInfos, and line n of fileNames to line n of
    // fileInfos. A file line's number before "=" is a line index into folderPaths, counted from 0.
    std::string folderPaths, folderInfos, fileNames, fileInfos;
    // Compares the four texts at once, so a single EXPECT_EQ covers a whole save.
    bool operator==(const ListTexts&) const = default;
};

ListTexts SaveTexts(const SearchList& list) {
    return {Join(list.FolderPathsText()), Join(list.FolderInfosText()), Join(list.FileNamesText()),
            Join(list.FileInfosText())};
}

void Load(SearchList& list, const ListTexts& texts) {
    list.LoadEntries(texts.folderPaths, texts.folderInfos, texts.fileNames, texts.fileInfos);
}

// A literal with NUL bytes inside, as bytes.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the NUL the compiler adds at the end, hence N - 1: a literal "a\0b" has N = 4 and
    // gives 3 bytes. The length must be passed, since a string made from a bare pointer would stop
    // at the first NUL inside.
    return std::string(text, N - 1);
}

// Gives the number of lines in a saved text, where each line ends in CR LF. The search goes on 2
// bytes after each find: "a\r\n\r\n" counts 2, the second being an empty line.
size_t CountCrLf(std::string_view text) {
    size_t count = 0;
    for (size_t pos = text.find("\r\n"); pos != std::string_view::npos;
         pos = text.find("\r\n", pos + 2))
        ++count;
    return count;
}

// Calls every accessor a reader may call for every entry number below the counts; under the
// sanitizers this is what proves that no reader leaves the lists.
void ReadEveryEntry(const SearchList& list) {
    // Exactly one date text, with no room for a closing NUL, so the length of the returned view is
    // what bounds the text.
    char buffer[16];
    for (size_t i = 0; i < list.FolderCount(); ++i) {
        std::string_view path = list.FolderPath(i);
        std::string_view name = list.FolderName(i);
        // The name has to be the tail of the path. A drive root's name is empty, which passes as
        // the tail of any path.
        EXPECT_TRUE(path.ends_with(name)) << i;
        std::string info = list.FolderInfoLine(i);
        for (bool created : {true, false}) {
            std::string_view date = list.FolderDateText(i, created, buffer);
            EXPECT_LE(date.size(), 16u);
            PackedTime time = list.FolderTime(i, created);
            // The guard matters for short info lines: substr(16, 16) throws when the line has
            // fewer than 16 characters. A time that did pack must have had its full 16 characters,
            // so cutting them out of the line is fine then.
            if (time != kUnpackableTime) {
                EXPECT_EQ(date, info.substr(created ? 0 : 16, 16)) << i;
            }
        }
        (void)list.FolderAttr(i);
    }
    for (size_t k = 0; k < list.FileCount(); ++k) {
        std::string line = list.FileLine(k);
        std::string_view name = list.FileName(k);
        EXPECT_TRUE(std::string_view(line).ends_with(name)) << k;
        // For the last entry this asks for the start at FileCount(), one past the entries, which
        // must be readable as the end of the names. Starts may be equal, as after an empty name.
        EXPECT_LE(list.FileNameStart(k), list.FileNameStart(k + 1));
        // The expected answer comes from the line's own text, so lines kept in their raw form are
        // held to the same rule as usual ones.
        EXPECT_EQ(list.FileHasSeparator(k), line.find('=') != std::string::npos) << k;
        std::string info = list.FileInfoLine(k);
        for (bool created : {true, false}) {
            std::string_view date = list.FileDateText(k, created, buffer);
            EXPECT_LE(date.size(), 16u);
            PackedTime time = list.FileTime(k, created);
            if (time != kUnpackableTime) {
                EXPECT_EQ(date, info.substr(created ? 0 : 16, 16)) << k;
            }
        }
        (void)list.FileAttr(k);
        (void)list.FileSizeKB(k);
        (void)list.FileFolder(k);
    }
    (void)list.FilesWithoutSeparator();
}

// ---- round trips

ListTexts UsualTexts() {
    // Covers the corners of the usual shape: a name holding "=" signs, an empty name, multibyte
    // names, two drives and the earliest and latest years that pack, 1900 and 2923. Folder numbers
    // run across drives, so "4=" points at the folder on D:, the fifth line.
    return {CrLf({"C:", "C:\\A", "C:\\A\\B", "D:", "D:\\日本語フォルダ"}),
            CrLf({kRootInfo, kTimes + "20", "2023/12/31 23:592024/01/01 00:0030", kRootInfo,
                  "1999/09/09 09:091999/09/09 09:0922"}),
            CrLf({"0=root.txt", "1=f.txt", "2=g.txt", "2=a=b==c", "2=", "4=名前.txt"}),
            CrLf({kTimes + "160", kTimes + "081", kTimes + "101234567", kTimes + "1A0",
                  kTimes + "100", "1900/01/01 00:002923/12/31 23:59102"})};
}

// The byte comparison alone would pass if the list merely stored the texts, so the fields are read
// as well and compared with values worked out by hand from UsualTexts.
TEST(SearchListRoundTrip, UsualListSavesByteForByte) {
    ListTexts texts = UsualTexts();
    SearchList list;
    Load(list, texts);
    ASSERT_EQ(list.FolderCount(), 5u);
    ASSERT_EQ(list.FileCount(), 6u);
    EXPECT_EQ(SaveTexts(list), texts);
    ReadEveryEntry(list);

    EXPECT_EQ(list.FolderName(0), "");
    EXPECT_EQ(list.FolderName(2), "B");
    EXPECT_EQ(list.FolderName(4), "日本語フォルダ");
    EXPECT_EQ(list.FolderAttr(1), 0x20);
    EXPECT_EQ(list.FolderTime(0, true), kPlaceholderTime);
    EXPECT_EQ(list.FileFolder(3), 2u);
    // The line is "2=a=b==c": the first "=" ends the folder number 2, and the later ones belong to
    // the name.
    EXPECT_EQ(list.FileName(3), "a=b==c");
    EXPECT_EQ(list.FileName(4), "");
    EXPECT_EQ(list.FileAttr(0), 0x16);
    // The info of file 2 ends in "101234567": two hex digits of attribute, 0x10, then the size
    // 1234567 in decimal.
    EXPECT_EQ(list.FileSizeKB(2), 1234567u);
    EXPECT_EQ(list.FileAttr(3), 0x1A);
    char buffer[16];
    EXPECT_EQ(list.FileDateText(1, true, buffer), "2024/01/02 03:04");
    EXPECT_EQ(list.FileDateText(1, false, buffer), "2024/05/06 07:08");
}

// Goes the other way round from the load tests: entries made from typed values must write the text
// that a load reads back to the same values. The "=" signs in the folder path and the file name
// must not disturb either step.
TEST(SearchListRoundTrip, BuiltListGivesTheSameTextAsItsLoadedCopy) {
    SearchList built;
    built.AppendDriveRoot("C:");
    EntryInfo folder{PackTimeText("2020/02/29 12:34"), PackTimeText("2021/03/01 00:00"), 0x20, 0};
    built.AppendFolder("C:\\x=y", folder);
    // The size is 5 * 2^32 = 21474836480, more than 32 bits hold, so it would come back as 0 if it
    // were cut to 32 bits on the way.
    EntryInfo file{PackTimeText("2020/02/29 12:34"), PackTimeText("2021/03/01 00:00"), 0x10,
                   uint64_t{5} << 32};
    built.AppendFile(1, "big=file", file);
    ListTexts texts = SaveTexts(built);
    EXPECT_EQ(texts.folderPaths, "C:\r\nC:\\x=y\r\n");
    EXPECT_EQ(texts.folderInfos, kRootInfo + "\r\n2020/02/29 12:342021/03/01 00:0020\r\n");
    EXPECT_EQ(texts.fileNames, "1=big=file\r\n");
    // After the two times stand "10", the attribute, and "21474836480", the size, with nothing
    // between them; the fixed width of the attribute is what separates the two.
    EXPECT_EQ(texts.fileInfos, "2020/02/29 12:342021/03/01 00:001021474836480\r\n");
    SearchList loaded;
    Load(loaded, texts);
    EXPECT_EQ(SaveTexts(loaded), texts);
    EXPECT_EQ(loaded.FileSizeKB(0), uint64_t{5} << 32);
}

// Lines that are not of the usual shape are kept as they came.
TEST(SearchListRoundTrip, UnusualLinesSaveByteForByte) {
    // Each row puts its texts into folder 1 and file 0 of a small list. Writing such lines anew
    // from their parsed values would change them, "007=a" into "7=a" for example, so the list has
    // to hold on to their text.
    const struct {
        const char* what;
        std::string folderInfo;  // the info line of folder 1
        std::string fileName;    // the FileNames line of file 0
        std::string fileInfo;    // the info line of file 0
    } rows[] = {
        // Info lines.
        {"lower-case hex", kTimes + "2a", "1=a", kTimes + "1a5"},
        {"size with leading zeros", kTimes + "20", "1=a", kTimes + "100012"},
        {"size with a plus sign", kTimes + "20", "1=a", kTimes + "10+7"},
        {"no size", kTimes + "20", "1=a", kTimes + "10"},
        {"size with junk", kTimes + "20", "1=a", kTimes + "1012ab"},
        {"size of 17 digits", kTimes + "20", "1=a", kTimes + "1012345678901234567"},
        {"blank after the size", kTimes + "20", "1=a", kTimes + "1012 "},
        {"folder line too long", kTimes + "20x", "1=a", kTimes + "101"},
        {"short lines", "2024/01/02", "1=a", "2024/01/0"},
        {"empty lines", "", "1=a", ""},
        {"dashes instead of slashes", "2024-01-02 03:042024-01-02 03:0420", "1=a",
         "2024-01-02 03:042024-01-02 03:04101"},
        {"year before 1900", "1899/12/31 23:592024/01/02 03:0420", "1=a",
         "1899/12/31 23:592024/01/02 03:04101"},
        {"hour 32", "2024/01/02 32:002024/01/02 03:0420", "1=a", kTimes + "101"},
        {"placeholder with an attribute", "yyyy/mm/dd hh:nnyyyy/mm/dd hh:nn20", "1=a",
         "yyyy/mm/dd hh:nn2024/01/02 03:04101"},
        {"non-hex attribute", kTimes + "zz", "1=a", kTimes + "G01"},
        // FileNames lines.
        {"folder number with leading zeros", kTimes + "20", "007=a", kTimes + "101"},
        {"negative folder number", kTimes + "20", "-1=a", kTimes + "101"},
        {"minus zero", kTimes + "20", "-0=a", kTimes + "101"},
        {"plus sign", kTimes + "20", "+1=a", kTimes + "101"},
        {"letters", kTimes + "20", "abc=a", kTimes + "101"},
        {"empty number", kTimes + "20", "=a", kTimes + "101"},
        {"no separator", kTimes + "20", "1a", kTimes + "101"},
        {"empty line", kTimes + "20", "", kTimes + "101"},
        {"number beyond 32 bits", kTimes + "20", "99999999999=a", kTimes + "101"},
        {"number beyond the signed range", kTimes + "20", "2147483648=a", kTimes + "101"},
        {"blank before the number", kTimes + "20", " 1=a", kTimes + "101"},
        {"name of separators", kTimes + "20", "1===", kTimes + "101"},
        {"bytes of no code page", kTimes + "20", "1=\x01\xFF\xFE\x7F", kTimes + "101"},
    };
    // The second file, "1=next" with size 2, is a sound neighbour: it shows that an odd line in
    // front neither shifts the entries after it nor spoils their values.
    for (const auto& row : rows) {
        ListTexts texts{CrLf({"C:", "C:\\A"}), CrLf({kRootInfo, row.folderInfo}),
                        CrLf({row.fileName, "1=next"}), CrLf({row.fileInfo, kTimes + "102"})};
        SearchList list;
        Load(list, texts);
        EXPECT_EQ(SaveTexts(list), texts) << row.what;
        EXPECT_EQ(list.FolderInfoLine(1), row.folderInfo) << row.what;
        EXPECT_EQ(list.FileLine(0), row.fileName) << row.what;
        EXPECT_EQ(list.FileInfoLine(0), row.fileInfo) << row.what;
        EXPECT_EQ(list.FileLine(1), "1=next") << row.what;
        EXPECT_EQ(list.FileSizeKB(1), 2u) << row.what;
        ReadEveryEntry(list);
    }
}

TEST(SearchListFields, FolderNumberAndNameOfFileLines) {
    // A folder number may go up to 2147483647, the largest signed 32-bit value; one more gives
    // kNoFolderNumber. An unreadable number still leaves the name readable, whereas a line without
    // "=" has neither number nor name.
    const struct {
        std::string line;
        uint32_t folder;
        std::string name;
        bool separator;
    } rows[] = {
        // The usual shape.
        {"0=a.txt", 0, "a.txt", true},
        {"12=a.txt", 12, "a.txt", true},
        {"2147483647=x", 2147483647u, "x", true},
        // The number is everything before the first "=", the name everything after it.
        {"3=a=b", 3, "a=b", true},
        {"3==", 3, "=", true},
        {"3=", 3, "", true},
        // Numbers as a decimal reader takes them.
        {"007=a", 7, "a", true},
        {"-0=a", 0, "a", true},
        {"+5=a", 5, "a", true},
        // No folder.
        {"-1=a", kNoFolderNumber, "a", true},
        {"abc=a", kNoFolderNumber, "a", true},
        {"=a", kNoFolderNumber, "a", true},
        {"2147483648=a", kNoFolderNumber, "a", true},
        {"12345678901=a", kNoFolderNumber, "a", true},
        {"1 =a", kNoFolderNumber, "a", true},
        // No separator: no name.
        {"", kNoFolderNumber, "", false},
        {"just a name", kNoFolderNumber, "", false},
    };
    // The rows go into one list, so row k is entry k and usual lines stand right beside unusual
    // ones.
    std::vector<std::string> names, infos;
    for (const auto& row : rows) {
        names.push_back(row.line);
        infos.push_back(kTimes + "101");
    }
    SearchList list;
    // The list has the single folder 0, yet "12=a.txt" is expected to report folder 12. The number
    // is given as written and not checked against the folder count, so a reader has to compare it
    // with FolderCount() before using it as an index.
    Load(list, {"C:\r\n", kRootInfo + "\r\n", CrLf(names), CrLf(infos)});
    ASSERT_EQ(list.FileCount(), std::size(rows));
    // Gathered in ascending order from the table; here it ends up as {15, 16}, the empty line and
    // "just a name".
    std::vector<uint32_t> withoutSeparator;
    for (size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_EQ(list.FileFolder(k), rows[k].folder) << rows[k].line;
        EXPECT_EQ(list.FileName(k), rows[k].name) << rows[k].line;
        EXPECT_EQ(list.FileHasSeparator(k), rows[k].separator) << rows[k].line;
        EXPECT_EQ(list.FileLine(k), rows[k].line);
        if (!rows[k].separator) withoutSeparator.push_back(static_cast<uint32_t>(k));
    }
    EXPECT_EQ(list.FilesWithoutSeparator(), withoutSeparator);
}

TEST(SearchListFields, AttributeAndSizeAsReadersTakeThem) {
    // The first two characters of the tail are the attribute and the rest is the size. "3F1" is
    // attribute 0x3F and size 1. Junk in the size makes the whole size 0, not the digits before
    // it: "1012ab" gives 0 and not 12. The two parts are read apart, so "zz5" has attribute 0 but
    // size 5.
    const struct {
        std::string tail;  // characters 33 on of a file info line
        uint8_t attr;
        uint64_t sizeKB;
    } rows[] = {
        // Usual lines.
        {"100", 0x10, 0},
        {"3F1", 0x3F, 1},
        {"FF18446744073709", 0xFF, 18446744073709u},
        // Sizes of 2 TiB and more keep their value.
        {"102147483647", 0x10, 2147483647u},
        {"102147483648", 0x10, 2147483648u},  // 2 TiB
        {"104294967295", 0x10, 4294967295u},
        {"104294967296", 0x10, 4294967296u},  // 4 TiB
        {"109999999999999999", 0x10, 9999999999999999u},
        // Kept as text; read the way readers read them.
        {"1a0012", 0x1A, 12},
        {"10+7", 0x10, 7},
        {"1012345678901234567", 0x10, 1234567890123456u},  // at most 16 characters
        {"1012ab", 0x10, 0},
        {"10-5", 0x10, 0},
        {"10", 0x10, 0},
        {"zz5", 0, 5},
        {"5", 5, 0},  // "x5"
        {"", 0, 0},
    };
    std::vector<std::string> names, infos;
    for (const auto& row : rows) {
        names.push_back("0=f");
        infos.push_back(kTimes + row.tail);
    }
    SearchList list;
    ListTexts texts{"C:\r\n", kRootInfo + "\r\n", CrLf(names), CrLf(infos)};
    Load(list, texts);
    ASSERT_EQ(list.FileCount(), std::size(rows));
    for (size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_EQ(list.FileAttr(k), rows[k].attr) << rows[k].tail;
        EXPECT_EQ(list.FileSizeKB(k), rows[k].sizeKB) << rows[k].tail;
    }
    // The values read above may be 0 or shortened, as for the 17-digit size; the saved text must
    // still carry the full original tail.
    EXPECT_EQ(SaveTexts(list), texts);
}

// AppendDriveRoot takes no times or attribute, so the info line comes from the list itself and has
// to equal the placeholder line of a saved file.
TEST(SearchListFields, DriveRootHasThePlaceholderInfoLine) {
    SearchList list;
    list.AppendDriveRoot("E:");
    EXPECT_EQ(list.FolderPath(0), "E:");
    EXPECT_EQ(list.FolderName(0), "");
    EXPECT_EQ(list.FolderInfoLine(0), kRootInfo);
    char buffer[16];
    EXPECT_EQ(list.FolderDateText(0, true, buffer), "yyyy/mm/dd hh:nn");
    EXPECT_EQ(list.FolderDateText(0, false, buffer), "yyyy/mm/dd hh:nn");
    EXPECT_EQ(Join(list.FolderInfosText()), kRootInfo + "\r\n");
}

TEST(SearchListFields, FolderNameStartsAfterTheLastSeparatorCharacter) {
    // The active code page is global to the process. It is remembered here and set again after the
    // loop, as the tests that run later would otherwise split paths by CP932 rules. The checks
    // inside are EXPECT, which carry on after a failure, so the restoring line is reached.
    CodePage previous = ActiveCodePage();
    const struct {
        CodePage codePage;
        std::string path;
        std::string name;
    } rows[] = {
        {CodePage::Utf8, "C:", ""},
        {CodePage::Utf8, "C:\\a\\bc", "bc"},
        {CodePage::Utf8, "C:\\ソ", "ソ"},
        // In CP932 0x5C is also the trail byte of characters such as ソ (83 5C) and 表 (95 5C).
        {CodePage::Cp932, "C:\\\x83\x5C", "\x83\x5C"},
        {CodePage::Cp932, "C:\\a\\\x95\x5C\x83\x5C", "\x95\x5C\x83\x5C"},
        {CodePage::Cp932, "C:\\\x83\x5C\\b", "b"},
    };
    // Take the first CP932 row, bytes 43 3A 5C 83 5C. A plain search for the last 5C stops at
    // offset 4, inside the character, and gives an empty name. Stepping by characters finds the
    // separator at offset 2, so the name is the two bytes 83 5C. The page is set before the load,
    // so that loading and reading the name both work under it.
    for (const auto& row : rows) {
        SetActiveCodePageForTesting(row.codePage);
        SearchList list;
        Load(list, {row.path + "\r\n", kRootInfo + "\r\n", "", ""});
        EXPECT_EQ(list.FolderName(0), row.name) << row.path;
    }
    SetActiveCodePageForTesting(previous);
}

// ---- removed entries

TEST(SearchListChanges, RemovedLastFolderSavesAsAnEmptyLineAndLoadsBack) {
    SearchList list;
    Load(list, {CrLf({"C:", "C:\\A", "C:\\A\\B"}), CrLf({kRootInfo, kTimes + "20", kTimes + "20"}),
                "1=f\r\n", kTimes + "101\r\n"});
    // Emptying a folder clears its path and info but leaves its place in the list.
    list.EmptyFolder(2);
    ListTexts texts = SaveTexts(list);
    // The text ends in two line ends: the first closes "C:\A", the second is the empty line of
    // folder 2. A loader that dropped empty lines at the end would come back with 2 folders
    // instead of 3.
    EXPECT_EQ(texts.folderPaths, "C:\r\nC:\\A\r\n\r\n");
    EXPECT_EQ(texts.folderInfos, kRootInfo + "\r\n" + kTimes + "20\r\n\r\n");

    SearchList loaded;
    Load(loaded, texts);
    ASSERT_EQ(loaded.FolderCount(), 3u);
    EXPECT_EQ(loaded.FolderPath(2), "");
    EXPECT_EQ(loaded.FolderName(2), "");
    EXPECT_EQ(loaded.FolderInfoLine(2), "");
    // An empty info line has no time at all, which is told apart from the placeholder time of a
    // drive root.
    EXPECT_EQ(loaded.FolderTime(2, false), kUnpackableTime);
    EXPECT_EQ(loaded.FolderPath(1), "C:\\A");
    EXPECT_EQ(SaveTexts(loaded), texts);
    ReadEveryEntry(loaded);
}

TEST(SearchListChanges, EmptyFolderInTheMiddleKeepsTheNumbersOfTheOthers) {
    SearchList list;
    Load(list, {CrLf({"C:", "C:\\A", "C:\\B"}), CrLf({kRootInfo, kTimes + "20", kTimes + "22"}),
                CrLf({"1=a", "2=b"}), CrLf({kTimes + "101", kTimes + "102"})});
    // Files name their folder by position: "2=b" means C:\B because that is entry 2. Closing the
    // gap left by folder 1 would make the line point past the end of the folders, so the slot
    // stays.
    list.EmptyFolder(1);
    EXPECT_EQ(list.FolderCount(), 3u);
    EXPECT_EQ(list.FolderPath(1), "");
    EXPECT_EQ(list.FolderAttr(1), 0);
    EXPECT_EQ(list.FolderPath(2), "C:\\B");
    EXPECT_EQ(list.FolderAttr(2), 0x22);
    EXPECT_EQ(list.FileCount(), 2u);  // files of a removed folder stay until erased
    EXPECT_EQ(Join(list.FolderPathsText()), "C:\r\n\r\nC:\\B\r\n");
    ReadEveryEntry(list);
}

// EraseFiles against erasing lines from plain vectors of the file lines.
TEST(SearchListChanges, EraseFilesKeepsTheOtherLinesInOrder) {
    // Entry k is names[k] with infos[k]. Usual lines are mixed with ones the list must treat
    // apart: raw numbers ("007", "-1"), a line without a separator, a size above 32 bits
    // (5000000000) and infos that are junk or empty. What is held for such an entry has to move
    // along when entries before it go.
    const std::vector<std::string> names = {
        "0=a", "007=b", "1=big", "-1=c", "x", "1=d=e", "0=", "1=last",
    };
    const std::vector<std::string> infos = {
        kTimes + "101", kTimes + "1a2", kTimes + "105000000000", "junk", "",
        kTimes + "103", kTimes + "100", kTimes + "109",
    };
    const std::vector<std::vector<size_t>> erasures = {
        {},        {0},      {7}, {0, 1, 2, 3, 4, 5, 6, 7},
        {1, 3},               // raw lines before kept raw lines
        {0, 2},               // the big size moves down
        {2, 4, 6}, {5, 100},  // numbers beyond the list are ignored
    };
    // Each erasure starts from a freshly loaded list, so the numbers in a row refer to the
    // original entries.
    for (const std::vector<size_t>& erase : erasures) {
        SearchList list;
        Load(list,
             {"C:\r\nC:\\A\r\n", kRootInfo + "\r\n" + kTimes + "20\r\n", CrLf(names), CrLf(infos)});
        list.EraseFiles(erase);
        std::vector<std::string> keptNames, keptInfos;
        // The expected lines come from looking up each original number in the row. Number 100
        // matches no entry, so {5, 100} must remove just entry 5.
        for (size_t k = 0; k < names.size(); ++k) {
            if (std::find(erase.begin(), erase.end(), k) != erase.end()) continue;
            keptNames.push_back(names[k]);
            keptInfos.push_back(infos[k]);
        }
        std::string label = ::testing::PrintToString(erase);
        ASSERT_EQ(list.FileCount(), keptNames.size()) << label;
        for (size_t k = 0; k < keptNames.size(); ++k) {
            EXPECT_EQ(list.FileLine(k), keptNames[k]) << label << " " << k;
            EXPECT_EQ(list.FileInfoLine(k), keptInfos[k]) << label << " " << k;
        }
        EXPECT_EQ(Join(list.FileNamesText()), CrLf(keptNames)) << label;
        EXPECT_EQ(Join(list.FileInfosText()), CrLf(keptInfos)) << label;
        EXPECT_EQ(list.FolderCount(), 2u);
        ReadEveryEntry(list);
    }
}

// The entries move over and leave the source empty, but the drive count tables stay with the
// receiving list. After the call they still describe the old entries, "Z=1" beside a folder on C:,
// until they are set anew.
TEST(SearchListChanges, ReplaceEntriesByKeepsTheDriveRunTables) {
    SearchList live, building;
    live.AppendDriveRoot("Z:");
    live.FolderDriveCounts = {"Z=1"};
    live.FileDriveCounts = {"Z=0"};
    building.AppendDriveRoot("C:");
    building.AppendFile(0, "f", EntryInfo{});
    live.ReplaceEntriesBy(building);
    EXPECT_EQ(Join(live.FolderPathsText()), "C:\r\n");
    EXPECT_EQ(Join(live.FileNamesText()), "0=f\r\n");
    EXPECT_EQ(live.FolderDriveCounts, std::vector<std::string>{"Z=1"});
    EXPECT_EQ(live.FileDriveCounts, std::vector<std::string>{"Z=0"});
    EXPECT_EQ(building.FolderCount(), 0u);
    EXPECT_EQ(building.FileCount(), 0u);
}

// ---- damaged files

TEST(SearchListDamaged, LoadsWithoutLeavingTheLists) {
    const std::string info = kTimes + "101";
    // The expected counts follow one rule: the paths and the names decide how many entries there
    // are. Missing infos are filled up with empty ones and surplus infos are dropped, so three
    // names with one info make 3 files, and one name with three infos makes 1.
    const struct {
        const char* what;
        ListTexts texts;
        size_t folders, files;
    } rows[] = {
        // Paired files of different lengths.
        {"more file names than infos",
         {"C:\r\n", kRootInfo + "\r\n", "0=a\r\n0=b\r\n0=c\r\n", info + "\r\n"},
         1,
         3},
        {"more file infos than names",
         {"C:\r\n", kRootInfo + "\r\n", "0=a\r\n", CrLf({info, info, info})},
         1,
         1},
        {"more folder paths than infos", {"C:\r\nC:\\A\r\nC:\\B\r\n", "", "", ""}, 3, 0},
        {"more folder infos than paths",
         {"C:\r\n", CrLf({kRootInfo, kRootInfo, kRootInfo}), "", ""},
         1,
         0},
        {"infos without any names", {"", CrLf({kRootInfo}), "", CrLf({info, info})}, 0, 0},
        // Junk.
        {"junk lines",
         {"\xFF\xFE\x01\r\n\\\\\r\n", "\x80\x81\x82\r\n===\r\n", "\xFF=\xFE\r\n====\r\n\x01\r\n",
          "\x7F\x7F\r\n" + std::string(200, '9') + "\r\n"},
         2,
         3},
        {"file numbers beyond the folders",
         {"C:\r\n", kRootInfo + "\r\n", "5=a\r\n4294967295=b\r\n", CrLf({info, info})},
         1,
         2},
        // A NUL byte ends the text.
        {"NUL inside a name line",
         {"C:\r\n", kRootInfo + "\r\n", Bytes("0=a\r\n0=b\0junk\r\n0=c\r\n"),
          CrLf({info, info, info})},
         1,
         2},
        {"NUL at the start of an info file",
         {"C:\r\nC:\\A\r\n", std::string("\0", 1) + CrLf({kRootInfo, kRootInfo}), "0=a\r\n",
          std::string("\0", 1) + info},
         2,
         1},
        {"NUL in the folder paths",
         {Bytes("C:\r\nC:\\A\0\r\nC:\\B\r\n"), CrLf({kRootInfo, kRootInfo, kRootInfo}), "", ""},
         2,
         0},
        // Line ends.
        {"missing final line end",
         {"C:\r\nC:\\A", kRootInfo + "\r\n" + kTimes + "20", "0=a\r\n1=b", info + "\r\n" + info},
         2,
         2},
        {"CR only", {"C:\rC:\\A\r", kRootInfo + "\r" + kRootInfo + "\r", "0=a\r1=b\r", ""}, 2, 2},
        {"LF only",
         {"C:\nC:\\A\n", kRootInfo + "\n" + kRootInfo + "\n", "0=a\n1=b\n", info + "\n"},
         2,
         2},
        {"mixed line ends", {"C:\r\nC:\\A\rC:\\B\n", "", "0=a\r0=b\n0=c\r\n", ""}, 3, 3},
        {"CR CR LF is an empty line too", {"", "", "0=a\r\r\n0=b", ""}, 0, 3},
        {"lone line ends", {"\r\n", "\r", "\n", "\r\n\r\n"}, 1, 1},
        // Nothing.
        {"empty files", {"", "", "", ""}, 0, 0},
        {"only NULs", {std::string(3, '\0'), std::string(3, '\0'), std::string(3, '\0'), ""}, 0, 0},
    };
    for (const auto& row : rows) {
        SearchList list;
        Load(list, row.texts);
        EXPECT_EQ(list.FolderCount(), row.folders) << row.what;
        EXPECT_EQ(list.FileCount(), row.files) << row.what;
        ReadEveryEntry(list);
        // The pairs come out of equal length, and stay so on the next load.
        ListTexts saved = SaveTexts(list);
        // The saved lengths are counted in the text itself, not asked from the list, so a pair
        // that drifted apart in the save would be noticed.
        EXPECT_EQ(CountCrLf(saved.folderPaths), row.folders) << row.what;
        EXPECT_EQ(CountCrLf(saved.folderInfos), row.folders) << row.what;
        EXPECT_EQ(CountCrLf(saved.fileNames), row.files) << row.what;
        EXPECT_EQ(CountCrLf(saved.fileInfos), row.files) << row.what;
        SearchList again;
        // The comparison is with the first save and not with the input, because a save writes CR
        // LF whatever the line ends were and leaves out what stood after a NUL. From then on,
        // loading and saving must change nothing.
        Load(again, saved);
        EXPECT_EQ(SaveTexts(again), saved) << row.what;
    }
}

// Lines whose folder numbers are not plain digits are kept as they came, so that a save gives
// them back; they each took a map node and a string, and a list of only such lines held nearly
// three times the memory of a sound one.
TEST(SearchListDamaged, BadFolderNumbersCostLittleMemory) {
    // 20000 sound lines serve both as the yardstick for memory and as the source of the damaged
    // texts, so the two differ by one prefix character per line.
    std::string names, infos;
    for (int k = 0; k < 20000; ++k) {
        names += std::to_string(k % 7) + "=file" + std::to_string(k) + ".txt\r\n";
        infos += kTimes + "101\r\n";
    }
    SearchList sound;
    Load(sound, {"C:\r\n", kRootInfo + "\r\n", names, infos});
    // Spare capacity left from growing is given back in both lists before measuring; otherwise the
    // comparison would depend on how far the arrays happened to have grown.
    sound.ShrinkToFit();
    // With "0" or "+" the number can still be read ("03" is 3), with "x" it cannot. Neither is in
    // the usual form, so the memory bound has to hold for both sorts.
    for (const char* prefix : {"0", "+", "x", "-", " "}) {
        std::string damagedNames;
        // Steps line by line: end lies just behind the line's CR LF, and the text is known to
        // finish with one, so the find succeeds and the loop stops exactly at the end of the text.
        for (size_t at = 0; at < names.size();) {
            size_t end = names.find("\r\n", at) + 2;
            damagedNames += prefix + names.substr(at, end - at);
            at = end;
        }
        SearchList damaged;
        Load(damaged, {"C:\r\n", kRootInfo + "\r\n", damagedNames, infos});
        damaged.ShrinkToFit();
        EXPECT_EQ(Join(damaged.FileNamesText()), damagedNames) << prefix;
        // The prefix text itself and a few numbers per line.
        EXPECT_LT(damaged.MemoryBytes(), sound.MemoryBytes() * 3 / 2) << prefix;
    }
}

TEST(SearchListDamaged, ShortFileGetsEmptyInfoLinesAndPartialDates) {
    SearchList list;
    // Three names meet two infos. The first info stops after its created time, the second in the
    // middle of it, and the third is missing. Each is read as far as it goes: a full created time
    // with an empty second one, then "2024/01", then empty text with size and attribute 0.
    Load(list, {"C:\r\n", "", "0=a\r\n0=b\r\n0=c\r\n", CrLf({"2024/01/02 03:04", "2024/01"})});
    ASSERT_EQ(list.FileCount(), 3u);
    char buffer[16];
    EXPECT_EQ(list.FileDateText(0, true, buffer), "2024/01/02 03:04");
    EXPECT_EQ(list.FileDateText(0, false, buffer), "");
    EXPECT_EQ(list.FileDateText(1, true, buffer), "2024/01");
    EXPECT_EQ(list.FileInfoLine(2), "");
    EXPECT_EQ(list.FileSizeKB(2), 0u);
    EXPECT_EQ(list.FileAttr(2), 0);
    EXPECT_EQ(list.FolderInfoLine(0), "");
}

// ---- time texts

TEST(SearchListTime, PackAndFormat) {
    // The bounds are wider than a calendar's: year 1900 to 2923 (1024 values), month 0 to 15, day
    // and hour 0 to 31, minute 0 to 63. So "2024/15/31 31:63" packs, while month 16 or minute 64
    // does not. Separators and length must match exactly, or the text is refused.
    const struct {
        std::string text;
        bool packs;
    } rows[] = {
        // Times that pack and format back to the same text.
        {"2024/01/02 03:04", true},
        {"1900/01/01 00:00", true},
        {"2923/12/31 23:59", true},
        {"1970/01/01 09:00", true},
        {"2024/02/29 12:30", true},
        {"2024/00/00 00:00", true},  // not a date, but the text survives
        {"2024/15/31 31:63", true},
        // Kept as text.
        {"1899/12/31 23:59", false},
        {"2924/01/01 00:00", false},
        {"2024/16/01 00:00", false},
        {"2024/01/32 00:00", false},
        {"2024/01/01 32:00", false},
        {"2024/01/01 00:64", false},
        {"2024-01-02 03:04", false},
        {"2024/01/02T03:04", false},
        {"2024/01/02 03.04", false},
        {"2024/01/02 03:0", false},
        {"2024/01/02 03:045", false},
        {"2024/1/02 03:04 ", false},
        {"abcd/ef/gh ij:kl", false},
        {"2024/01/02 0x:04", false},
        {"", false},
    };
    for (const auto& row : rows) {
        PackedTime time = PackTimeText(row.text);
        EXPECT_EQ(time != kUnpackableTime, row.packs) << row.text;
        // A refused text has no fields to take apart, so the checks below apply to packed times.
        if (!row.packs) continue;
        // A real time must not share the value of the placeholder, or it would be shown as
        // "yyyy/mm/dd hh:nn".
        EXPECT_NE(time, kPlaceholderTime) << row.text;
        // FormatPackedTime fills 16 characters and the array has no place for a NUL, so the view
        // below is given its length explicitly.
        char out[16];
        FormatPackedTime(time, out);
        EXPECT_EQ(std::string_view(out, 16), row.text);
        EXPECT_EQ(PackedYear(time), std::stoi(row.text.substr(0, 4))) << row.text;
        EXPECT_EQ(PackedMonth(time), std::stoi(row.text.substr(5, 2))) << row.text;
        EXPECT_EQ(PackedDay(time), std::stoi(row.text.substr(8, 2))) << row.text;
        EXPECT_EQ(PackedHour(time), std::stoi(row.text.substr(11, 2))) << row.text;
        EXPECT_EQ(PackedMinute(time), std::stoi(row.text.substr(14, 2))) << row.text;
    }
    // The placeholder is recognised by its exact letters: "abcd/ef/gh ij:kl" has the same shape
    // and is refused above.
    EXPECT_EQ(PackTimeText("yyyy/mm/dd hh:nn"), kPlaceholderTime);
    char out[16];
    FormatPackedTime(kPlaceholderTime, out);
    EXPECT_EQ(std::string_view(out, 16), "yyyy/mm/dd hh:nn");
}

// Lets code sort and compare packed times as numbers and get the order of the texts. This needs
// the year to weigh most and the minute least.
TEST(SearchListTime, NumericOrderIsTextOrder) {
    // A fixed seed, so a failure comes back on the next run with the same texts.
    std::mt19937 random(7);
    std::vector<std::string> texts;
    char text[32];
    for (int i = 0; i < 2000; ++i) {
        // The values span the full ranges that pack, including month 0 and hour 31. The zero
        // padding is what makes text order follow the fields: without it "9" would sort behind
        // "10".
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d",
                      1900 + static_cast<int>(random() % 1024), static_cast<int>(random() % 16),
                      static_cast<int>(random() % 32), static_cast<int>(random() % 32),
                      static_cast<int>(random() % 64));
        texts.push_back(text);
    }
    // Compares neighbours in the random sequence. Both "less" and "equal" are checked, as two
    // different texts packed to one value would slip past a test of "less" alone.
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        PackedTime a = PackTimeText(texts[i]), b = PackTimeText(texts[i + 1]);
        ASSERT_NE(a, kUnpackableTime) << texts[i];
        EXPECT_EQ(a < b, texts[i] < texts[i + 1]) << texts[i] << " " << texts[i + 1];
        EXPECT_EQ(a == b, texts[i] == texts[i + 1]) << texts[i] << " " << texts[i + 1];
    }
}

// ---- the parallel load against the plain one

// The lines of a text as a reader takes them: CR LF, CR or LF end a line; a last line without an
// end counts when it is not empty.
std::vector<std::string_view> PlainLines(std::string_view text) {
    // The views point into the given text, which has to outlive them.
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // Skips the LF of a CR LF so that it does not end a second, empty line. In "a\r\r\nb" the
        // first CR ends "a", the second CR ends an empty line and takes the LF with it, and "b" is
        // the unfinished last line: three lines.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A large file pair with every kind of line: usual ones, raw prefixes and infos, big sizes,
// multibyte and long names, and all three line ends.
std::pair<std::string, std::string> GeneratedFilePair(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string names, infos;
    const char* ends[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\r", "\n"};
    const char* pieces[] = {"report", "写真", "data", "ファイル", "a=b", "x", "ﾃｽﾄ", "2024"};
    char time[40];
    for (size_t k = 0; k < count; ++k) {
        // Values 0 to 10 each select one kind of odd line, about 1 in 100; the remaining values
        // leave the line usual. With 200000 lines each oddity turns up some 2000 times, spread
        // over the whole text.
        uint32_t shape = random() % 100;
        std::string number = std::to_string(random() % 5000);
        if (shape == 0) number = "0" + number;
        if (shape == 1) number = "-1";
        if (shape == 2) number = "abc";
        if (shape == 3) number.clear();
        std::string name;
        for (uint32_t p = 0, n = 1 + static_cast<uint32_t>(random() % 4); p < n; ++p)
            name += pieces[random() % 8];
        // Long names of 300 to 2299 characters, before the line's number is added, make the
        // entries very uneven in length.
        if (shape == 4) name = std::string(300 + random() % 2000, 'n');
        if (shape == 5)
            names += number;  // no separator
        else
            names += number + "=" + name + "." + std::to_string(k);
        names += ends[random() % 6];

        auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
        // Prints 32 characters of times and 2 of attribute; with the closing NUL that is 35, which
        // fits the 40 of the buffer.
        std::snprintf(time, sizeof time, "%04u/%02u/%02u %02u:%02u%04u/%02u/%02u %02u:%02u%02X",
                      1980 + below(60), 1 + below(12), 1 + below(28), below(24), below(60),
                      1980 + below(60), 1 + below(12), 1 + below(28), below(24), below(60),
                      below(64));
        std::string size = std::to_string(random() % 100000);
        // At least 2^32, so the size does not fit in 32 bits.
        if (shape == 6) size = std::to_string((uint64_t{1} << 32) + random());
        if (shape == 7) size = "00" + size;
        if (shape == 8) size = "12ab";
        std::string info = std::string(time) + size;
        // Keeps the first time whole and cuts the line after the year of the second one.
        if (shape == 9) info = info.substr(0, 20);
        // An empty info can vanish: if the line before ended in "\r" and this one ends in "\n",
        // the two read as a single CR LF. There may thus be fewer info lines than count, so users
        // of this pair should go by the lines PlainLines finds. The name lines are not empty and
        // keep their count.
        if (shape == 10) info.clear();
        infos += info;
        infos += ends[random() % 6];
    }
    return {names, infos};
}

// One LoadEntries call over the whole text is held against a list that gets the same lines singly
// through AppendFileLines. PlainLines splits the text here independently of the loader.
TEST(SearchListParallelLoad, EqualsAppendingLineByLine) {
    auto [names, infos] = GeneratedFilePair(200000, 11);
    // Two info lines fewer, so the padding of a short pair is covered too.
    std::vector<std::string_view> nameLines = PlainLines(names);
    std::vector<std::string_view> infoLines = PlainLines(infos);
    infoLines.resize(infoLines.size() - 2);
    // The views point into infos, so the distance from its start to the end of the last kept line
    // is the offset to cut at. The next two steps pass over that line's end, be it CR, LF or both.
    size_t cut =
        static_cast<size_t>(infoLines.back().data() + infoLines.back().size() - infos.data());
    if (infos[cut] == '\r') ++cut;
    if (infos[cut] == '\n') ++cut;
    std::string shortInfos = infos.substr(0, cut);

    SearchList parallel;
    parallel.LoadEntries("C:\r\n", kRootInfo + "\r\n", names, shortInfos);
    // This list gets no folders, so the comparison below is confined to file entries.
    SearchList plain;
    for (size_t k = 0; k < nameLines.size(); ++k)
        plain.AppendFileLines(nameLines[k], k < infoLines.size() ? infoLines[k] : "");

    ASSERT_EQ(parallel.FileCount(), nameLines.size());
    ASSERT_EQ(plain.FileCount(), nameLines.size());
    // The entry count stands for "no difference found". The loop stops at the first entry that
    // differs and reports its number once, instead of failing thousands of times after a shift.
    size_t firstDifference = nameLines.size();
    for (size_t k = 0; k < nameLines.size() && firstDifference == nameLines.size(); ++k) {
        if (parallel.FileName(k) != plain.FileName(k) ||
            parallel.FileFolder(k) != plain.FileFolder(k) ||
            parallel.FileSizeKB(k) != plain.FileSizeKB(k) ||
            parallel.FileAttr(k) != plain.FileAttr(k) ||
            parallel.FileTime(k, true) != plain.FileTime(k, true) ||
            parallel.FileTime(k, false) != plain.FileTime(k, false) ||
            parallel.FileHasSeparator(k) != plain.FileHasSeparator(k))
            firstDifference = k;
    }
    EXPECT_EQ(firstDifference, nameLines.size());
    std::string namesText = Join(parallel.FileNamesText());
    EXPECT_EQ(namesText, Join(plain.FileNamesText()));
    // Built from the split lines without help of either list, so an error that both lists shared
    // would still show. The line ends come out as CR LF whatever they were in the input.
    std::string expectedNames;
    for (std::string_view line : nameLines) expectedNames.append(line).append("\r\n");
    EXPECT_EQ(namesText, expectedNames);
    EXPECT_EQ(Join(parallel.FileInfosText()), Join(plain.FileInfosText()));
    EXPECT_EQ(parallel.FilesWithoutSeparator(), plain.FilesWithoutSeparator());
    EXPECT_EQ(Join(parallel.FileNamesText()), Join(plain.FileNamesText()));
    EXPECT_EQ(Join(parallel.FileInfosText()), Join(plain.FileInfosText()));
    // The names of any stretch of entries lie together in the arena.
    std::string_view arena(parallel.FileNameArena(), parallel.FileNameStart(parallel.FileCount()));
    for (size_t k : {size_t{0}, size_t{65535}, size_t{65536}, size_t{131072}, size_t{199990}})
        EXPECT_EQ(arena.substr(parallel.FileNameStart(k), parallel.FileName(k).size()),
                  parallel.FileName(k));
}

// ---- former bugs

// A line without "=" has no name; its empty view was copied from a null pointer, which stopped
// the sanitizer build at the first such line.
TEST(SearchListDamaged, LinesWithoutSeparatorAmongNames) {
    // Entries 0, 2 and 4 have no "=". The info text is empty, so the five infos are filled up as
    // empty lines as well.
    const std::vector<std::string> names = {"nothing", "0=a", "", "0=b", "tail"};
    SearchList list;
    Load(list, {"C:\r\n", kRootInfo + "\r\n", CrLf(names), ""});
    ASSERT_EQ(list.FileCount(), names.size());
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(list.FileLine(k), names[k]);
    EXPECT_EQ(list.FileName(1), "a");
    EXPECT_EQ(list.FileName(3), "b");
    EXPECT_EQ(list.FilesWithoutSeparator(), (std::vector<uint32_t>{0, 2, 4}));
    ReadEveryEntry(list);
}

TEST(SearchListFoldIndex, AStopGivesUpTheKeysAndKeepsNothing) {
    SearchList list;
    list.AppendDriveRoot("C:");
    for (int k = 0; k < 10000; ++k) list.AppendFile(0, "ﾌｧｲﾙ" + std::to_string(k), EntryInfo{});
    // A stop that is already set must yield a null pointer and leave nothing half made behind: the
    // next call, with the flag cleared, has to produce keys for the full 10000 files. The call
    // without a flag then returns the same object, not a second one.
    std::atomic<bool> stop{true};
    EXPECT_EQ(list.FileFoldIndex(stop), nullptr);
    stop = false;
    const FoldIndex* index = list.FileFoldIndex(stop);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->entries.size(), 10000u);
    EXPECT_EQ(&list.FileFoldIndex(), index);  // kept once made
}

// EraseFiles over lists of several name blocks, in the arrays' own memory and from a mapped
// image, against a list made of the kept entries alone.
TEST(SearchListChanges, EraseFilesAcrossNameBlocksEqualsTheKeptEntries) {
    std::mt19937 random(20261218);
    // Blocks hold 65536 names, so 150000 entries make two full blocks and a third of 18928.
    const size_t count = 150000;  // three blocks of names
    // Every 11th entry, from 0 on, has a size above 32 bits, so large sizes lie in each block and
    // have to move with their entries.
    auto info = [](size_t k) {
        return EntryInfo{PackTimeText("2024/01/02 03:04"), PackTimeText("2025/01/02 03:04"),
                         static_cast<uint8_t>(k % 7), k % 11 == 0 ? 5'000'000'000 : k % 1000};
    };
    // The varying run of "n" gives the names different lengths, and the number makes each one
    // unique: entry 14 is "n14". A name taken from a wrong position therefore shows at once.
    auto name = [](size_t k) { return std::string(k % 13, 'n') + std::to_string(k); };
    SearchList whole;
    whole.AppendDriveRoot("C:");
    for (size_t k = 0; k < count; ++k) whole.AppendFile(0, name(k), info(k));
    // The process id in the name keeps test processes that run at the same time from writing to
    // each other's image.
    const std::string image =
        (std::filesystem::temp_directory_path() / ("kestrel-erase-" + std::to_string(getpid())))
            .string();
    ASSERT_TRUE(WriteListImage(image, whole, ListImageStamp{}));
    const std::vector<std::vector<size_t>> erasures = {
        {0},
        {count - 1},
        {65535, 65536},
        [] {  // the whole second block
            // Entries 65536 to 131071, so that a block in the middle is left with nothing while
            // its neighbours stay full.
            std::vector<size_t> block;
            for (size_t k = 65536; k < 131072; ++k) block.push_back(k);
            return block;
        }(),
    };
    std::vector<std::vector<size_t>> all = erasures;
    // The first round drops about half of the entries, the two others about 150 each, one in 997.
    // The numbers are gathered in ascending order.
    for (int round = 0; round < 3; ++round) {
        std::vector<size_t> erase;
        for (size_t k = 0; k < count; ++k)
            if (random() % (round == 0 ? 2 : 997) == 0) erase.push_back(k);
        all.push_back(erase);
    }
    for (const std::vector<size_t>& erase : all) {
        SearchList expected;
        expected.AppendDriveRoot("C:");
        // Walks the entries and the erased numbers side by side: next moves on when its number
        // comes up. This works because the numbers in each erasure are ascending and without
        // repeats.
        for (size_t k = 0, next = 0; k < count; ++k) {
            if (next < erase.size() && erase[next] == k) {
                ++next;
                continue;
            }
            expected.AppendFile(0, name(k), info(k));
        }
        for (const bool mapped : {false, true}) {
            SearchList list;
            if (mapped) {
                // The same image is mapped again for each erasure, so an erase that changed the
                // file itself would spoil the lists of the following rounds.
                ASSERT_EQ(MapListImage(image, ListImageStamp{}, list), ImageLoad::Loaded);
            } else {
                list.AppendDriveRoot("C:");
                for (size_t k = 0; k < count; ++k) list.AppendFile(0, name(k), info(k));
            }
            list.EraseFiles(erase);
            ASSERT_EQ(list.FileCount(), expected.FileCount()) << erase.size() << " " << mapped;
            // ASSERT ends the test at the first wrong line; one misplaced entry would otherwise be
            // followed by up to 150000 more failures.
            for (size_t k = 0; k < list.FileCount(); ++k) {
                ASSERT_EQ(list.FileLine(k), expected.FileLine(k)) << k << " " << mapped;
                ASSERT_EQ(list.FileInfoLine(k), expected.FileInfoLine(k)) << k << " " << mapped;
            }
            // And again, now from memory of its own.
            list.EraseFiles({0});
            // One more entry is gone from the front, so entry 0 now has to be what the expected
            // list holds as entry 1.
            ASSERT_EQ(list.FileCount() + 1, expected.FileCount());
            ASSERT_EQ(list.FileLine(0), expected.FileLine(1));
        }
    }
    // By now the lists that mapped the image have gone out of scope, each at the end of its own
    // pass.
    std::remove(image.c_str());
}

}  // namespace
}  // namespace kestrel
