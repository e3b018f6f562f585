// Regular expressions and wildcards: a table of patterns against reference matchers (the
// standard library's ECMAScript engine over code points for the expressions, a small wildcard
// matcher of this file for the wildcards) over the same names, through the name test, the
// entry-by-entry scan and the scan the trigram index narrows down, in both code pages.

#include "search/pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "index/list_image.h"
#include "platform/codepage.h"
#include "search/query.h"
#include "search/scan.h"
#include "test_support.h"

namespace kestrel {
namespace {

// Decodes UTF-8 so that the reference matchers count characters, not bytes: "?" and "." must each
// take one whole kana.
std::u32string CodePoints(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The shift keeps the payload bits of the lead byte. For E6 97 A5 the mask is 0x7F >> 3 =
        // 0x0F, leaving 6; the two following bytes add 0x17 and 0x25, which gives 0x65E5.
        char32_t c = length == 1 ? b : b & (0x7F >> length);
        // The second condition ends a character that is cut off by the end of the text, instead of
        // reading past it.
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        out += c;
        i += length;
    }
    return out;
}

// std::wregex works on wchar_t, which has 32 bits on Linux, so each element is one whole
// character.
std::wstring Wide(std::string_view utf8) {
    std::u32string points = CodePoints(utf8);
    return std::wstring(points.begin(), points.end());
}

// Changes ASCII letters only. Full-width letters keep their case here; folded rows get them
// narrowed by FoldKey before the comparison.
char32_t LowerLatin(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// A shell wildcard over code points: "*", "?", "[...]" and "[!...]", Latin case ignored.
bool WildcardMatches(std::u32string_view p, std::u32string_view t) {
    // The pattern must use up the whole text: "ab" does not match "abc".
    if (p.empty()) return t.empty();
    if (p[0] == '*') {
        // Tries each possible length for the star, from nothing up to the whole rest. This can
        // take exponential time with many stars, which is fine for the short names here.
        for (size_t skip = 0; skip <= t.size(); ++skip)
            if (WildcardMatches(p.substr(1), t.substr(skip))) return true;
        return false;
    }
    // From here on each pattern element takes exactly one character.
    if (t.empty()) return false;
    if (p[0] == '[') {
        size_t at = 1;
        const bool negate = at < p.size() && p[at] == '!';
        if (negate) ++at;
        // The search starts one past the first member, so a "]" directly after "[" or "[!" is a
        // member: in "[]a]" the class closes at index 3.
        size_t close = p.find(']', at + 1);
        // Without a closing "]" control falls through to the plain comparison below, where "["
        // stands for itself.
        if (close != std::u32string_view::npos) {
            bool in = false;
            for (size_t k = at; k < close; ++k) {
                // A range needs a character after the hyphen and before the close. In "[a-]" k = 1
                // and close = 3, so k + 2 is not below 3, and "a" and "-" count as single members.
                if (k + 2 < close && p[k + 1] == '-') {
                    in = in || (LowerLatin(t[0]) >= LowerLatin(p[k]) &&
                                LowerLatin(t[0]) <= LowerLatin(p[k + 2]));
                    // Together with the loop's own step this passes all three characters of the
                    // range.
                    k += 2;
                } else {
                    in = in || LowerLatin(p[k]) == LowerLatin(t[0]);
                }
            }
            // Negation flips the membership, but the class still takes one character, so "[!a-z]*"
            // cannot match an empty name.
            return in != negate && WildcardMatches(p.substr(close + 1), t.substr(1));
        }
    }
    // "?" accepts whatever character is there; other characters, an unclosed "[" among them, must
    // be equal apart from Latin case.
    if (p[0] != '?' && LowerLatin(p[0]) != LowerLatin(t[0])) return false;
    return WildcardMatches(p.substr(1), t.substr(1));
}

// The names, native and in UTF-8: Latin of both cases and widths, kana of three forms, kanji,
// signs that are wildcards or regular-expression syntax, and the "\" and ":" the list escapes.
const char* const kNames[] = {"report2024.pdf",
                              "Report_final.docx",
                              "annual report.txt",
                              "data.csv",
                              "ファイル一覧.txt",
                              "ﾌｧｲﾙ.log",
                              "ふぁいる.md",
                              "画像001.png",
                              "画像.jpeg",
                              "テスト結果.xlsx",
                              "ＲＥＰＯＲＴ.txt",
                              "a*b.txt",
                              "what?.txt",
                              "x=y",
                              "[draft] notes.md",
                              "C++ primer.pdf",
                              "abc",
                              "ab",
                              "日本語テキスト.txt",
                              "報告書_2023.doc",
                              "readme",
                              "READ.ME",
                              "back\\slash",
                              "colon:name",
                              "ソース.c",
                              "表示.txt"};

// One search, run against each name in both code pages. With fold set, pattern and name are both
// turned into fold keys before they are compared.
struct Row {
    const char* pattern;  // "regex:..." or a wildcard
    bool fold;
    const char* reference = nullptr;  // the ECMAScript form where it differs
};

// The text after "regex:" is an expression that may match anywhere in the name; without that
// prefix a row is a wildcard that must cover the whole name, and "/" separates alternatives. So
// "*[draft]*" finds names holding one of the letters d, r, a, f or t, not the word in brackets.
const Row kRows[] = {
    // Anchors, classes, alternation, repetition.
    {"regex:^report", false},
    {"regex:report$", false},
    {"regex:\\.txt$", false},
    {"regex:^[a-c]", false},
    {"regex:[0-9]{3}", false},
    {"regex:\\d+\\.png$", false},
    {"regex:^(data|abc)", false},
    {"regex:re(p|a)", false},
    {"regex:port.*pdf", false},
    {"regex:^.{3}$", false},
    {"regex:^ab$", false},
    {"regex:^[^a-z]", false},
    {"regex:a.?b", false},
    {"regex:e{2}", false},
    {"regex:REPORT", false},
    {"regex:(?:annual|final)", false},
    {"regex:\\bnotes\\b", false},
    {"regex:", false},
    {"regex:.*", false},
    // Escapes of the syntax's own signs, and the signs the list escapes.
    {"regex:a\\*b", false},
    {"regex:what\\?", false},
    {"regex:\\[draft\\]", false},
    {"regex:c\\+\\+", false},
    {"regex:back\\\\slash", false},
    {"regex:colon:", false},
    {"regex:x=y", false},
    // Kanji and kana.
    {"regex:画像\\d*", false},
    {"regex:^ファイル", false},
    {"regex:[ァ-ン]+\\.", false},
    {"regex:(?:テスト|報告)", false},
    {"regex:日本語", false},
    {"regex:ソース", false},
    {"regex:表示", false},
    {"regex:ふぁいる", false},
    // Folding: width, kana and case.
    {"regex:ふぁいる", true},
    {"regex:^ﾌｧｲﾙ", true},
    {"regex:report", true},
    {"regex:^ＲＥＰ", true},
    {"regex:テスト.*", true},
    // Wildcards.
    {"*.txt", false},
    {"report*", false},
    {"*画像*", false},
    {"???", false},
    {"a[*]b.txt", false},
    {"*[0-9].png", false},
    {"[!a-z]*", false},
    {"*.TXT", false},
    {"what[?].txt", false},
    {"*[draft]*", false},
    {"*.txt/*.md", false},
    {"ファイル*", true},
    {"*ﾌｧｲﾙ*", true},
    {"report*/*2023*", false},
};

// The reference's answer for a native name (UTF-8).
bool Reference(const Row& row, std::string_view nameUtf8) {
    std::string_view text = row.pattern;
    // In the code page of the test: the fold key of the native name.
    auto subject = [&](std::string_view utf8) {
        if (!row.fold) return std::string(utf8);
        // FoldKey takes native bytes, so the UTF-8 name is converted to CP932 first when that code
        // page is active.
        const std::string native =
            ActiveCodePage() == CodePage::Cp932 ? FromUtf8(utf8) : std::string(utf8);
        return FoldKey(native);
    };
    auto patternText = [&](std::string_view utf8) {
        if (!row.fold) return std::string(utf8);
        // Folds the whole pattern, signs of the syntax included, in the same way as the name, so
        // that both sides are compared in one form.
        return FoldKey(ActiveCodePage() == CodePage::Cp932 ? FromUtf8(utf8) : std::string(utf8));
    };
    if (text.starts_with("regex:")) {
        text.remove_prefix(6);
        const std::string source = row.reference ? row.reference : patternText(text);
        std::wregex re(Wide(source), std::regex::ECMAScript | std::regex::icase);
        // regex_search finds a match anywhere, so a row needs "^" and "$" to cover the whole name.
        return std::regex_search(Wide(subject(nameUtf8)), re);
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        std::string_view term = text.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty terms, as after a trailing slash, are passed over and match nothing.
        if (!term.empty() &&
            WildcardMatches(CodePoints(patternText(term)), CodePoints(subject(nameUtf8))))
            return true;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return false;
}

class PatternTable : public ::testing::TestWithParam<CodePage> {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(GetParam()); }
    // The code page is global state, so later tests get UTF-8 back.
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }

    static std::string InCodePage(std::string_view utf8) {
        return ActiveCodePage() == CodePage::Cp932 ? FromUtf8(utf8) : std::string(utf8);
    }
    // Folders are searched too. The largest list of these tests has 26 folders and 26 * 26 = 676
    // files, so the hit limit cannot cut a result short.
    static SearchInputs Inputs(const Row& row) {
        SearchInputs in;
        in.queryText = InCodePage(row.pattern);
        in.fold = row.fold;
        in.folders = true;
        in.maxHits = 100000;
        return in;
    }
};

TEST_P(PatternTable, NameTestEqualsTheReference) {
    for (const Row& row : kRows) {
        const SearchQuery q = PrepareQuery(Inputs(row));
        // A row whose pattern is rejected would find nothing, and the mismatches below would hide
        // the cause, so the test stops here.
        ASSERT_EQ(q.patternError, "") << row.pattern;
        for (const char* name : kNames) {
            // The engine sees the escaped list name and the reference the plain one. Agreement on
            // "back\slash" and "colon:name" shows that escapes do not leak into matching.
            const std::string listName = ToListName(InCodePage(name));
            EXPECT_EQ(MatchName(q, listName), Reference(row, name))
                << row.pattern << (row.fold ? " (folded)" : "") << " on " << name;
        }
    }
}

// An entry written and made on one day: the dates play no part in these searches.
EntryInfo DayEntry(uint8_t attributes, uint64_t kilobytes) {
    const auto day = PackTimeText("2026/12/17 10:00");
    return EntryInfo{day, day, attributes, kilobytes};
}

// The names as files and folders of a list, and that list written as an image and mapped back,
// so that name searches are narrowed down by its trigram index.
TEST_P(PatternTable, PlainAndIndexedScansEqualTheReference) {
    SearchList list;
    list.AppendDriveRoot("C:");
    const EntryInfo file = DayEntry(0x10, 1);
    const EntryInfo folder = DayEntry(0x20, 0);
    for (const char* name : kNames)
        list.AppendFolder("C:\\" + ToListName(InCodePage(name)), folder);
    // Many files, so that narrowing down matters; the names repeat in every folder.
    for (size_t f = 1; f < list.FolderCount(); ++f)
        for (const char* name : kNames)
            list.AppendFile(static_cast<uint32_t>(f), ToListName(InCodePage(name)), file);
    // Holds the image file. Declared before the mapped list, so the list is destroyed first and
    // the folder goes after it.
    testing::TempDir dir;
    const std::string path = dir / "sachlist.img";
    ASSERT_TRUE(WriteListImage(path, list, ListImageStamp{}));
    SearchList mapped;
    ASSERT_EQ(MapListImage(path, ListImageStamp{}, mapped), ImageLoad::Loaded);

    DriveTable drives;
    // The counter runs on across tests, so only its growth during this test counts.
    const size_t indexedBefore = IndexedPassesForTesting();
    for (const Row& row : kRows) {
        const std::string label = std::string(row.pattern) + (row.fold ? " (folded)" : "");
        // A multiset, so an entry reported twice makes the comparison fail, where a set would
        // swallow it.
        std::multiset<std::string> expected;
        for (size_t f = 1; f < list.FolderCount(); ++f) {
            const std::string folderPath(list.FolderPath(f));
            // Folder 0 is the drive root and the names were appended in order after it, so folder
            // f carries kNames[f - 1].
            if (Reference(row, kNames[f - 1])) expected.insert(folderPath);
            for (const char* name : kNames)
                if (Reference(row, name))
                    expected.insert(folderPath + "\\" + ToListName(InCodePage(name)));
        }
        const SearchQuery q = PrepareQuery(Inputs(row));
        // The same query runs on the list built in memory and on the mapped one, and both must
        // give the same paths.
        for (const SearchList* source : {&list, &mapped}) {
            EngineFlags flags;
            flags.SearchIdle = false;
            ResultRecords fast, simple;
            const ScanOutcome a = ScanSearchList(*source, q, drives, flags, {}, fast);
            const ScanOutcome b = ScanSearchListSimple(*source, q, drives, flags, {}, simple);
            EXPECT_EQ(a.HitCount, b.HitCount) << label;
            // Fatal, because the loop below reads both result lists by the same index.
            ASSERT_EQ(fast.size(), simple.size()) << label;
            std::multiset<std::string> got;
            for (size_t i = 0; i < fast.size(); ++i) {
                // The two scans must also agree on the order, which the multiset comparison with
                // the reference does not check.
                EXPECT_EQ(fast[i]->FullPath(), simple[i]->FullPath()) << label;
                got.insert(fast[i]->FullPath());
            }
            EXPECT_EQ(got, expected) << label;
        }
    }
    // A mapped list that was simply read from end to end would give the same hits; this makes sure
    // that the index took part.
    EXPECT_GT(IndexedPassesForTesting(), indexedBefore) << "the index was never used";
}

// Covers each TEST_P of the fixture, the path search further down included: googletest combines
// tests and parameters when it starts, not in the order of the source.
INSTANTIATE_TEST_SUITE_P(CodePages, PatternTable,
                         ::testing::Values(CodePage::Utf8, CodePage::Cp932), [](const auto& info) {
                             // The suffix becomes part of the test name, where googletest accepts
                             // letters, digits and underscores.
                             return info.param == CodePage::Utf8 ? std::string("Utf8")
                                                                 : std::string("Cp932");
                         });

// ---- the literals the index looks for

std::string Describe(const LiteralQuery& q) {
    // Writes the condition tree as text, so that a row can state it as one string. Nested
    // conditions recurse: an All of two literals reads "AND(abc,xyz)".
    switch (q.kind) {
        case LiteralQuery::Kind::Any:
            return "*";
        case LiteralQuery::Kind::Literal:
            return q.literal;
        case LiteralQuery::Kind::All:
        case LiteralQuery::Kind::AnyOf: {
            std::string text = q.kind == LiteralQuery::Kind::All ? "AND(" : "OR(";
            for (size_t i = 0; i < q.parts.size(); ++i)
                text += (i ? "," : "") + Describe(q.parts[i]);
            return text + ")";
        }
    }
    // Reached only by a value outside the enumeration, as each kind above returns.
    return "?";
}

TEST(PatternLiterals, RequiredLiteralsOfExpressions) {
    // These are plain tests without the fixture, so they choose the code page themselves.
    SetActiveCodePageForTesting(CodePage::Utf8);
    // The literals are a condition that each matching name meets; "*" means there is none and no
    // name can be ruled out. Neighbouring pieces are joined, so "(abc|def)ghi" gives two long
    // literals. A branch without a usable literal spoils its whole alternation: in "(abc|d).ghi"
    // only "ghi" is left. "画像" is long enough with two characters, being six bytes in UTF-8, while
    // "ab" is not.
    const struct {
        const char* expression;
        const char* literals;
    } rows[] = {
        {"report\\d+", "report"},
        {"^abc.*xyz$", "AND(abc,xyz)"},
        {"(abc|def)ghi", "OR(abcghi,defghi)"},
        {"x(abc|d)ghi", "OR(xabcghi,xdghi)"},
        {"(abc|d).ghi", "ghi"},
        {"abc|def", "OR(abc,def)"},
        {"abc|de", "*"},  // "de" is too short to look for
        {".*", "*"},
        {"ab", "*"},
        {"a.c", "*"},
        {"画像", "画像"},
        {"é+abc", "abc"},                // a cased letter beyond ASCII is not looked for
        {"(?:é|f)xyz", "OR(fxyz,xyz)"},  // "éxyz" holds "xyz"
        {"Ωmega", "mega"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Describe(RequiredLiterals(row.expression)), row.literals) << row.expression;
}

TEST(PatternLiterals, WildcardsAsExpressions) {
    // The anchors make the expression cover the whole name, and the group keeps them applied to
    // all of it. The dot is escaped, as it would otherwise match any character.
    EXPECT_EQ(WildcardToRegex("*.txt"), "^(?:.*\\.txt)$");
    EXPECT_EQ(WildcardToRegex("a?[!x-z]"), "^(?:a.[^x-z])$");
    EXPECT_EQ(WildcardToRegex("[*"), "^(?:\\[.*)$");  // an unclosed class is itself
    // Lowering must leave escapes alone: "\D" means a non-digit and "\d" a digit. The text between
    // "\Q" and "\E" is literal, so its letters are lowered while the two markers stay.
    EXPECT_EQ(LowerPatternLetters("\\D\\x41\\p{Lu}AB\\QXY\\E[A-Z]"),
              "\\D\\x41\\p{Lu}ab\\Qxy\\E[a-z]");
}

// Path search: terms, wildcards and expressions against the whole native path, in both code
// pages; the name alone is what a name search sees.
TEST_P(PatternTable, PathSearchMatchesWholeNativePaths) {
    SearchList list;
    list.AppendDriveRoot("C:");
    const EntryInfo file = DayEntry(0x10, 1);
    const EntryInfo folder = DayEntry(0x20, 0);
    // The root is folder 0, so these three become 1 (docs), 2 (報告) and 3 (photos), the numbers
    // that the files below refer to.
    list.AppendFolder(InCodePage("C:\\docs"), folder);
    list.AppendFolder(InCodePage("C:\\docs\\報告"), folder);
    list.AppendFolder(InCodePage("C:\\photos"), folder);
    list.AppendFile(1, InCodePage("plan.txt"), file);
    list.AppendFile(2, InCodePage("2024.txt"), file);
    // ":" has to be escaped in the list, yet the expected paths show it plain, as the search sees
    // the native path.
    list.AppendFile(2, ToListName(InCodePage("a:b.md")), file);
    list.AppendFile(3, InCodePage("docs.jpg"), file);
    const DriveTable drives({Drive{'C', "/mnt/data"}});
    // A hit may come from any part of the path: "docs" finds the files below that folder as well
    // as "docs.jpg" in another one. In plain terms "/" separates the words, of which one is enough
    // unless allTerms asks for all; in an expression it is an ordinary character, so "[^/]+$"
    // keeps the match to one level. The folders come before the files in list order.
    const struct {
        const char* query;
        bool allTerms;
        std::vector<std::string> paths;  // native, in list order
    } rows[] = {
        {"docs",
         false,
         {"/mnt/data/docs", "/mnt/data/docs/報告", "/mnt/data/docs/plan.txt",
          "/mnt/data/docs/報告/2024.txt", "/mnt/data/docs/報告/a:b.md",
          "/mnt/data/photos/docs.jpg"}},
        {"photos/plan",
         false,
         {"/mnt/data/photos", "/mnt/data/docs/plan.txt", "/mnt/data/photos/docs.jpg"}},
        {"mnt/報告",
         true,
         {"/mnt/data/docs/報告", "/mnt/data/docs/報告/2024.txt", "/mnt/data/docs/報告/a:b.md"}},
        {"regex:^/mnt/data/docs/[^/]+$", false, {"/mnt/data/docs/報告", "/mnt/data/docs/plan.txt"}},
        {"regex:/報告/\\d+\\.txt$", false, {"/mnt/data/docs/報告/2024.txt"}},
        {"regex:報告/a:b", false, {"/mnt/data/docs/報告/a:b.md"}},
        {"*photos*.JPG", false, {"/mnt/data/photos/docs.jpg"}},
        {"*.TXT", false, {"/mnt/data/docs/plan.txt", "/mnt/data/docs/報告/2024.txt"}},
        {"regex:[", false, {}},
    };
    for (const auto& row : rows) {
        SearchInputs in;
        in.queryText = InCodePage(row.query);
        in.pathSearch = true;
        in.folders = true;
        in.allTerms = row.allTerms;
        in.maxHits = 1000;
        const SearchQuery q = PrepareQuery(in);
        EngineFlags flags;
        flags.SearchIdle = false;
        ResultRecords records;
        ScanSearchList(list, q, drives, flags, {}, records);
        std::vector<std::string> paths;
        for (const auto& record : records)
            paths.push_back(ToUtf8(drives.ToNative(record->FullPath())));
        // Vectors are compared, so the order of the hits counts too.
        EXPECT_EQ(paths, row.paths) << row.query;
    }
    // The same names by name: no folder name holds "mnt".
    SearchInputs in;
    // Each path above begins with "/mnt/data", so a hit here would mean that a name search looks
    // at paths.
    in.queryText = "mnt";
    in.folders = true;
    EngineFlags flags;
    flags.SearchIdle = false;
    ResultRecords records;
    EXPECT_EQ(ScanSearchList(list, PrepareQuery(in), drives, flags, {}, records).HitCount, 0);
}

// An invalid expression: a message for the user, and no hits.
TEST(PatternErrors, InvalidExpressionsMatchNothing) {
    SetActiveCodePageForTesting(CodePage::Utf8);
    // In turn: an unclosed group, a reversed range, a repetition of nothing, reversed bounds and a
    // lone backslash at the end.
    for (const char* text : {"regex:a(", "regex:[z-a]", "regex:*", "regex:a{2,1}", "regex:\\"}) {
        SearchInputs in;
        in.queryText = text;
        const SearchQuery q = PrepareQuery(in);
        // Only the fixed beginning is compared; the wording after it is left open.
        EXPECT_TRUE(q.patternError.starts_with("正規表現が正しくありません: ")) << text;
        // The name equals the text of the first expression, so treating a broken expression as
        // plain text would produce a hit.
        EXPECT_FALSE(MatchName(q, "a(")) << text;
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFile(0, "a(", EntryInfo{});
        EngineFlags flags;
        flags.SearchIdle = false;
        ResultRecords records;
        // The scan has to hold to the same rule as the name test: an error finds nothing, rather
        // than everything.
        EXPECT_EQ(ScanSearchList(list, q, DriveTable{}, flags, {}, records).HitCount, 0) << text;
    }
}

}  // namespace
}  // namespace kestrel
