// The code page unit in both code pages: lead-byte guard, byte kinds, casing, conversions, the
// full-width mapping and the folding key. CP932 texts are written as escaped bytes.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {
namespace {

std::string Hex(std::string_view text) {
    std::string out;
    char buffer[4];
    for (unsigned char c : text) {
        std::snprintf(buffer, sizeof(buffer), "%02X ", c);
        out += buffer;
    }
    return out;
}

// Runs `work` with the given code page and puts the previous one back.
template <typename Work>
auto InCodePage(CodePage codePage, Work work) {
    CodePage previous = ActiveCodePage();
    SetActiveCodePageForTesting(codePage);
    auto result = work();
    SetActiveCodePageForTesting(previous);
    return result;
}

class CodePageCp932Test : public ::testing::Test {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(CodePage::Cp932); }
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

class CodePageUtf8Test : public ::testing::Test {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(CodePage::Utf8); }
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

// Kinds of every byte as letters: S single, L lead, T trail.
std::string KindsOf(std::string_view text) {
    std::string kinds;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        switch (ByteKindAt(text, pos)) {
            case ByteKind::Single:
                kinds += 'S';
                break;
            case ByteKind::Lead:
                kinds += 'L';
                break;
            case ByteKind::Trail:
                kinds += 'T';
                break;
        }
    }
    return kinds;
}

// The same kinds found by walking the text forward character by character.
std::string KindsByForwardWalk(std::string_view text) {
    std::string kinds;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = CharLengthAt(text, pos);
        if (length > 1) {
            kinds += 'L';
            kinds += std::string(length - 1, 'T');
        } else {
            bool loneLead =
                ActiveCodePage() == CodePage::Cp932 && IsLeadByte(static_cast<uint8_t>(text[pos]));
            kinds += loneLead ? 'L' : 'S';
        }
        pos += length;
    }
    return kinds;
}

std::string RandomText(std::mt19937& random, const std::vector<uint8_t>& pool, size_t length) {
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(pool[pick(random)]);
    return text;
}

struct ByteRow {
    uint8_t byte;
    bool lead;
};

struct KindsRow {
    const char* text;
    const char* kinds;
};

struct LengthRow {
    const char* text;
    size_t pos;
    size_t length;
};

struct TextRow {
    std::string input;
    std::string expected;
};

struct FoldRow {
    std::string a;
    std::string b;
    bool equal;
};

// ---- lead-byte guard and byte kinds

TEST_F(CodePageCp932Test, LeadByteTable) {
    const ByteRow rows[] = {
        // ASCII, including the bytes that also serve as trail bytes
        {0x00, false},
        {0x41, false},
        {0x5C, false},
        {0x7E, false},
        {0x7F, false},
        // first lead range 0x81-0x9F
        {0x80, false},
        {0x81, true},
        {0x88, true},
        {0x9F, true},
        // half-width katakana are single bytes
        {0xA0, false},
        {0xA1, false},
        {0xB1, false},
        {0xDF, false},
        // second lead range 0xE0-0xFC
        {0xE0, true},
        {0xFC, true},
        {0xFD, false},
        {0xFF, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsLeadByte(row.byte), row.lead) << Hex(std::string(1, char(row.byte)));
    }
}

TEST_F(CodePageUtf8Test, LeadByteTable) {
    const ByteRow rows[] = {
        {0x41, false},
        {0x7F, false},
        {0x80, false},
        {0xBF, false},
        // 0xC0 and 0xC1 only start overlong forms
        {0xC0, false},
        {0xC1, false},
        {0xC2, true},
        {0xE3, true},
        {0xF4, true},
        {0xF5, false},
        {0xFF, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsLeadByte(row.byte), row.lead) << Hex(std::string(1, char(row.byte)));
    }
}

TEST_F(CodePageCp932Test, ByteKindsByReadingFromTheStart) {
    const KindsRow rows[] = {
        // trail bytes in the ASCII range: ソ, 表示, aアz, ソ followed by a real backslash
        {"\x83\x5C", "LT"},
        {"\x95\x5C\x8E\xA6", "LTLT"},
        {"a\x83\x41z", "SLTS"},
        {"\x83\x5C\x5C", "LTS"},
        // trail bytes in the lead range: 亜亜, ＝＝, a run of lead-range bytes
        {"\x88\x9F\x88\x9F", "LTLT"},
        {"\x81\x81\x81\x81", "LTLT"},
        {"\x88\x9F\x88\x9F\x88\x41", "LTLTLT"},
        {"\x88\x9F\x41", "LTS"},
        {"\xE0\x40\xFC\x40", "LTLT"},
        // a lead byte followed by any byte is one character
        {"\x81\x20\x41", "LTS"},
        {"\x85\x40", "LT"},
        // trail bytes in the half-width range: ∈ then ｱ
        {"\x81\xB8\xB1", "LTS"},
        // single bytes, valid or not
        {"\xB1\xDE\x80\xA0\xFD\xFF", "SSSSSS"},
        // a lead byte at the very end
        {"a\x83", "SL"},
        {"\x83", "L"},
        {"\x88\x9F\x88", "LTL"},
    };
    for (const auto& row : rows) EXPECT_EQ(KindsOf(row.text), row.kinds) << Hex(row.text);
    EXPECT_EQ(ByteKindAt("\x83\x41", 2), ByteKind::Single);  // past the end
}

