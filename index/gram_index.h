// A trigram index of names, kept in the list image: for every three bytes that follow each other
// in a name (ASCII letters lower-cased, every other byte as it is), the groups of kGramGroup
// neighbouring entries in which some name holds them. It is a filter, never the answer: a name
// that holds a term of three bytes or more holds each of the term's trigrams, so the entries of
// the groups of the term's rarest trigrams include every hit, and each of them is then tested as
// the plain scan tests it. Naming groups rather than entries makes the gaps between them short,
// and the lists, as Elias-Fano codes (about 2 + log2(groups / length) bits a group), take less
// than half the bytes of a list of entries as whole-byte gaps.
//
// Laid out so that a look-up reads little: a small top table (one record per kGramBlockKeys
// keys: its first key and where its directory and postings begin) stays resident; a key's
// directory block (keys and list lengths as LEB128) is one short read, and its list one more.
//
// Built when the image is written; read in place from the mapping, untrusted: every offset is
// held inside its section and every entry number below the count it was made for, so a damaged
// index can only name wrong entries, never make a read outside the image. Read-only once made;
// any number of threads may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

constexpr int kGramGroupShift = 3;
constexpr uint32_t kGramGroup = uint32_t{1} << kGramGroupShift;  // entries per posting
constexpr uint32_t kGramBlockKeys = 256;                         // keys per directory block

// One directory block as the top table names it; the block's keys lie at directory bytes
// [directoryBegin, the next block's), their lists one after the other from postingBegin.
struct GramTopEntry {
    uint32_t firstKey;
    uint32_t keyCount;
    uint64_t directoryBegin;
    uint64_t postingBegin;
};
static_assert(sizeof(GramTopEntry) == 24);

// The index as written: the top table, the directory (per key: the gap from the previous key of
// its block, the first from firstKey, and its list's length in bytes) and the lists (each its
// length as LEB128, then its groups as Elias-Fano codes over the index's count of groups).
struct GramIndexData {
    std::vector<GramTopEntry> top;
    std::string directory;
    std::string postings;
};

// Makes the index of names 0 .. count - 1 (name(i) gives each), on several threads.
GramIndexData BuildGramIndex(size_t count, const std::function<std::string_view(size_t)>& name);

// The three bytes at text as an index key.
inline uint32_t GramKey(const char* text) {
    auto fold = [](char c) -> uint32_t {
        auto byte = static_cast<uint8_t>(c);
        return byte >= 'A' && byte <= 'Z' ? byte + 32u : byte;
    };
    return fold(text[0]) << 16 | fold(text[1]) << 8 | fold(text[2]);
}

class GramIndex {
  public:
    GramIndex() = default;
    // The sections as mapped from the image; `file` (open while the index is used) holds them
    // at `base`, so that a look-up can read them with pread instead of touching their pages.
    GramIndex(const GramTopEntry* top, size_t topCount, const uint8_t* directory,
              size_t directoryBytes, const uint8_t* postings, size_t postingBytes,
              uint64_t entryCount, int file, const char* base, size_t imageBytes)
        : top_(top),
          topCount_(topCount),
          directory_(directory),
          directoryBytes_(directoryBytes),
          postings_(postings),
          postingBytes_(postingBytes),
          entryCount_(entryCount),
          file_(file),
          base_(base),
          imageBytes_(imageBytes) {}
    bool Empty() const { return top_ == nullptr; }

    // The entries whose name may hold `term`, ascending; false when the term is shorter than
    // three bytes and the index cannot say. throughFile: read the index with pread from the
    // image file rather than from the mapping (see ReadIndexedEntriesThroughFile).
    bool Candidates(std::string_view term, std::vector<uint32_t>& entries,
                    bool throughFile = false) const;

    // Whether the index holds exactly `data` (tests of damaged images).
    bool Holds(const GramIndexData& data) const;

  private:
    struct List {
        size_t begin = 0, end = 0;  // bytes of postings_
    };
    class Reader;
    bool Find(Reader& read, uint32_t key, List& list) const;
    void Decode(Reader& read, List list, std::vector<uint32_t>& groups) const;

    const GramTopEntry* top_ = nullptr;
    size_t topCount_ = 0;
    const uint8_t* directory_ = nullptr;
    size_t directoryBytes_ = 0;
    const uint8_t* postings_ = nullptr;
    size_t postingBytes_ = 0;
    uint64_t entryCount_ = 0;
    int file_ = -1;
    const char* base_ = nullptr;
    size_t imageBytes_ = 0;
};

}  // namespace kestrel
