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

void AppendGap(std::string& out, uint32_t gap) {
    while (gap >= 0x80) {
        out += static_cast<char>(gap | 0x80);
        gap >>= 7;
    }
    out += static_cast<char>(gap);
}

// The postings of one stretch of names: per key met, its first entry, its last, and the gaps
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
        for (size_t i = first; i < last; ++i) Add(slotOfKey, static_cast<uint32_t>(i), name(i));
        munmap(table, kKeySpace * sizeof(uint32_t));
        std::sort(postings_.begin(), postings_.end(),
                  [](const Postings& a, const Postings& b) { return a.key < b.key; });
        return true;
    }
    // By key, ascending.
    const std::vector<Postings>& All() const { return postings_; }

  private:
    void Add(uint32_t* slotOfKey, uint32_t entry, std::string_view name) {
        for (size_t at = 0; at + 3 <= name.size(); ++at) {
            const uint32_t key = GramKey(name.data() + at);
            uint32_t& slot = slotOfKey[key];
            if (slot == 0) {
                postings_.push_back(Postings{key, entry, entry, {}});
                slot = static_cast<uint32_t>(postings_.size());
                continue;
            }
            Postings& postings = postings_[slot - 1];
            if (postings.last == entry) continue;  // the key again in the same name
            AppendGap(postings.gaps, entry - postings.last);
            postings.last = entry;
        }
    }

    std::vector<Postings> postings_;
};

}  // namespace

GramIndexData BuildGramIndex(size_t count, const std::function<std::string_view(size_t)>& name) {
    const size_t stretchCount =
        std::clamp<size_t>(count / kLeastStretch, 1, std::max(1u, WorkerCount()));
    std::vector<Stretch> stretches(stretchCount);
    std::atomic<bool> built{true};
    ParallelFor(stretchCount, [&](size_t s) {
        if (!stretches[s].Build(count * s / stretchCount, count * (s + 1) / stretchCount, name))
            built = false;
    });
    GramIndexData data;
    if (!built) return data;  // no memory: the image goes without an index
    for (const Stretch& stretch : stretches)
        for (const auto& postings : stretch.All()) data.keys.push_back(postings.key);
    std::sort(data.keys.begin(), data.keys.end());
    data.keys.erase(std::unique(data.keys.begin(), data.keys.end()), data.keys.end());

    // Each key's postings in entry order: the stretches' gaps one after the other, each
    // stretch's first entry as the gap from the last entry before it.
    std::vector<size_t> cursor(stretchCount, 0);
    data.starts.reserve(data.keys.size() + 1);
    for (uint32_t key : data.keys) {
        data.starts.push_back(data.postings.size());
        uint32_t last = 0;
        for (size_t s = 0; s < stretchCount; ++s) {
            const auto& all = stretches[s].All();
            if (cursor[s] == all.size() || all[cursor[s]].key != key) continue;
            const Stretch::Postings& postings = all[cursor[s]++];
            AppendGap(data.postings, postings.first - last);
            data.postings += postings.gaps;
            last = postings.last;
        }
    }
    data.starts.push_back(data.postings.size());
    return data;
}

bool GramIndex::Holds(const GramIndexData& data) const {
    return keyCount_ == data.keys.size() && data.starts.size() == keyCount_ + 1 &&
           postingBytes_ == data.postings.size() &&
           std::equal(data.keys.begin(), data.keys.end(), keys_) &&
           std::equal(data.starts.begin(), data.starts.end(), starts_) &&
           std::equal(data.postings.begin(), data.postings.end(),
                      reinterpret_cast<const char*>(postings_));
}

// Reads the index's sections through the image file: a look-up touches a handful of places in
// each, and on a virtual machine the first touch of a mapped page costs tens of microseconds,
// a pread a few. Falls back to reading in place.
class GramIndex::Reader {
  public:
    Reader(const GramIndex& index, bool throughFile) : index_(index), file_(throughFile) {}

