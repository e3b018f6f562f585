/*
 * Checks size texts, text replacement, the result limit and hit count captions against tables of
 * inputs and expected results. Each test loops over local rows with EXPECT_EQ, which carries on
 * after a mismatch, so one run reports each bad row; SCOPED_TRACE names the row, since the failing
 * line is the same for a whole table. The result limit is covered step by step, as parse, bound
 * and format, and then as the chain a text field goes through. The active code page is shared
 * state: the double-byte test switches it in a fixture and sets UTF-8 again afterwards.
 */
#include "search/size_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/codepage.h"

namespace kestrel {
namespace {

// Steps of 1024, not 1000. The 64-bit type is needed because kTB is 2^40, which does not fit in 32
// bits.
constexpr uint64_t kKB = 1024;
constexpr uint64_t kMB = kKB * 1024;
constexpr uint64_t kGB = kMB * 1024;
constexpr uint64_t kTB = kGB * 1024;

TEST(SizeFormatFormatSize, UnitsAndFormats) {
    struct Row {
        const char* format;
        uint64_t bytes;
        const char* expected;
    };
    // The unit follows from the byte count before rounding, so a value just below a step keeps the
    // smaller unit: kMB - 1 is 1023.999 KB and reads 1024KB, not 1MB. Decimals are rounded, not
    // cut: 10 * kMB + 10 * kKB is 10.0098 MB and reads 10.01MB. The largest count, 2^64 - 1,
    // divided by 2^40 rounds up to 2^24, hence 16777216TB.
    const Row rows[] = {
        // bytes
        {"", 0, "0B"},
        {"", 512, "512B"},
        {"", 1023, "1023B"},
        // kilobytes: whole numbers, halves away from zero
        {"", 1024, "1KB"},
        {"", 1535, "1KB"},
        {"", 1536, "2KB"},
        {"", 2560, "3KB"},
        {"", kMB - 1, "1024KB"},
        // the empty format switches to two decimals above 1 MB exactly
        {"", kMB, "1MB"},
        {"", kMB + 1, "1MB"},
        {"0.##", kMB + 1, "1MB"},
        {"", kMB + kMB / 2, "1.5MB"},
        {"", kMB + kMB / 8, "1.13MB"},  // 1.125: the half goes up, not to even
        {"", kMB + kMB / 4, "1.25MB"},
        {"", 10 * kMB + 10 * kKB, "10.01MB"},
        {"", kGB - 1, "1024MB"},
        {"", kGB, "1GB"},
        {"", 3 * kGB + kGB / 4, "3.25GB"},
        // terabytes, up to the largest count
        {"", kTB, "1TB"},
        {"", kTB + kTB / 2, "1.5TB"},
        {"", 3 * kTB, "3TB"},
        {"", 5000 * kTB, "5000TB"},
        {"", std::numeric_limits<uint64_t>::max(), "16777216TB"},
        // explicit formats
        {"0", kMB + kMB / 2, "2MB"},
        {"0", 1536, "2KB"},
        {"0", 0, "0B"},
        {"0.##", 1536, "1.5KB"},
        {"0.##", 1024 + 10, "1.01KB"},
        {"0.##", 1024, "1KB"},
        {"#,##0", 1500 * kTB, "1,500TB"},
        {"#,##0", 0, "0B"},
        {"#,##0", 999, "999B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "'" << row.format << "' " << row.bytes);
        EXPECT_EQ(FormatSize(row.format, row.bytes), row.expected);
    }
}

TEST(SizeFormatFormatSizeLimit, UpDownPositionsWithUnits) {
    struct Row {
        int unitIndex;
        int64_t position;
        const char* expected;
    };
    // A position counts in the chosen unit, and the text moves to the next unit only at 1024:
    // position 1000 in MB stays 1000MB, while 1024 reads 1GB.
    const Row rows[] = {
        // "KB"
        {0, 1, "1KB"},
        {0, 10, "10KB"},
        {0, 1000, "1000KB"},
        {0, 1024, "1MB"},
        // "MB"
        {1, 1, "1MB"},
        {1, 2, "2MB"},
        {1, 1000, "1000MB"},
        {1, 1024, "1GB"},
        // no unit chosen counts as KB
        {-1, 1, "1KB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.unitIndex << " " << row.position);
        EXPECT_EQ(FormatSizeLimit(row.unitIndex, row.position), row.expected);
    }
    // The factors are relative to KB, so position 2 with unit index 1 stands for 2 * 1024 = 2048
    // KB.
    EXPECT_EQ(SizeUnitFactor(0), 1u);
    EXPECT_EQ(SizeUnitFactor(1), 1024u);
}

TEST(SizeFormatReplaceAllText, ReplacesFromTheEndAndTrims) {
    struct Row {
        const char* text;
        const char* find;
        const char* replacement;
        const char* expected;
    };
    // Inserted text is not searched again: replacing "b" by "bb" turns "ab" into "abb" and stops
    // there. In "aaa" the search from the end takes the last two letters and leaves the first,
    // where a search from the start would give "ba". Only the outer blanks are trimmed, so "a , b"
    // keeps both inner ones, and an empty find text changes nothing.
    const Row rows[] = {
        // commas of a number field
        {"2,500", ",", "", "2500"},
        {"100,000,000", ",", "", "100000000"},
        {" 1,000 ", ",", "", "1000"},
        {",", ",", "", ""},
        // replacements
        {"a,b,c", ",", ";", "a;b;c"},
        {"a--b", "--", "+", "a+b"},
        {"ab", "b", "bb", "abb"},
        // positions are taken from the end: the last overlapping piece wins
        {"aaa", "aa", "b", "ab"},
        // blanks are trimmed with or without a match
        {"  x  ", "y", "", "x"},
        {"\t x\r\n", ",", "", "x"},
        {"a , b", ",", "", "a  b"},
        {"abc", "", "x", "abc"},
        {"", ",", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "'" << row.text << "' '" << row.find << "'");
        EXPECT_EQ(ReplaceAllText(row.text, row.find, row.replacement), row.expected);
    }
}

// Runs its tests under code page 932, where the second byte of a character can equal an ASCII
// letter or a backslash. TearDown also runs after a failed check, so the tests that follow do not
// inherit this code page.
class SizeFormatCp932 : public ::testing::Test {
  protected:
    void SetUp() override { SetActiveCodePageForTesting(CodePage::Cp932); }
    void TearDown() override { SetActiveCodePageForTesting(CodePage::Utf8); }
};

TEST_F(SizeFormatCp932, ReplaceAllTextKeepsTrailBytes) {
    struct Row {
        const char* text;
        const char* find;
        const char* expected;
    };
    // In the last row 0x83 0x83 is one character and 0x41 a plain "A" after it. The bytes 0x83
    // 0x41 found at offset 1 therefore begin inside a character, and the text must stay whole. The
    // first literal is written in two pieces because a hex escape takes in the hex digits that
    // follow it, and "A" is one.
    const Row rows[] = {
        // "ア" is 0x83 0x41: its trail byte is an "A"
        {"\x83\x41"
         "A",
         "A", "\x83\x41"},
        {"A\x83\x41", "A", "\x83\x41"},
        // "表" is 0x95 0x5C: its trail byte is a "\"
        {"\x95\x5C\\", "\\", "\x95\x5C"},
        // a double-byte find matches only where a character starts
        {"A\x83\x41", "\x83\x41", "A"},
        {"\x83\x83\x41", "\x83\x41", "\x83\x83\x41"},
    };
    for (const Row& row : rows) {
        // PrintToString escapes bytes that are not printable, which keeps the trace readable for
        // CP932 text.
        SCOPED_TRACE(::testing::PrintToString(std::string(row.text)));
        EXPECT_EQ(ReplaceAllText(row.text, row.find, ""), row.expected);
    }
}

TEST(SizeFormatMaxHits, ParseText) {
    struct Row {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Commas are dropped wherever they stand, so "1,0,0" is 100, but a blank between digits makes
    // the text invalid. Both ends of int64_t parse, and one step beyond either is a failure, not a
    // clamped value.
    const Row rows[] = {
        // numbers, with or without grouping
        {"50", true, 50},
        {"2,500", true, 2500},
        {"100,000", true, 100000},
        {"1000000", true, 1000000},
        {" 1,000 ", true, 1000},
        {"1,0,0", true, 100},
        {"007", true, 7},
        {"+7", true, 7},
        {"-5", true, -5},
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        // not numbers
        {"", false, 0},
        {" ", false, 0},
        {",", false, 0},
        {"abc", false, 0},
        {"12a", false, 0},
        {"1 000", false, 0},
        {"+", false, 0},
        {"+-5", false, 0},
        {"1.5", false, 0},
        {"$10", false, 0},
        {"\xEF\xBC\x91", false, 0},  // a full-width digit
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // No row expects -42, so a write to the output on failure cannot go unnoticed.
        int64_t value = -42;
        EXPECT_EQ(ParseMaxHitsText(row.text, value), row.ok);
        EXPECT_EQ(value, row.ok ? row.value : -42);  // untouched on failure
    }
}

TEST(SizeFormatMaxHits, BoundAndFormat) {
    struct BoundRow {
        int64_t value;
        int32_t expected;
    };
    // The range is 100 to 100000 with both ends included. The comparison has to be made in 64
    // bits: narrowing 2^32 first would bring it out at the lower bound instead of the upper.
    const BoundRow bounds[] = {
        {50, 100},
        {99, 100},
        {100, 100},
        {2500, 2500},
        {100000, 100000},
        {100001, 100000},
        {1000000, 100000},
        {-5, 100},
        {std::numeric_limits<int64_t>::max(), 100000},
        {std::numeric_limits<int64_t>::min(), 100},
        {int64_t{1} << 32, 100000},  // would be 0 if cut to 32 bits first
    };
    for (const BoundRow& row : bounds) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(BoundMaxHits(row.value), row.expected);
    }

    struct FormatRow {
        int32_t value;
        const char* expected;
    };
    // The value 5 lies below what BoundMaxHits lets through, so the zero padding shows only when
    // the formatter is called directly.
    const FormatRow formats[] = {
        {100, "100"},    {500, "500"},        {999, "999"}, {1000, "1,000"},
        {2500, "2,500"}, {100000, "100,000"}, {5, "005"},  // at least three digits
    };
    for (const FormatRow& row : formats) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FormatMaxHits(row.value), row.expected);
    }
}

// The field after a change: parsed (or the previous value kept), bounded, shown again.
TEST(SizeFormatMaxHits, FieldRoundTrip) {
    struct Row {
        const char* text;
        int64_t previous;
        const char* shown;
    };
    const Row rows[] = {
        {"50", 1000, "100"},           {"2,500", 1000, "2,500"}, {"1000000", 1000, "100,000"},
        {"100,0001", 1000, "100,000"}, {"abc", 1500, "1,500"},   {"", 300, "300"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        int64_t maxHits = row.previous;
        // The return value is not needed: on failure maxHits still holds the previous value, so
        // "abc" shows 1,500 again. "100,0001" does parse, as 1000001, and is then bounded to
        // 100000.
        ParseMaxHitsText(row.text, maxHits);
        EXPECT_EQ(FormatMaxHits(BoundMaxHits(maxHits)), row.shown);
    }
}

TEST(SizeFormatFormatGrouped, ThousandsSeparated) {
    struct Row {
        int64_t value;
        bool zeroAsEmpty;
        const char* expected;
    };
    // The flag matters for zero alone; 7 and 1000 read the same with it set. The minimum is listed
    // because its magnitude, 9223372036854775808, does not fit in int64_t, so negating the value
    // before grouping would overflow.
    const Row rows[] = {
        // zero
        {0, false, "0"},
        {0, true, ""},
        // grouping
        {7, true, "7"},
        {999, false, "999"},
        {1000, false, "1,000"},
        {1000, true, "1,000"},
        {123456, false, "123,456"},
        {1234567, false, "1,234,567"},
        {-1234, false, "-1,234"},
        {std::numeric_limits<int64_t>::max(), false, "9,223,372,036,854,775,807"},
        {std::numeric_limits<int64_t>::min(), false, "-9,223,372,036,854,775,808"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(FormatGrouped(row.value, row.zeroAsEmpty), row.expected);
    }
}

TEST(SizeFormatHitCountCaption, RecordsAndHits) {
    struct Row {
        size_t records;
        int64_t hits;
        bool belowMaxHits;
        const char* expected;
    };
    // The flag decides whether the hits are shown, not the difference between the numbers: 1234
    // records with 5000 hits show only 1,234 when it is true. With no records and no hits, the
    // single 0 stays even when it is false.
    const Row rows[] = {
        // the search stopped at the maximum: the hits found so far follow
        {100, 101, false, "名前  [ 100 < 101 ]"},
        {1000, 1001, false, "名前  [ 1,000 < 1,001 ]"},
        {100000, 250000, false, "名前  [ 100,000 < 250,000 ]"},
        // every hit is listed
        {0, 0, true, "名前  [ 0 ]"},
        {0, 0, false, "名前  [ 0 ]"},
        {1000, 1000, true, "名前  [ 1,000 ]"},
        {1234, 5000, true, "名前  [ 1,234 ]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(HitCountCaption(row.records, row.hits, row.belowMaxHits), row.expected);
    }
}

}  // namespace
}  // namespace kestrel
