#include "index/pair_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "index/search_list.h"

namespace kestrel {
namespace {

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return folded;
}

bool BlockSet(const std::vector<uint64_t>& blocks, size_t b) {
    return (blocks[b >> 6] >> (b & 63)) & 1;
}

const std::atomic<bool> kNoStop{false};

// The names of a vector, each counted unless it is one of `uncounted`.
PairIndex::Names NamesOf(const std::vector<std::string>& names, std::vector<size_t> uncounted) {
    return [&names, uncounted](size_t first, size_t last, const PairIndex::Visit& visit) {
        for (size_t k = first; k < last; ++k)
            visit(k, names[k], std::find(uncounted.begin(), uncounted.end(), k) == uncounted.end());
    };
}

// Every block holding a name with the term (ASCII letters in either case) is let through, and
// a term that no block holds, or whose pairs lie only in different blocks, rules them out.
TEST(PairIndex, LetsThroughEveryBlockWithTheTermAndFewOthers) {
    std::mt19937 random(20261218);
    // Letters, a rare one, bytes of UTF-8 characters and of CP932 double-byte characters.
    const std::string alphabet = "abcAB.\xE3\x81\x82\x83\x8Aq";
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1), length(0, 12);
    std::uniform_int_distribution<int> rare(0, 19999);
    std::vector<std::string> names;
    // Not a whole number of blocks, nor of words of blocks.
    for (size_t k = 0; k < PairIndex::kBlockEntries * 70 + 333; ++k) {
        std::string name;
        for (size_t n = length(random); n > 0; --n) name += alphabet[letter(random)];
        if (rare(random) == 0) name += "Xz";
        names.push_back(name);
    }
    // "xz" across two names only: "X" ends one, "z" starts the next.
    names[5] = "aX";
    names[6] = "zb";
    auto index = PairIndex::Build(names.size(), NamesOf(names, {}), kNoStop);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Count(), names.size());
    EXPECT_EQ(index->FirstUncounted(), names.size());
    EXPECT_LT(index->MemoryBytes(), size_t{1} << 20);

    std::vector<uint64_t> blocks;
    for (const char* term : {"a", "A", "ab", "Ba", "xz", "XZ", "x", "z", "zx", "q", "qq", "\xE3",
                             "\xE3\x81", "\x81\x82", "abcab", "cc.", "", "-", "a-"}) {
        index->MayHold(term, blocks);
        ASSERT_EQ(blocks.size(), (index->BlockCount() + 63) / 64) << term;
        const std::string want = Folded(term);
        size_t holding = 0, letThrough = 0;
        for (size_t b = 0; b < index->BlockCount(); ++b) {
            bool holds = false;
            for (size_t k = b * PairIndex::kBlockEntries;
                 k < std::min(names.size(), (b + 1) * PairIndex::kBlockEntries); ++k)
                holds = holds || Folded(names[k]).find(want) != std::string::npos;
            holding += holds;
            letThrough += BlockSet(blocks, b);
            if (holds) {
                EXPECT_TRUE(BlockSet(blocks, b)) << term << " block " << b;
            }
        }
        for (size_t b = index->BlockCount(); b < blocks.size() * 64; ++b)
            EXPECT_FALSE(BlockSet(blocks, b)) << term << " past the last block";
        // Pairs of one or two bytes decide it alone: what is let through holds the term.
        if (want.size() <= 2) {
            EXPECT_EQ(letThrough, holding) << term;
        }
        if (want == "xz") {
            EXPECT_LT(letThrough, index->BlockCount() / 2) << "rare";
        }
        if (want == "zx" || want == "-" || want == "a-") {
            EXPECT_EQ(letThrough, 0u) << term;
        }
    }
}

TEST(PairIndex, FirstUncountedEntry) {
    std::vector<std::string> names(5000, "name");
    auto index = PairIndex::Build(names.size(), NamesOf(names, {2100, 4000}), kNoStop);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->FirstUncounted(), 2100u);
}

TEST(PairIndex, AStopGivesNothingAndCanBeMadeLater) {
    SearchList list;
    list.AppendDriveRoot("C:");
    for (int k = 0; k < 3000; ++k) list.AppendFile(0, "file" + std::to_string(k), EntryInfo{});
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(list.MakeFilePairs(stop));
    EXPECT_EQ(list.FilePairs(), nullptr);
    EXPECT_TRUE(list.FilePairsWanted());
    EXPECT_TRUE(list.MakeFilePairs(kNoStop));
    ASSERT_NE(list.FilePairs(), nullptr);
    EXPECT_FALSE(list.FilePairsWanted());
    EXPECT_EQ(list.FilePairs()->Count(), 3000u);
    EXPECT_GT(list.MemoryBytes(), list.FilePairs()->MemoryBytes());
}

// The index stands for the names and folders it was made from: any change of them drops it.
TEST(PairIndex, ChangesOfTheListDropIt) {
    SearchList list;
    list.AppendDriveRoot("C:");
    for (int k = 0; k < 100; ++k) list.AppendFile(0, "f" + std::to_string(k), EntryInfo{});
    EXPECT_TRUE(list.MakeFilePairs(kNoStop));
    EXPECT_NE(list.FilePairs(), nullptr);
    const SearchList copy = list;
    EXPECT_EQ(copy.FilePairs(), nullptr) << "a copy starts without";
    EXPECT_TRUE(copy.FilePairsWanted());
    EXPECT_NE(list.FilePairs(), nullptr);

    EXPECT_TRUE(list.MakeFilePairs(kNoStop));
    list.AppendFile(0, "more", EntryInfo{});
    EXPECT_EQ(list.FilePairs(), nullptr);
    EXPECT_TRUE(list.FilePairsWanted());

    EXPECT_TRUE(list.MakeFilePairs(kNoStop));
    list.AppendFolder("C:\\new", EntryInfo{});
    EXPECT_EQ(list.FilePairs(), nullptr);

    EXPECT_TRUE(list.MakeFilePairs(kNoStop));
    list.EraseFiles({3});
    EXPECT_EQ(list.FilePairs(), nullptr);

    EXPECT_TRUE(list.MakeFilePairs(kNoStop));
    list.LoadEntries("C:\r\n", "\r\n", "0=a\r\n", "\r\n");
    EXPECT_EQ(list.FilePairs(), nullptr);

    EXPECT_TRUE(list.MakeFilePairs(kNoStop));
    SearchList other;
    other.AppendDriveRoot("C:");
    list.ReplaceEntriesBy(other);
    EXPECT_EQ(list.FilePairs(), nullptr);
}

}  // namespace
}  // namespace kestrel