TEST_F(CodePageUtf8Test, ByteKindsByReadingFromTheStart) {
    const KindsRow rows[] = {
        // well-formed characters of two, three and four bytes
        {"a\xC3\xA9", "SLT"},
        {"\xE3\x81\x82x", "LTTS"},
        {"\xF0\x9F\x98\x80", "LTTT"},
        // stray continuation bytes
        {"\x81", "S"},
        {"a\x80\xBF", "SSS"},
        {"\xC3\xA9\xA9", "LTS"},
        // broken leads: truncated, overlong, surrogate, beyond U+10FFFF
        {"\xC3", "S"},
        {"\xE3\x81", "SS"},
        {"\xE3\x81z", "SSS"},
        {"\xC0\x80", "SS"},
        {"\xE0\x80\x80", "SSS"},
        {"\xED\xA0\x80", "SSS"},
        {"\xF4\x90\x80\x80", "SSSS"},
        {"\xF5\x80", "SS"},
        {"\xF0\x9F\x98", "SSS"},
    };
    for (const auto& row : rows) EXPECT_EQ(KindsOf(row.text), row.kinds) << Hex(row.text);
}

// The kind test looks only near pos; reading the whole text forward must agree with it.
// ---- the last component of a program path

TEST_F(CodePageCp932Test, LastComponentStartsAfterASeparatorCharacter) {
    struct Row {
        std::string path;
        size_t start;
    } rows[] = {
        {"C:", 2},
        {"C:\\", 3},
        {"C:\\a\\b.txt", 5},
        {"name", 0},
        {"C:\\\x95\x5C", 3},          // 表: its trail byte is no separator
        {"C:\\\x95\x5C\\x", 6},       // after the "\" that follows it
        {"C:\\\x83\x5C\x83\x5C", 3},  // ソソ
    };
    for (const Row& row : rows) EXPECT_EQ(LastComponentStart(row.path), row.start) << row.path;
}

TEST_F(CodePageUtf8Test, LastComponentStartsAfterASeparatorCharacter) {
    EXPECT_EQ(LastComponentStart("C:"), 2u);
    EXPECT_EQ(LastComponentStart("C:\\docs\\報告書.txt"), 8u);
    EXPECT_EQ(LastComponentStart("報告書"), 0u);
}

TEST_F(CodePageCp932Test, ByteKindsAgreeWithForwardWalk) {
    std::mt19937 random(932);
    const std::vector<uint8_t> pool = {0x41, 0x5C, 0x7E, 0x81, 0x83, 0x88, 0x9F, 0xE0,
                                       0xFC, 0xB1, 0xDE, 0x80, 0xA0, 0xFD, 0x20};
    for (int i = 0; i < 2000; ++i) {
        std::string text = RandomText(random, pool, 1 + i % 12);
        ASSERT_EQ(KindsOf(text), KindsByForwardWalk(text)) << Hex(text);
    }
}

TEST_F(CodePageUtf8Test, ByteKindsAgreeWithForwardWalk) {
    std::mt19937 random(8);
    const std::vector<uint8_t> pool = {0x41, 0xC3, 0xC0, 0xE3, 0xE0, 0xED, 0xF0, 0xF4,
                                       0xF5, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0, 0xBF};
    for (int i = 0; i < 2000; ++i) {
        std::string text = RandomText(random, pool, 1 + i % 12);
        ASSERT_EQ(KindsOf(text), KindsByForwardWalk(text)) << Hex(text);
    }
}

TEST_F(CodePageCp932Test, CharLength) {
    const LengthRow rows[] = {
        {"a\x83\x41", 0, 1}, {"a\x83\x41", 1, 2},
        {"\x88\x9F", 0, 2},  {"\xB1", 0, 1},   // half-width katakana
        {"\x80", 0, 1},      {"a\x83", 1, 1},  // lead byte at the end
        {"ab", 2, 0},                          // past the end
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CharLengthAt(row.text, row.pos), row.length) << Hex(row.text) << "@" << row.pos;
    }
}