    template <typename T>
    T Get(const T* at) {
        T value;
        if (!Copy(at, &value, sizeof(T), /*windowed=*/true)) value = *at;
        return value;
    }
    // The bytes [begin, end) of the postings.
    const uint8_t* Postings(size_t begin, size_t end) {
        const uint8_t* at = index_.postings_ + begin;
        buffer_.resize(end - begin);
        if (end == begin || !Copy(at, buffer_.data(), end - begin, /*windowed=*/false)) return at;
        return buffer_.data();
    }

  private:
    bool Copy(const void* mapped, void* out, size_t bytes, bool windowed) {
        const char* base = index_.base_;
        const auto* at = static_cast<const char*>(mapped);
        if (!file_ || index_.file_ < 0 || !base || at < base ||
            static_cast<size_t>(at - base) + bytes > index_.imageBytes_)
            return false;
        const uint64_t offset = static_cast<uint64_t>(at - base);
        if (!windowed || bytes > sizeof window_)
            return pread(index_.file_, out, bytes, static_cast<off_t>(offset)) ==
                   static_cast<ssize_t>(bytes);
        if (windowBytes_ == 0 || offset < windowFirst_ ||
            offset + bytes > windowFirst_ + windowBytes_) {
            windowFirst_ = offset / sizeof window_ * sizeof window_;
            const size_t want =
                std::min<uint64_t>(sizeof window_, index_.imageBytes_ - windowFirst_);
            const ssize_t got =
                pread(index_.file_, window_, want, static_cast<off_t>(windowFirst_));
            windowBytes_ = got > 0 ? static_cast<size_t>(got) : 0;
            if (offset + bytes > windowFirst_ + windowBytes_) {
                windowBytes_ = 0;
                return false;
            }
        }
        std::memcpy(out, window_ + (offset - windowFirst_), bytes);
        return true;
    }

    const GramIndex& index_;
    const bool file_;
    uint64_t windowFirst_ = 0;
    size_t windowBytes_ = 0;
    alignas(8) char window_[2048];
    std::vector<uint8_t> buffer_;
};

bool GramIndex::Find(Reader& read, uint32_t key, List& list) const {
    size_t low = 0, high = keyCount_;  // the first key not below `key` lies in [low, high]
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (read.Get(keys_ + middle) < key)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == keyCount_ || read.Get(keys_ + low) != key) return false;
    list.begin = std::min<uint64_t>(read.Get(starts_ + low), postingBytes_);
    list.end = std::max<uint64_t>(list.begin,
                                  std::min<uint64_t>(read.Get(starts_ + low + 1), postingBytes_));
    return true;
}

// Entries come out strictly ascending and below the count the index was made for, whatever the
// bytes say: a damaged list ends where it stops making sense.
void GramIndex::Decode(Reader& read, List list, std::vector<uint32_t>& entries) const {
    entries.clear();
    const uint8_t* bytes = read.Postings(list.begin, list.end);
    const size_t size = list.end - list.begin;
    uint64_t entry = 0;
    bool first = true;
    for (size_t at = 0; at < size;) {
        uint64_t gap = 0;
        int shift = 0;
        uint8_t byte;
        do {
            if (at >= size || shift > 28) return;
            byte = bytes[at++];
            gap |= uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
        } while (byte & 0x80);
        if (!first && gap == 0) return;
        entry += gap;
        first = false;
        if (entry >= entryCount_) return;
        entries.push_back(static_cast<uint32_t>(entry));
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
    Decode(read, lists[0], entries);
    // Further lists narrow the candidates while reading one costs less than testing the entries
    // it would drop (each test reads a few pages of the list).
    std::vector<uint32_t> next, kept;
    for (size_t l = 1; l < lists.size() && !entries.empty(); ++l) {
        if (lists[l].end - lists[l].begin > 64 * entries.size() + 4096) break;
        Decode(read, lists[l], next);
        kept.clear();
        std::set_intersection(entries.begin(), entries.end(), next.begin(), next.end(),
                              std::back_inserter(kept));
        entries.swap(kept);
    }
    return true;
}

}  // namespace kestrel
