#include "index/gram_index.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "platform/parallel.h"

namespace kestrel {

namespace {

constexpr size_t kKeySpace = size_t{1} << 24;
// Fewer names than this are not worth a thread of their own.
constexpr size_t kLeastStretch = size_t{1} << 16;

void AppendNumber(std::string& out, uint64_t number) {
    while (number >= 0x80) {
        out += static_cast<char>(number | 0x80);
        number >>= 7;
    }
    out += static_cast<char>(number);
}

// A LEB128 number of at most 64 bits from bytes[at, size); false when it runs past the end or
// is longer.
bool ReadNumber(const uint8_t* bytes, size_t size, size_t& at, uint64_t& number) {
    number = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= size) return false;
        const uint8_t byte = bytes[at++];
        number |= uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// A list of n ascending groups below `universe` as Elias-Fano codes: each group's low bits as
// they are, packed, and its high part in unary (bit high + i set for the i-th). About
// 2 + log2(universe / n) bits a group, which for lists of every length but the shortest is
// below the whole bytes of gaps.
int LowBits(uint64_t universe, uint64_t n) {
    if (n == 0 || universe <= n) return 0;
    return std::min(32, 63 - __builtin_clzll(universe / n));
}

void AppendEliasFano(std::string& out, const std::vector<uint32_t>& groups, uint64_t universe) {
    const uint64_t n = groups.size();
    AppendNumber(out, n);
    if (n == 0) return;
    const int low = LowBits(universe, n);
    const size_t lowBytes = static_cast<size_t>((n * low + 7) / 8);
    const uint64_t lastBit = (uint64_t{groups.back()} >> low) + n - 1;
    const size_t at = out.size();
    out.resize(at + lowBytes + static_cast<size_t>(lastBit / 8 + 1), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(out.data() + at);
    const uint64_t mask = (uint64_t{1} << low) - 1;
    for (uint64_t i = 0; i < n; ++i) {
        // At most 32 bits shifted by at most 7: five bytes.
        const uint64_t lowPart = (groups[i] & mask) << (i * low % 8);
        for (size_t k = 0; k < 5 && (lowPart >> (8 * k)) != 0; ++k)
            bytes[i * low / 8 + k] |= static_cast<uint8_t>(lowPart >> (8 * k));
        const uint64_t bit = (uint64_t{groups[i]} >> low) + i;
        bytes[lowBytes + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
}

// The postings of one stretch of names: per key met, its first group, its last, and the gaps
// after the first (the first's gap depends on the stretches before, known only at the merge).
// While names are added, a table of every possible key finds a key's postings; only the pages
// of keys met are ever touched, and the table goes once the stretch is done.
class Stretch {
  public:
    struct Postings {
        uint32_t key = 0;
        uint32_t first = 0;
        uint32_t last = 0;
        std::string gaps;
    };

    // False when there is no memory for the table.
    bool Build(size_t first, size_t last, const std::function<std::string_view(size_t)>& name) {
        void* table = mmap(nullptr, kKeySpace * sizeof(uint32_t), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (table == MAP_FAILED) return false;
        auto* slotOfKey = static_cast<uint32_t*>(table);
        for (size_t i = first; i < last; ++i)
            Add(slotOfKey, static_cast<uint32_t>(i >> kGramGroupShift), name(i));
        munmap(table, kKeySpace * sizeof(uint32_t));
        std::sort(postings_.begin(), postings_.end(),
                  [](const Postings& a, const Postings& b) { return a.key < b.key; });
        return true;
    }
    // By key, ascending.
    const std::vector<Postings>& All() const { return postings_; }

  private:
    void Add(uint32_t* slotOfKey, uint32_t group, std::string_view name) {
        for (size_t at = 0; at + 3 <= name.size(); ++at) {
            const uint32_t key = GramKey(name.data() + at);
            uint32_t& slot = slotOfKey[key];
            if (slot == 0) {
                postings_.push_back(Postings{key, group, group, {}});
                slot = static_cast<uint32_t>(postings_.size());
                continue;
            }
            Postings& postings = postings_[slot - 1];
            if (postings.last == group) continue;  // the key again in the same group
            AppendNumber(postings.gaps, group - postings.last);
            postings.last = group;
        }
    }

    std::vector<Postings> postings_;
};

}  // namespace

GramIndexData BuildGramIndex(size_t count, const std::function<std::string_view(size_t)>& name) {
    const size_t groups = (count + kGramGroup - 1) / kGramGroup;
    const size_t stretchCount =
        std::clamp<size_t>(count / kLeastStretch, 1, std::max(1u, WorkerCount()));
    std::vector<Stretch> stretches(stretchCount);
    std::atomic<bool> built{true};
    // Stretches end on group borders, so that each group's postings come from one of them.
    ParallelFor(stretchCount, [&](size_t s) {
        const size_t first = std::min(count, groups * s / stretchCount * kGramGroup);
        const size_t last = std::min(count, groups * (s + 1) / stretchCount * kGramGroup);
        if (!stretches[s].Build(first, last, name)) built = false;
    });
    GramIndexData data;
    if (!built) return data;  // no memory: the image goes without an index
    std::vector<uint32_t> keys;
    for (const Stretch& stretch : stretches)
        for (const auto& postings : stretch.All()) keys.push_back(postings.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    // Each key's groups in order: the stretches' one after the other.
    std::vector<size_t> cursor(stretchCount, 0);
    std::vector<uint32_t> members;  // one key's groups
    uint32_t previousKey = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint32_t key = keys[i];
        if (i % kGramBlockKeys == 0) {
            data.top.push_back(GramTopEntry{
                key, static_cast<uint32_t>(std::min<size_t>(kGramBlockKeys, keys.size() - i)),
                data.directory.size(), data.postings.size()});
            previousKey = key;
        }
        const size_t begin = data.postings.size();
        members.clear();
        for (size_t s = 0; s < stretchCount; ++s) {
            const auto& all = stretches[s].All();
            if (cursor[s] == all.size() || all[cursor[s]].key != key) continue;
            const Stretch::Postings& postings = all[cursor[s]++];
            members.push_back(postings.first);
            const auto* gaps = reinterpret_cast<const uint8_t*>(postings.gaps.data());
            for (size_t at = 0; at < postings.gaps.size();) {
                uint64_t gap = 0;
                ReadNumber(gaps, postings.gaps.size(), at, gap);
                members.push_back(members.back() + static_cast<uint32_t>(gap));
            }
        }
        AppendEliasFano(data.postings, members, groups);
        AppendNumber(data.directory, key - previousKey);
        AppendNumber(data.directory, data.postings.size() - begin);
        previousKey = key;
    }
    return data;
}

bool GramIndex::Holds(const GramIndexData& data) const {
    return topCount_ == data.top.size() && directoryBytes_ == data.directory.size() &&
           postingBytes_ == data.postings.size() &&
           std::memcmp(data.top.data(), top_, topCount_ * sizeof(GramTopEntry)) == 0 &&
           std::equal(data.directory.begin(), data.directory.end(),
                      reinterpret_cast<const char*>(directory_)) &&
           std::equal(data.postings.begin(), data.postings.end(),
                      reinterpret_cast<const char*>(postings_));
}

// Reads the index's sections through the image file, each piece with one pread of just its
// bytes: on a virtual machine the first touch of a mapped page costs tens of microseconds, a
// pread a few, and a cold file is read no further than asked. Falls back to reading in place.
class GramIndex::Reader {
  public:
    Reader(const GramIndex& index, bool throughFile) : index_(index), file_(throughFile) {}

    const GramTopEntry* Top() {
        if (!topRead_) {
            topRead_ = true;
            top_ = index_.top_;
            const size_t bytes = index_.topCount_ * sizeof(GramTopEntry);
            topBuffer_.resize(index_.topCount_);
            if (bytes > 0 && Copy(index_.top_, topBuffer_.data(), bytes)) top_ = topBuffer_.data();
        }
        return top_;
    }
    // The bytes [begin, end) of a section (held inside it by the caller) into `buffer`.
    const uint8_t* Bytes(const uint8_t* section, size_t begin, size_t end,
                         std::vector<uint8_t>& buffer) {
        const uint8_t* at = section + begin;
        buffer.resize(end - begin);
        if (end == begin || !Copy(at, buffer.data(), end - begin)) return at;
        return buffer.data();
    }
    std::vector<uint8_t> directory, postings;

  private:
    bool Copy(const void* mapped, void* out, size_t bytes) {
        const char* base = index_.base_;
        const auto* at = static_cast<const char*>(mapped);
        if (!file_ || index_.file_ < 0 || !base || at < base ||
            static_cast<size_t>(at - base) + bytes > index_.imageBytes_)
            return false;
        const auto offset = static_cast<off_t>(at - base);
        return pread(index_.file_, out, bytes, offset) == static_cast<ssize_t>(bytes);
    }

    const GramIndex& index_;
    const bool file_;
    bool topRead_ = false;
    const GramTopEntry* top_ = nullptr;
    std::vector<GramTopEntry> topBuffer_;
};

bool GramIndex::Find(Reader& read, uint32_t key, List& list) const {
    const GramTopEntry* top = read.Top();
    size_t low = 0, high = topCount_;  // the first block whose first key is above `key`
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (top[middle].firstKey <= key)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return false;
    const GramTopEntry block = top[low - 1];
    // A block's keys take at most two numbers of ten bytes each: a damaged top table never
    // makes a long read.
    const uint64_t begin = std::min<uint64_t>(block.directoryBegin, directoryBytes_);
    const uint64_t next = low < topCount_ ? top[low].directoryBegin : directoryBytes_;
    const uint64_t end = std::clamp<uint64_t>(
        next, begin, std::min<uint64_t>(directoryBytes_, begin + kGramBlockKeys * 20));
    const uint8_t* bytes = read.Bytes(directory_, begin, end, read.directory);
    const size_t size = end - begin;
    uint64_t current = block.firstKey;
    uint64_t posting = std::min<uint64_t>(block.postingBegin, postingBytes_);
    size_t at = 0;
    for (uint32_t i = 0; i < std::min(block.keyCount, kGramBlockKeys); ++i) {
        uint64_t gap = 0, length = 0;
        if (!ReadNumber(bytes, size, at, gap) || !ReadNumber(bytes, size, at, length)) return false;
        if (gap > key - std::min<uint64_t>(current, key)) return false;  // past `key`
        current += gap;
        length = std::min<uint64_t>(length, postingBytes_ - posting);
        if (current == key) {
            list.begin = posting;
            list.end = posting + length;
            return true;
        }
        posting += length;
    }
    return false;
}

// Groups come out strictly ascending and below the count the index was made for, whatever the
// bytes say: a damaged list ends where it stops making sense.
void GramIndex::Decode(Reader& read, List list, std::vector<uint32_t>& groups) const {
    groups.clear();
    const uint8_t* bytes = read.Bytes(postings_, list.begin, list.end, read.postings);
    const size_t size = list.end - list.begin;
    const uint64_t groupCount = (entryCount_ + kGramGroup - 1) / kGramGroup;
    size_t at = 0;
    uint64_t n = 0;
    if (!ReadNumber(bytes, size, at, n) || n > groupCount) return;
    const int low = LowBits(groupCount, n);
    const uint64_t lowMask = (uint64_t{1} << low) - 1;
    const uint64_t lowBytes = (n * low + 7) / 8;
    if (lowBytes > size - at) return;
    const uint8_t* lows = bytes + at;
    const uint8_t* high = lows + lowBytes;
    const uint64_t highBytes = size - at - lowBytes;
    // Eight bytes from `from`, zeros past `end`.
    auto word = [](const uint8_t* base, uint64_t from, uint64_t end) {
        uint64_t value = 0;
        if (from + 8 <= end) {
            std::memcpy(&value, base + from, 8);
        } else {
            for (uint64_t k = 0; from + k < end; ++k) value |= uint64_t{base[from + k]} << (8 * k);
        }
        return value;
    };
    groups.reserve(static_cast<size_t>(n));
    uint64_t chunk = 0;  // the first bit of `bits`, a multiple of 64
    uint64_t bits = word(high, 0, highBytes);
    for (uint64_t i = 0; i < n; ++i) {
        while (bits == 0) {
            chunk += 64;
            if (chunk / 8 >= highBytes) return;
            bits = word(high, chunk / 8, highBytes);
        }
        const uint64_t bit = chunk + static_cast<uint64_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        if (bit < i) return;
        const uint64_t lowPart = word(lows, i * low / 8, lowBytes) >> (i * low % 8) & lowMask;
        const uint64_t group = (bit - i) << low | lowPart;
        if (group >= groupCount || (!groups.empty() && group <= groups.back())) return;
        groups.push_back(static_cast<uint32_t>(group));
    }
}

bool GramIndex::Candidates(std::string_view term, std::vector<uint32_t>& entries,
                           bool throughFile) const {
    entries.clear();
    if (term.size() < 3) return false;
    std::vector<uint32_t> keys;
    for (size_t at = 0; at + 3 <= term.size(); ++at) keys.push_back(GramKey(term.data() + at));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    Reader read(*this, throughFile);
    std::vector<List> lists;
    for (uint32_t key : keys) {
        List list;
        if (!Find(read, key, list)) return true;  // a trigram no name holds: no entry can match
        lists.push_back(list);
    }
    std::sort(lists.begin(), lists.end(),
              [](const List& a, const List& b) { return a.end - a.begin < b.end - b.begin; });
    std::vector<uint32_t> groups;
    Decode(read, lists[0], groups);
    // Further lists narrow the candidates while reading one costs less than testing the entries
    // it would drop (each test reads a few pages of the list), and until one drops hardly any:
    // the groups left then mostly hold the term, and the longer lists would drop fewer still.
    std::vector<uint32_t> next, kept;
    for (size_t l = 1; l < lists.size() && !groups.empty(); ++l) {
        if (lists[l].end - lists[l].begin > 64 * groups.size() + 4096) break;
        Decode(read, lists[l], next);
        kept.clear();
        std::set_intersection(groups.begin(), groups.end(), next.begin(), next.end(),
                              std::back_inserter(kept));
        const bool hardlyAny = kept.size() > groups.size() - groups.size() / 8;
        groups.swap(kept);
        if (hardlyAny) break;
    }
    entries.reserve(groups.size() * kGramGroup);
    for (uint32_t group : groups) {
        const uint64_t first = uint64_t{group} << kGramGroupShift;
        const uint64_t last = std::min<uint64_t>(first + kGramGroup, entryCount_);
        for (uint64_t entry = first; entry < last; ++entry)
            entries.push_back(static_cast<uint32_t>(entry));
    }
    return true;
}

}  // namespace kestrel
