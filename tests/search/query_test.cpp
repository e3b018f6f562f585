#include "search/query.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace kestrel {
namespace {

SearchQuery NameQuery(const std::string& text, bool all = false, bool prefix = false,
                      bool fold = false) {
    SearchInputs in;
    in.queryText = text;
    in.allTerms = all;
    in.prefix = prefix;
    in.fold = fold;
    return PrepareQuery(in);
}

// ---- cutting the query into terms

TEST(QueryTerms, CutAtHalfWidthSlash) {
    struct Case {
        std::string query;
        std::vector<std::string> terms;
    } cases[] = {
        {"a", {"a"}},
        {"a/", {"a"}},
        {"/a", {"", "a"}},
        {"a//b", {"a", "", "b"}},
        {"/", {""}},
        {"", {""}},
        {"a/b/", {"a", "b"}},
        {"a\xEF\xBC\x8F"
         "b",
         {"a\xEF\xBC\x8F"
          "b"}},  // the full-width slash is a character
    };
    for (const Case& c : cases) EXPECT_EQ(CutTerms(c.query), c.terms) << c.query;
}

TEST(QueryTerms, PreparationLowersQueryAndUppersDrives) {
    SearchInputs in;
    in.queryText = "Report/DOC";
    in.driveText = "cd";
    SearchQuery q = PrepareQuery(in);
    EXPECT_EQ(q.query, "report/doc");
    EXPECT_EQ(q.driveLetters, "CD");
    EXPECT_TRUE(q.multipleTerms);
    EXPECT_EQ(q.terms, (std::vector<std::string>{"report", "doc"}));
}

// ---- the name test

struct NameCase {
    const char* query;
    bool all, prefix, fold;
    const char* name;
    bool match;
};

TEST(MatchName, Utf8Table) {
    const NameCase cases[] = {
        // case
        {"Report", false, false, false, "report.txt", true},
        {"report", false, false, false, "MyREPORT.doc", true},
        // width: only with folding
        {"ｒｅｐｏｒｔ", false, false, false, "report.txt", false},
        {"ｒｅｐｏｒｔ", false, false, true, "report.txt", true},
        {"report", false, false, true, "ｒｅｐｏｒｔ.txt", true},
        // kana type and half-width kana: only with folding
        {"ふぁいる", false, false, false, "ファイル一覧.txt", false},
        {"ふぁいる", false, false, true, "ファイル一覧.txt", true},
        {"ふぁいる", false, false, true, "ﾌｧｲﾙ.txt", true},
        {"ふぁいる", false, false, false, "ﾌｧｲﾙ.txt", false},
        {"がぞう", false, false, true, "ｶﾞｿﾞｳ.png", true},
        // case is ignored in both widths, but width only with folding
        {"a", false, false, true, "ａ.txt", true},
        {"abc", false, false, false, "ＡＢＣ.txt", false},
        {"ａｂｃ", false, false, false, "ＡＢＣ.txt", false},
        // several terms
        {"a/b", false, false, false, "xbx", true},
        {"a/b", true, false, false, "xbx", false},
        {"a/b", true, false, false, "xbxa", true},
        {"a/b", false, true, false, "bat", true},
        {"a/b", false, true, false, "cab", false},
        {"a/b", false, false, true, "ｘｂ", true},  // still two terms with folding
        // empty terms
        {"a/", false, false, false, "cat", true},
        {"a/", true, false, false, "cat", true},
        {"/a", false, false, false, "cat", true},
        {"/a", true, false, false, "cat", false},
        {"/", false, false, false, "cat", false},
        {"a//b", true, false, false, "ab", false},
        // blanks are characters
        {"my file", false, false, false, "my_file.txt", false},
        {"my file", false, false, false, "my file.txt", true},
        {"my file", false, false, true, "my　file.txt", true},  // ideographic space folds
        // prefix
        {"bc", false, true, false, "abc", false},
        {"ab", false, true, false, "abc", true},
        {"ふぁ", false, true, true, "ファイル", true},
        {"ぁい", false, true, true, "ファイル", false},
        // empty names never match
        {"a", false, false, false, "", false},
        // former bugs: folding kept the case of full-width capitals
        {"a", false, false, true, "Ａ.txt", true},
        {"abc", false, false, true, "ＡＢＣ.txt", true},
        {"ＡＢＣ", false, false, true, "abc.txt", true},
        {"ＡＢＣ", false, false, true, "ａｂｃ.txt", true},
        {"Abc", false, true, true, "ａＢｃ.txt", true},
        {"ＡＢＣ/ｘ", true, false, true, "abc_X.txt", true},
        // former bugs: a "\" or ":" typed did not find the names that hold one (the list keeps
        // them as U+F05C and U+F03A)
        {"a\\b", false, false, false,
         "a\xEF\x81\x9C"
         "b.txt",
         true},
        {"a\\b", false, false, true,
         "a\xEF\x81\x9C"
         "b.txt",
         true},
        {":", false, false, false,
         "c\xEF\x80\xBA"
         "d",
         true},
        {"C:", false, true, true,
         "c\xEF\x80\xBA"
         "d",
         true},
        {"\\", false, false, false, "a_b.txt", false},
    };
    for (const NameCase& c : cases) {
        SearchQuery q = NameQuery(c.query, c.all, c.prefix, c.fold);
        EXPECT_EQ(MatchName(q, c.name), c.match) << c.query << " in " << c.name << " all=" << c.all
                                                 << " prefix=" << c.prefix << " fold=" << c.fold;
    }
}

class MatchNameCp932 : public ::testing::Test {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(CodePage::Cp932); }
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

TEST_F(MatchNameCp932, LeadByteGuard) {
    // "ヂ" is 0x83 0x61: its trail byte is the letter "a". "表" is 0x95 0x5C.
    const NameCase cases[] = {
        {"a", false, false, false, "\x83\x61", false},  // only a trail byte equals it
        {"a", false, false, false,
         "\x83\x61"
         "a",
         true},  // the later, real "a" counts
        {"a", false, true, false,
         "\x83\x61"
         "a",
         false},                                                     // ... but not at the start
        {"\\\x8E", false, false, false, "\x95\x5C\x8E\xA6", false},  // across a boundary
        {"\x95\x5C", false, false, false, "x\x95\x5C", true},
        // lower-casing leaves trail bytes alone: "ア" (0x83 0x41) is not "a"
        {"a", false, false, false, "\x83\x41", false},
        {"\x83\x41", false, false, false, "\x83\x41.txt", true},
        {"A", false, false, false, "xa", true},
        // folding: half-width katakana (single bytes) against hiragana
        {"\x82\xD3\x82\x9F\x82\xA2\x82\xE9", false, false, true, "\xCC\xA7\xB2\xD9.txt", true},
        {"\x82\xD3\x82\x9F\x82\xA2\x82\xE9", false, false, false, "\xCC\xA7\xB2\xD9.txt", false},
        // former bugs: folding kept the case of full-width capitals (ＡＢＣ, ａｂｃ)
        {"abc", false, false, true, "\x82\x60\x82\x61\x82\x62.txt", true},
        {"\x82\x60\x82\x61\x82\x62", false, false, true, "abc.txt", true},
        {"\x82\x60\x82\x61\x82\x62", false, false, true, "\x82\x81\x82\x82\x82\x83", true},
        {"abc", false, false, false, "\x82\x60\x82\x61\x82\x62.txt", false},
        // former bugs: a "\" or ":" typed did not find the names that hold one
        {"a\\b", false, false, false,
         "a\xF1\x9C"
         "b.txt",
         true},
        {"a\\b", false, false, true,
         "a\xF1\x9C"
         "b.txt",
         true},
        {":", false, false, false,
         "c\xF0\xBA"
         "d",
         true},
        {"\\", false, false, false, "\x95\x5C", false},
        {"\\", false, false, true, "\x95\x5C", false},
    };
    for (const NameCase& c : cases) {
        SearchQuery q = NameQuery(c.query, c.all, c.prefix, c.fold);
        EXPECT_EQ(MatchName(q, c.name), c.match)
            << testing::PrintToString(std::string(c.query)) << " in "
            << testing::PrintToString(std::string(c.name));
    }
}

TEST(FindFoldedTerm, PositionsAndEmptyTexts) {
    EXPECT_EQ(FindFoldedTerm("", "ａ"), 0u);
    EXPECT_EQ(FindFoldedTerm("ａ", ""), 0u);
    EXPECT_EQ(FindFoldedTerm(ToFullWidth("xyz"), ToFullWidth("y")), 4u);  // 3 bytes a character
    EXPECT_EQ(FindFoldedTerm("ファイル", "ふぁいる"), 1u);
}

// ---- the other criteria

TEST(MatchEntry, AttributesByMode) {
    struct Case {
        SearchMode mode;
        bool s, h, sh, r;
        uint8_t attr;
        bool match;
    } cases[] = {
        // defaults: only R
        {SearchMode::ByName, false, false, false, true, 0x10, true},
        {SearchMode::ByName, false, false, false, true, 0x12, false},  // hidden
        {SearchMode::ByName, false, false, false, true, 0x16, true},   // hidden read-only
        {SearchMode::ByName, false, false, false, true, 0x01, false},  // system
        // SH: both system and hidden, or none of the three
        {SearchMode::ByName, false, false, true, false, 0x03, true},
        {SearchMode::ByName, false, false, true, false, 0x02, false},
        {SearchMode::ByName, false, false, true, false, 0x20, true},
        // ByAttributes: no attribute never matches
        {SearchMode::ByAttributes, false, true, false, false, 0x12, true},
        {SearchMode::ByAttributes, false, true, false, false, 0x10, false},
        {SearchMode::ByAttributes, false, true, false, false, 0x04, false},
        // ByDate and BySize ignore attributes
        {SearchMode::ByDate, false, false, false, false, 0x02, true},
        {SearchMode::BySize, false, false, false, false, 0x01, true},
    };
    for (const Case& c : cases) {
        SearchInputs in;
        in.queryText = "x";
        in.mode = c.mode;
        in.system = c.s;
        in.hidden = c.h;
        in.systemHidden = c.sh;
        in.readOnly = c.r;
        SearchQuery q = PrepareQuery(in);
        EXPECT_EQ(MatchEntry(q, "x", 0, c.attr, ""), c.match)
            << static_cast<int>(c.mode) << " attr " << int{c.attr};
    }
}

TEST(MatchEntry, SizeRules) {
    struct Case {
        SizeRule rule;
        uint64_t limit, end, size;
        bool match;
    } cases[] = {
        {SizeRule::Larger, 1, 1, 0, false},  // empty files are not at least 1 KB
        {SizeRule::Larger, 1, 1, 1, true},   // a 10-byte file is stored as 1 KB
        {SizeRule::Smaller, 1, 1, 0, true},
        {SizeRule::Smaller, 1, 1, 2, false},
        {SizeRule::Range, 10, 5, 7, false},  // a reversed range holds nothing
        {SizeRule::Range, 5, 10, 10, true},
        {SizeRule::Larger, 1024, 1, 3ull << 30, true},  // 3 TiB in KB
        {SizeRule::None, 5, 5, 1, true},
    };
    for (const Case& c : cases) {
        SearchInputs in;
        in.queryText = "x";
        in.sizeFilter = true;
        in.sizeRule = c.rule;
        in.sizeLimitKB = c.limit;
        in.sizeRangeEndKB = c.end;
        SearchQuery q = PrepareQuery(in);
        EXPECT_EQ(MatchEntry(q, "x", c.size, 0x10, ""), c.match) << c.size;
    }
}

TEST(MatchEntry, DatesIncludeBothDaysAndRejectPlaceholders) {
    SearchInputs in;
    in.queryText = "x";
    in.dateFilter = true;
    in.dateFrom = Day{2026, 12, 16};
    in.dateTo = Day{2026, 12, 17};
    SearchQuery q = PrepareQuery(in);
    struct Case {
        const char* text;
        bool match;
    } cases[] = {
        {"2026/12/17 23:59", true},
        {"2026/12/16 00:00", true},
        {"2026/12/15 23:59", false},
        {"2026/12/18 00:00", false},
        {"yyyy/mm/dd hh:nn", false},
        {"2026/02/30 10:00", false},  // not a day
        {"2026/12/17 24:00", false},
        {"2026/12/17", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchEntry(q, "x", 0, 0x10, c.text), c.match) << c.text;
    // The date test applies in name and date searches only.
    in.mode = SearchMode::BySize;
    EXPECT_TRUE(MatchEntry(PrepareQuery(in), "x", 0, 0x10, "yyyy/mm/dd hh:nn"));
}

TEST(MatchEntry, CriteriaModesIgnoreTheName) {
    SearchInputs in;
    in.queryText = "zzz";
    in.mode = SearchMode::ByDate;
    EXPECT_TRUE(MatchEntry(PrepareQuery(in), "abc", 0, 0x10, "2020/01/01 00:00"));
    in.mode = SearchMode::ByName;
    EXPECT_FALSE(MatchEntry(PrepareQuery(in), "abc", 0, 0x10, "2020/01/01 00:00"));
}

}  // namespace
}  // namespace kestrel