TEST_F(CodePageUtf8Test, CharLength) {
    const LengthRow rows[] = {
        {"a\xC3\xA9", 0, 1},
        {"a\xC3\xA9", 1, 2},
        {"\xE3\x81\x82", 0, 3},
        {"\xF0\x9F\x98\x80", 0, 4},
        // broken sequences count one byte
        {"\xE3\x81", 0, 1},
        {"\x81", 0, 1},
        {"\xC0\x80", 0, 1},
        {"ab", 2, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CharLengthAt(row.text, row.pos), row.length) << Hex(row.text) << "@" << row.pos;
    }
}

// ---- lower and upper case

TEST_F(CodePageCp932Test, CaseOfSingleByteLettersOnly) {
    const TextRow lowerRows[] = {
        {"Report.TXT", "report.txt"},
        // trail bytes 0x41-0x5A keep their bytes: アz, ゼ, 亜 then A after a lead-range trail
        {"A\x83\x41Z", "a\x83\x41z"},
        {"\x83\x5A", "\x83\x5A"},
        {"\x88\x9F"
         "A",
         "\x88\x9F"
         "a"},
        {"\x88\x9F\x88\x41", "\x88\x9F\x88\x41"},
        // full-width letters and half-width katakana are not ASCII letters
        {"\x82\x60\xB1", "\x82\x60\xB1"},
        {"A\x83", "a\x83"},
        {"", ""},
    };
    for (const auto& row : lowerRows) EXPECT_EQ(LowerText(row.input), row.expected) << row.input;
    const TextRow upperRows[] = {
        {"report.txt", "REPORT.TXT"},
        {"a\x83\x61z", "A\x83\x61Z"},
        {"\x83\x7A", "\x83\x7A"},
        {"\x88\x9F"
         "a",
         "\x88\x9F"
         "A"},
        {"\x82\x81", "\x82\x81"},
    };
    for (const auto& row : upperRows) EXPECT_EQ(UpperText(row.input), row.expected) << row.input;
}

TEST_F(CodePageUtf8Test, CaseOfSingleByteLettersOnly) {
    const TextRow lowerRows[] = {
        {"Report.TXT", "report.txt"},
        {"@[`{", "@[`{"},  // the neighbours of the letter ranges
        {"ÀBC", "Àbc"},
        {"ＡＢ", "ＡＢ"},
        {"ファイルA", "ファイルa"},
        {"\xC3"
         "A",
         "\xC3"
         "a"},
    };
    for (const auto& row : lowerRows) EXPECT_EQ(LowerText(row.input), row.expected) << row.input;
    const TextRow upperRows[] = {
        {"report.txt", "REPORT.TXT"},
        {"àbc", "àBC"},
        {"ａｂ", "ａｂ"},
    };
    for (const auto& row : upperRows) EXPECT_EQ(UpperText(row.input), row.expected) << row.input;
}

// ---- conversions

TEST_F(CodePageCp932Test, ConversionsRoundTrip) {
    const TextRow rows[] = {
        // {CP932, UTF-8}
        {"\x83\x74\x83\x40\x83\x43\x83\x8B", "ファイル"},
        {"\x95\x5C\x8E\xA6.txt", "表示.txt"},
        {"\xCC\xA7\xB2\xD9", "ﾌｧｲﾙ"},
        {"C:\\\x83\x5C\x83\x74\x83\x67\\a.txt", "C:\\ソフト\\a.txt"},
        {"\x88\x9F\xE0\x40", "亜漾"},
        {"\x81\x60\x82\x60", "～Ａ"},
        {"\\~", "\\~"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ToUtf8(row.input), row.expected) << Hex(row.input);
        EXPECT_EQ(FromUtf8(row.expected), row.input) << row.expected;
        std::u16string utf16 = ToUtf16(row.input);
        EXPECT_EQ(InCodePage(CodePage::Utf8, [&] { return FromUtf16(utf16); }), row.expected);
        EXPECT_EQ(FromUtf16(utf16), row.input) << row.expected;
    }
}

TEST_F(CodePageCp932Test, MissingCharactersBecomeQuestionMarks) {
    const TextRow fromUtf8Rows[] = {
        {"한", "?"},
        {"a€b", "a?b"},
        {"é.txt", "?.txt"},
        {"😀", "?"},
        {"ア한イ", "\x83\x41?\x83\x43"},
        // broken UTF-8: one mark per byte
        {"a\xFF"
         "b",
         "a?b"},
        {"\xE3\x81", "??"},
    };
    for (const auto& row : fromUtf8Rows) {
        EXPECT_EQ(FromUtf8(row.input), row.expected) << Hex(row.input);
    }
    EXPECT_EQ(FromUtf16(u"😀"), "?");  // a surrogate pair is one character
    EXPECT_EQ(FromUtf16(u"a한b"), "a?b");
    EXPECT_EQ(FromUtf16(std::u16string(u"a") + char16_t(0xDC00) + u"b"), "a?b");
    EXPECT_EQ(FromUtf16(std::u16string(u"a") + char16_t(0xD800)), "a?");
}

