// Folded searches through the whole scan, in both code pages: the threaded scan and the
// entry-by-entry scan find the same names, and case is ignored across widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "search/scan.h"

namespace kestrel {
namespace {

struct FoldScanRow {
    const char* query;  // UTF-8; taken as CP932 bytes in the CP932 run
    bool fold;
    std::vector<std::string> names;  // the hits, in any order
};

class FoldScan : public ::testing::TestWithParam<CodePage> {
  protected:
    void SetUp() override {
        SetActiveCodePageForTesting(GetParam());
        SetScanChunkSizesForTesting(3, 5);  // chunk borders inside this small list
    }
    void TearDown() override {
        SetScanChunkSizesForTesting(0, 0);
        SetActiveCodePageForTesting(CodePage::Utf8);
    }

    static std::string Text(const std::string& utf8) {
        return ActiveCodePage() == CodePage::Cp932 ? FromUtf8(utf8) : utf8;
    }

    // The hits of both scans as UTF-8 names, sorted; the two scans must agree.
    static std::vector<std::string> Hits(const SearchList& list, const SearchInputs& in) {
        SearchQuery q = PrepareQuery(in);
        DriveTable drives;
        EngineFlags fastFlags, simpleFlags;
        fastFlags.SearchIdle = false;
        simpleFlags.SearchIdle = false;
        ResultRecords fast, simple;
        ScanSearchList(list, q, drives, fastFlags, {}, fast);
        ScanSearchListSimple(list, q, drives, simpleFlags, {}, simple);
        std::vector<std::string> names, simpleNames;
        for (const auto& record : fast) names.push_back(ToUtf8(record->Name()));
        for (const auto& record : simple) simpleNames.push_back(ToUtf8(record->Name()));
        EXPECT_EQ(names, simpleNames) << in.queryText;
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(FoldScan, CaseIsIgnoredAcrossWidths) {
    const char* const kNames[] = {"ＡＢＣ.txt", "abc.txt",   "ａｂｃ.txt", "ABC.txt",
                                  "xＡbＤ.txt", "ａｂd.txt", "アＢＣ.txt", "zzz.txt"};
    SearchList list;
    list.AppendDriveRoot("C:");
    for (const char* name : kNames)
        list.AppendFile(0, Text(name), EntryInfo{kPlaceholderTime, kPlaceholderTime, 0x10, 1});
    const FoldScanRow rows[] = {
        {"abc", true, {"ABC.txt", "abc.txt", "ａｂｃ.txt", "ＡＢＣ.txt"}},
        {"ＡＢＣ", true, {"ABC.txt", "abc.txt", "ａｂｃ.txt", "ＡＢＣ.txt"}},
        {"Abc", true, {"ABC.txt", "abc.txt", "ａｂｃ.txt", "ＡＢＣ.txt"}},
        {"ａbｃ", true, {"ABC.txt", "abc.txt", "ａｂｃ.txt", "ＡＢＣ.txt"}},
        {"ab", true, {"ABC.txt", "abc.txt", "xＡbＤ.txt", "ａｂd.txt", "ａｂｃ.txt", "ＡＢＣ.txt"}},
        {"あｂc", true, {"アＢＣ.txt"}},
        {"ＡＢＣ/zzz", true, {"ABC.txt", "abc.txt", "zzz.txt", "ａｂｃ.txt", "ＡＢＣ.txt"}},
        // without folding width counts, case still does not
        {"abc", false, {"ABC.txt", "abc.txt"}},
        {"ＡＢＣ", false, {"ＡＢＣ.txt"}},
    };
    for (const FoldScanRow& row : rows) {
        SearchInputs in;
        in.queryText = Text(row.query);
        in.fold = row.fold;
        std::vector<std::string> expected = row.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Hits(list, in), expected) << row.query << " fold=" << row.fold;
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, FoldScan, ::testing::Values(CodePage::Utf8, CodePage::Cp932),
                         [](const auto& info) {
                             return info.param == CodePage::Utf8 ? std::string("Utf8")
                                                                 : std::string("Cp932");
                         });

}  // namespace
}  // namespace kestrel
