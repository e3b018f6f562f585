// A trigram index of names, kept in the list image: for every three bytes that follow each other
// in a name (ASCII letters lower-cased, every other byte as it is), the entries whose name holds
// them, ascending. It is a filter, never the answer: a name that holds a term of three bytes or
// more holds each of the term's trigrams, so the entries of the term's rarest trigrams include
// every hit, and each of them is then tested as the plain scan tests it.
//
// Built when the image is written; read in place from the mapping, untrusted: every offset is
// held inside its section and every entry number below the count it was made for, so a damaged
// index can only name wrong entries, which the test of each entry then drops. Read-only once
// made; any number of threads may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The index as written: keys ascending, the entries of keys[i] at
// postings[starts[i], starts[i + 1]) as LEB128 gaps (the first from 0).
struct GramIndexData {
    std::vector<uint32_t> keys;
    std::vector<uint64_t> starts;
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
    // at `base`, so that a look-up reads them with pread instead of touching their pages.
    GramIndex(const uint32_t* keys, size_t keyCount, const uint64_t* starts,
              const uint8_t* postings, size_t postingBytes, uint64_t entryCount, int file,
              const char* base, size_t imageBytes)
        : keys_(keys),
          keyCount_(keyCount),
          starts_(starts),
          postings_(postings),
          postingBytes_(postingBytes),
          entryCount_(entryCount),
          file_(file),
          base_(base),
          imageBytes_(imageBytes) {}
    bool Empty() const { return keys_ == nullptr; }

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
    void Decode(Reader& read, List list, std::vector<uint32_t>& entries) const;

    const uint32_t* keys_ = nullptr;
    size_t keyCount_ = 0;
    const uint64_t* starts_ = nullptr;
    const uint8_t* postings_ = nullptr;
    size_t postingBytes_ = 0;
    uint64_t entryCount_ = 0;
    int file_ = -1;
    const char* base_ = nullptr;
    size_t imageBytes_ = 0;
};

}  // namespace kestrel