TEST_F(CodePageCp932Test, BrokenBytesBecomeReplacementCharacters) {
    const TextRow rows[] = {
        {"\x80", "\xEF\xBF\xBD"},
        {"a\xA0z\xFD", "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
        // an unassigned pair is one broken character, even with an ASCII second byte
        {"a\x85\x40"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\x81\x20", "\xEF\xBF\xBD"},
        {"a\x83", "a\xEF\xBF\xBD"},
    };
    for (const auto& row : rows) EXPECT_EQ(ToUtf8(row.input), row.expected) << Hex(row.input);
    EXPECT_EQ(ToUtf16("a\x85\x40\xFD"), u"a\uFFFD\uFFFD");
}

TEST_F(CodePageUtf8Test, ConversionsOfWellFormedTextAreIdentity) {
    const char* texts[] = {"report.txt", "ファイル一覧.txt", "ﾌｧｲﾙ", "é😀", ""};
    for (const char* text : texts) {
        EXPECT_EQ(ToUtf8(text), text);
        EXPECT_EQ(FromUtf8(text), text);
        EXPECT_EQ(FromUtf16(ToUtf16(text)), text);
    }
    EXPECT_EQ(ToUtf16("aあ😀"), u"aあ😀");
    EXPECT_EQ(FromUtf16(u"表示"), "表示");
}

TEST_F(CodePageUtf8Test, BrokenBytes) {
    // Qt gets well-formed UTF-8: each broken byte becomes U+FFFD
    const TextRow toUtf8Rows[] = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE3\x81", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE3\x81\x82\x82", "\xE3\x81\x82\xEF\xBF\xBD"},
    };
    for (const auto& row : toUtf8Rows) EXPECT_EQ(ToUtf8(row.input), row.expected) << Hex(row.input);
    EXPECT_EQ(ToUtf16("a\xFF\xE3\x81"), u"a\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(FromUtf8("a\xFF"
                       "b"),
              "a?b");
    EXPECT_EQ(FromUtf16(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x?y");
    EXPECT_EQ(FromUtf16(std::u16string(1, char16_t(0xDFFF))), "?");
}

// ---- full-width mapping

// Every half-width katakana and punctuation character in code order, and its full-width form.
constexpr const char* kHalfWidthBlock =
    "｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ";
constexpr const char* kFullWidthBlock =
    "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
    "ハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

TEST_F(CodePageUtf8Test, ToFullWidth) {
    const TextRow rows[] = {
        // ASCII and the blank
        {"abc", "ａｂｃ"},
        {"A b", "Ａ　ｂ"},
        {"report 1.txt", "ｒｅｐｏｒｔ　１．ｔｘｔ"},
        {"!~\\\"'", "！～＼＂＇"},
        {"\t\x7F", "\t\x7F"},
        // half-width katakana and punctuation
        {"ﾌｧｲﾙ", "ファイル"},
        {kHalfWidthBlock, kFullWidthBlock},
        // voiced and semi-voiced marks combine where a combined character exists
        {"ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞｳﾞ",
         "ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ"},
        {"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "パピプペポ"},
        {"ﾃﾞｰﾀ", "データ"},
        // and stand alone elsewhere
        {"ﾞ", "゛"},
        {"ﾟ", "゜"},
        {"ｱﾞ", "ア゛"},
        {"ｶﾟ", "カ゜"},
        {"ﾜﾞﾅﾞ", "ワ゛ナ゛"},
        {"ﾞｶ", "゛カ"},
        {"ｶﾞﾞ", "ガ゛"},
        {"ｶ ﾞ", "カ　゛"},
        {"ガﾞ", "ガ゛"},
        // characters without a full-width form keep their bytes
        {"ファイル", "ファイル"},
        {"表示", "表示"},
        {"ＡＢ", "ＡＢ"},
        {"é", "é"},
        {"\xFF"
         "a\xE3\x81",
         "\xFF"
         "ａ\xE3\x81"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(ToFullWidth(row.input), row.expected) << row.input;
}

TEST_F(CodePageCp932Test, ToFullWidth) {
    const TextRow rows[] = {
        // ASCII and the blank
        {"abc", "\x82\x81\x82\x82\x82\x83"},
        {"A b", "\x82\x60\x81\x40\x82\x82"},
        {"\\~", "\x81\x5F\x81\x60"},
        {"\"'", "\xFA\x57\xFA\x56"},
        // half-width katakana: ﾌｧｲﾙ to ファイル
        {"\xCC\xA7\xB2\xD9", "\x83\x74\x83\x40\x83\x43\x83\x8B"},
        // marks: ｶﾞ to ガ, ﾊﾟ to パ, ｳﾞ to ヴ, a lone ﾞ, ｱﾞ to ア゛
        {"\xB6\xDE", "\x83\x4B"},
        {"\xCA\xDF", "\x83\x70"},
        {"\xB3\xDE", "\x83\x94"},
        {"\xDE", "\x81\x4A"},
        {"\xB1\xDE", "\x83\x41\x81\x4A"},
        // already full width: ファイル, Ａ
        {"\x83\x74\x83\x40\x83\x43\x83\x8B", "\x83\x74\x83\x40\x83\x43\x83\x8B"},
        {"\x82\x60", "\x82\x60"},
        // trail bytes that look like ASCII or half-width kana are not widened: 表示, ア, ∈
        {"\x95\x5C\x8E\xA6", "\x95\x5C\x8E\xA6"},
        {"\x83\x41", "\x83\x41"},
        {"\x81\xB8", "\x81\xB8"},
        // bytes that form no character keep their bytes, and so does a lead byte at the end
        {"\x80\xA0\xFD", "\x80\xA0\xFD"},
        {"a\x83", "\x82\x81\x83"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Hex(ToFullWidth(row.input)), Hex(row.expected)) << Hex(row.input);
    }
}

// The CP932 mapping has its own tables; it must give what the UTF-8 mapping gives, encoded.
TEST_F(CodePageCp932Test, ToFullWidthAgreesWithUtf8Mapping) {
    std::vector<std::string> inputs;
    for (int b = 0x20; b <= 0x7E; ++b) inputs.push_back(std::string(1, char(b)));
    for (int b = 0xA1; b <= 0xDF; ++b) {
        inputs.push_back(std::string(1, char(b)));
        inputs.push_back(std::string(1, char(b)) + "\xDE");
        inputs.push_back(std::string(1, char(b)) + "\xDF");
    }
    for (const auto& input : inputs) {
        std::string utf8 = ToUtf8(input);
        std::string wideUtf8 = InCodePage(CodePage::Utf8, [&] { return ToFullWidth(utf8); });
        EXPECT_EQ(Hex(ToFullWidth(input)), Hex(FromUtf8(wideUtf8))) << utf8;
        EXPECT_EQ(ToUtf8(ToFullWidth(input)), wideUtf8) << utf8;
    }
}

// ---- folding key

TEST_F(CodePageUtf8Test, FoldKeyEquality) {
    const FoldRow rows[] = {
        // width
        {"Ａ", "A", true},
        {"ｒｅｐｏｒｔ", "report", true},
        {"　", " ", true},
        {"￥", "¥", true},
        {"･", "・", true},
        {"ｰ", "ー", true},
        // kana type
        {"ふぁいる", "ファイル", true},
        {"ふぁいる", "ﾌｧｲﾙ", true},
        {"ふぁいる", ToFullWidth("ﾌｧｲﾙ"), true},
        {"が", "ｶﾞ", true},
        {"ぱ", "ﾊﾟ", true},
        {"ゔ", "ヴ", true},
        {"ゔ", "ｳﾞ", true},
        {"ゕゖ", "ヵヶ", true},
        {"ゝゞ", "ヽヾ", true},
        {"ｱﾞ", "あ゛", true},
        // Latin letters ignore case in either width, as queries do
        {"Ａ", "a", true},
        {"A", "a", true},
        {"ｒｅｐｏｒｔ", "REPORT", true},
        {"ＡＢＣ", "abc", true},
        {"Ｚ", "ｚ", true},
        // ... and only Latin letters: full-width signs next to them keep their own keys
        {"［", "｛", false},
        {"＠", "｀", false},
        {"Ａ", "b", false},
        // different characters stay different
        {"が", "か", false},
        {"ぱ", "ば", false},
        {"ｱﾞ", "あ", false},
        {"ー", "-", false},
        {"表示", "表", false},
        // bytes that form no character never meet another character
        {"\x80", "\x81", false},
        {"\x80", "\xEF\xBF\xBD", false},
        {"\x80", "?", false},
        {"\xFF", "\xFF", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FoldKey(row.a) == FoldKey(row.b), row.equal) << row.a << " / " << row.b;
    }
}

TEST_F(CodePageCp932Test, FoldKeyEquality) {
    const FoldRow rows[] = {
        // Ａ, A, a and ａ are one letter
        {"\x82\x60", "A", true},
        {"\x82\x60", "a", true},
        {"\x82\x60", "\x82\x81", true},
        {"\x82\x60", "b", false},
        // ふぁいる, ファイル, ﾌｧｲﾙ (raw and widened)
        {"\x82\xD3\x82\x9F\x82\xA2\x82\xE9", "\x83\x74\x83\x40\x83\x43\x83\x8B", true},
        {"\x82\xD3\x82\x9F\x82\xA2\x82\xE9", "\xCC\xA7\xB2\xD9", true},
        {"\x82\xD3\x82\x9F\x82\xA2\x82\xE9", ToFullWidth("\xCC\xA7\xB2\xD9"), true},
        // ガ and ｶﾞ, ヴ and ｳﾞ, ー and ｰ, the ideographic space and the blank, ヽ and ゝ
        {"\x83\x4B", "\xB6\xDE", true},
        {"\x83\x94", "\xB3\xDE", true},
        {"\x81\x5B", "\xB0", true},
        {"\x81\x40", " ", true},
        {"\x81\x52", "\x81\x54", true},
        // the two codes of ＂
        {"\xFA\x57", "\xEE\xFC", true},
        // ガ and カ, ア and A (a trail byte 0x41)
        {"\x83\x4B", "\x83\x4A", false},
        {"\x83\x41", "A", false},
        // broken characters
        {"\x80", "\x81", false},
        {"\x85\x40", "\x85\x41", false},
        {"\x80", "?", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FoldKey(row.a) == FoldKey(row.b), row.equal) << Hex(row.a) << "/ " << Hex(row.b);
    }
}

TEST_F(CodePageUtf8Test, FoldKeyText) {
    const TextRow rows[] = {
        // ASCII passes through lower-cased, full-width Latin letters become small ASCII
        {"Report.TXT", "report.txt"},
        {"ＡＢＣ　１", "abc 1"},
        {"ａｂｃＸＹＺ", "abcxyz"},
        // katakana to hiragana, the whole block
        {"ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトドナニヌ"
         "ネノ"
         "ハバパヒビピフブプヘベペホボポマミムメモャヤュユョヨラリルレロヮワヰヱヲンヴヵヶヽヾ",
         "ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじすずせぜそぞただちぢっつづてでとどなにぬ"
         "ねの"
         "はばぱひびぴふぶぷへべぺほぼぽまみむめもゃやゅゆょよらりるれろゎわゐゑをんゔゕゖゝゞ"},
        {kHalfWidthBlock,
         "。「」、・をぁぃぅぇぉゃゅょっーあいうえおかきくけこさしすせそたちつてとなにぬねの"
         "はひふへほまみむめもやゆよらりるれろわん゛゜"},
        {"ﾃﾞｰﾀ.txt", "でーた.txt"},
        // full-width signs to their narrow forms
        {"￠￡￢￣￤￥￦", "¢£¬¯¦¥₩"},
        // kanji and other characters stay
        {"表示", "表示"},
        {"ヷ", "ヷ"},
    };
    for (const auto& row : rows) EXPECT_EQ(FoldKey(row.input), row.expected) << row.input;
}

TEST_F(CodePageCp932Test, FoldKeyIsUtf8) {
    EXPECT_EQ(FoldKey("\x95\x5C\x8E\xA6.txt"), "表示.txt");
    EXPECT_EQ(FoldKey("\x83\x74\x83\x40\x83\x43\x83\x8B"), "ふぁいる");
    EXPECT_EQ(FoldKey("\xC3\xDE\xB0\xC0"), "でーた");
    EXPECT_EQ(FoldKey("Report.TXT"), "report.txt");
    EXPECT_EQ(FoldKey("\x82\x60\x82\x61\x82\x62"), "abc");  // ＡＢＣ
}

// Every character of CP932 folds as its UTF-8 form does.
TEST_F(CodePageCp932Test, FoldKeyAgreesWithUtf8) {
    std::vector<std::string> inputs;
    for (int b = 0x20; b <= 0xDF; ++b) {
        if (!IsLeadByte(static_cast<uint8_t>(b))) inputs.push_back(std::string(1, char(b)));
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(static_cast<uint8_t>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            inputs.push_back(std::string{char(lead), char(trail)});
        }
    }
    int compared = 0;
    for (const auto& input : inputs) {
        std::string utf8 = ToUtf8(input);
        if (utf8.find("\xEF\xBF\xBD") != std::string::npos) continue;  // no character
        ++compared;
        EXPECT_EQ(FoldKey(input), InCodePage(CodePage::Utf8, [&] { return FoldKey(utf8); }))
            << Hex(input);
    }
    EXPECT_GT(compared, 7000);  // the double-byte table was read
}

// A match of keys lies on character boundaries of both texts.
TEST_F(CodePageCp932Test, FoldKeyKeepsCharacterBoundaries) {
    // ア is 83 41, 表 is 95 5C: their trail bytes are no "A" or "\"
    EXPECT_EQ(FoldKey("\x83\x41").find('A'), std::string::npos);
    EXPECT_EQ(FoldKey("\x95\x5C").find('\\'), std::string::npos);
    EXPECT_EQ(FoldKey("\x85\x41").find('A'), std::string::npos);
    // ふぁいる in ファイル一覧.txt and in aファイル
    std::string term = FoldKey("\x82\xD3\x82\x9F\x82\xA2\x82\xE9");
    EXPECT_EQ(FoldKey("\x83\x74\x83\x40\x83\x43\x83\x8B\x88\xEA\x97\x97.txt").find(term), 0u);
    EXPECT_EQ(FoldKey("a\x83\x74\x83\x40\x83\x43\x83\x8B").find(term), 1u);
    EXPECT_EQ(FoldKey("\xCC\xA7\xB2\xD9.txt").find(term), 0u);
}

TEST_F(CodePageUtf8Test, FoldKeyKeepsCharacterBoundaries) {
    std::string term = FoldKey("ふぁいる");
    EXPECT_EQ(FoldKey("ファイル一覧.txt").find(term), 0u);
    EXPECT_EQ(FoldKey("aファイル").find(term), 1u);
    // a broken byte before the match does not swallow its first character
    EXPECT_EQ(FoldKey("\xE3ファイル").find(term), 3u);
    EXPECT_EQ(FoldKey("\xE3\x83").find(FoldKey("\x83")), 3u);
}

// ---- list names: the bytes the path form reserves, stored as escapes

// U+F000 + byte in UTF-8; a pair F0-F3 / 80-BF in CP932 (see codepage.cpp).
TEST_F(CodePageUtf8Test, ListNamesEscapeReservedBytes) {
    const TextRow rows[] = {
        // nothing to escape
        {"plain.txt", "plain.txt"},
        {"表示 x=y.txt", "表示 x=y.txt"},
        {"", ""},
        // "\" and ":" of a native name
        {"a\\b",
         "a\xEF\x81\x9C"
         "b"},
        {"c:d",
         "c\xEF\x80\xBA"
         "d"},
        {"\\:", "\xEF\x81\x9C\xEF\x80\xBA"},
        {"表\\", "表\xEF\x81\x9C"},
        // a native character that looks like an escape is escaped byte by byte (U+F05C)
        {"\xEF\x81\x9C", "\xEF\x83\xAF\xEF\x82\x81\xEF\x82\x9C"},
        // broken bytes cannot join a separator in UTF-8: they stay
        {"\xFF", "\xFF"},
        {"\xE3\x81", "\xE3\x81"},
        {"\xE3\x81:", "\xE3\x81\xEF\x80\xBA"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Hex(ToListName(row.input)), Hex(row.expected)) << Hex(row.input);
        EXPECT_EQ(Hex(ToNativeName(row.expected)), Hex(row.input)) << Hex(row.expected);
    }
}

TEST_F(CodePageCp932Test, ListNamesEscapeReservedAndBrokenBytes) {
    const TextRow rows[] = {
        // nothing to escape: a trail byte 0x5C belongs to its character (ソ, 表)
        {"plain.txt", "plain.txt"},
        {"\x83\x5C.txt", "\x83\x5C.txt"},
        {"\x95\x5C\x8E\xA6", "\x95\x5C\x8E\xA6"},
        {"\xB1\x80\xFD", "\xB1\x80\xFD"},          // single bytes never join what follows
        {"\xF0\x40\xF4\x80", "\xF0\x40\xF4\x80"},  // user-defined characters outside the escapes
        // "\" and ":" of their own
        {"a\\b",
         "a\xF1\x9C"
         "b"},
        {"c:d",
         "c\xF0\xBA"
         "d"},
        // a lead byte without its trail byte would swallow the separator after it
        {"x\x82", "x\xF2\x82"},
        {"\x82:", "\xF2\x82\xF0\xBA"},
        {"\x82 ", "\xF2\x82 "},
        {"\xFC\x7F", "\xF3\xBC\x7F"},
        // a native character that looks like an escape is escaped byte by byte
        {"\xF0\x9C", "\xF3\xB0\xF2\x9C"},
        {"\xF3\xBF", "\xF3\xB3\xF2\xBF"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Hex(ToListName(row.input)), Hex(row.expected)) << Hex(row.input);
        EXPECT_EQ(Hex(ToNativeName(row.expected)), Hex(row.input)) << Hex(row.expected);
    }
}

// Any native name comes back from its list name, and the list name holds no "\" or ":" of its
// own and never joins a separator written after it.
void ExpectListNamesRoundTrip(uint32_t seed) {
    const std::vector<uint8_t> pool = {'a',  'Z',  '\\', ':',  ' ',  0x40, 0x7F, 0x80,
                                       0x81, 0x82, 0x9C, 0x9F, 0xA1, 0xBF, 0xDF, 0xE0,
                                       0xE3, 0xEF, 0xF0, 0xF3, 0xFC, 0xFF};
    std::mt19937 random(seed);
    for (int i = 0; i < 20000; ++i) {
        std::string native = RandomText(random, pool, 1 + random() % 6);
        std::string list = ToListName(native);
        ASSERT_EQ(Hex(ToNativeName(list)), Hex(native));
        std::string path = list + "\\x";
        for (size_t pos = 0; pos < path.size();) {
            size_t length = CharLengthAt(path, pos);
            bool separator = length == 1 && (path[pos] == '\\' || path[pos] == ':');
            ASSERT_EQ(separator, pos == list.size()) << Hex(native) << "-> " << Hex(list);
            pos += length;
        }
    }
}

TEST_F(CodePageUtf8Test, ListNamesRoundTrip) {
    ExpectListNamesRoundTrip(7);
}

TEST_F(CodePageCp932Test, ListNamesRoundTrip) {
    ExpectListNamesRoundTrip(7);
}

TEST_F(CodePageUtf8Test, DisplayShowsTheNativeCharacters) {
    const TextRow rows[] = {
        {"plain", "plain"},
        {ToListName("a\\b:c"), "a\\b:c"},
        {ToListName("\xEF\x81\x9C"), "\xEF\x81\x9C"},  // a real U+F05C shows as itself
        {ToListName("x\xFF:"), "x\xEF\xBF\xBD:"},
    };
    for (const auto& row : rows) EXPECT_EQ(ToDisplayUtf8(row.input), row.expected) << row.input;
}

TEST_F(CodePageCp932Test, DisplayShowsTheNativeCharacters) {
    const TextRow rows[] = {
        {"plain", "plain"},
        {"a\xF1\x9C"
         "b\xF0\xBA",
         "a\\b:"},
        {"\x95\x5C", "表"},
        {"x\xF2\x82", "x\xEF\xBF\xBD"},          // a lone lead byte
        {"\xF2\x82\x95\x5C", "\xEF\xBF\xBD表"},  // ... does not take the character after it
        {"\xF3\xB0\xF2\x9C", ToUtf8("\xF0\x9C")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ToDisplayUtf8(row.input), row.expected) << Hex(row.input);
}

// ---- choice of the code page

// Each case runs in a fresh copy of the test program, where the code page is still undecided.
class CodePageDetectionDeathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        Save("KESTREL_CODEPAGE");
        Save("LC_ALL");
        Save("LC_CTYPE");
        Save("LANG");
        unsetenv("KESTREL_CODEPAGE");
        unsetenv("LC_CTYPE");
        unsetenv("LANG");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        GTEST_FLAG_SET(death_test_style, style_);
    }

    static int ExitCodeOfDetection() { return ActiveCodePage() == CodePage::Cp932 ? 32 : 8; }

  private:
    void Save(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::string style_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(CodePageDetectionDeathTest, EnvironmentChoosesCp932) {
    setenv("KESTREL_CODEPAGE", "932", 1);
    setenv("LC_ALL", "C", 1);
    EXPECT_EXIT(std::exit(ExitCodeOfDetection()), ::testing::ExitedWithCode(32), "");
}

TEST_F(CodePageDetectionDeathTest, PlainCLocaleIsUtf8) {
    setenv("LC_ALL", "C", 1);
    EXPECT_EXIT(std::exit(ExitCodeOfDetection()), ::testing::ExitedWithCode(8), "");
}

TEST_F(CodePageDetectionDeathTest, Utf8LocaleIsUtf8) {
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EXIT(std::exit(ExitCodeOfDetection()), ::testing::ExitedWithCode(8), "");
}

TEST_F(CodePageDetectionDeathTest, OtherCodePageNumberIsIgnored) {
    setenv("KESTREL_CODEPAGE", "65001", 1);
    setenv("LC_ALL", "C", 1);
    EXPECT_EXIT(std::exit(ExitCodeOfDetection()), ::testing::ExitedWithCode(8), "");
}

}  // namespace
}  // namespace kestrel
