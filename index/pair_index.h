// The index of the names for terms the trigram index cannot narrow (one and two bytes, and any
// term of a list that has no trigram index): the names are cut into blocks of kBlockEntries
// entries, and for every byte and every two bytes in a row (ASCII letters lower-cased, every other
// byte as it is) the index says which blocks hold them. A filter, never the answer: a block it
// rules out holds no name with the term, the blocks it lets through are scanned as any other.
//
// Made in memory from the names (never stored), on several threads, in a few tens of
// milliseconds for ten million names; about a tenth of a byte per entry for each pair of bytes
// the names hold. Read-only once made; any number of threads may read it.
//
// PairIndexSlot holds the index of a list: made on one thread while others search the list,
// which only use it once it is there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrel {

class PairIndex {
  public:
    static constexpr int kBlockShift = 10;
    static constexpr size_t kBlockEntries = size_t{1} << kBlockShift;

    // Each entry's name, and whether it counts for FirstUncounted (for a list: whether its
    // folder number names a folder).
    using Visit = std::function<void(size_t entry, std::string_view name, bool counted)>;
    // Calls visit for every entry of [first, last), in order.
    using Names = std::function<void(size_t first, size_t last, const Visit& visit)>;

    // The index of names 0 .. count - 1, given by names() on several threads at once; nullptr
    // when stop was seen set, or when the names hold so many different pairs of bytes that the
    // index would not be small.
    static std::unique_ptr<PairIndex> Build(size_t count, const Names& names,
                                            const std::atomic<bool>& stop);

    size_t Count() const { return count_; }
    // The first entry that counted() did not count; Count() when there is none.
    size_t FirstUncounted() const { return firstUncounted_; }
    size_t BlockCount() const { return (count_ + kBlockEntries - 1) >> kBlockShift; }
    // Sets blocks to one bit per block (bit b of word b / 64), set where a name of the block may
    // hold the term (the stored bytes; ASCII letters of either case hold either). An empty term
    // lets every block through.
    void MayHold(std::string_view term, std::vector<uint64_t>& blocks) const;
    size_t MemoryBytes() const;

  private:
    PairIndex() = default;

    size_t count_ = 0;
    size_t firstUncounted_ = 0;
    size_t words_ = 0;                // words of a block bitmap
    std::vector<uint64_t> singles_;   // bytes: block b holds byte c where bit c of word 4b + c/64
    std::vector<uint32_t> pairSlot_;  // pair key (two bytes) -> slot + 1, 0: in no name
    std::vector<uint64_t> pairs_;     // the block bitmap of slot s at words_ * s
};

class PairIndexSlot {
  public:
    PairIndexSlot() = default;
    // A list that is copied, moves or is replaced starts without an index: it is made for the names
    // it was made from.
    PairIndexSlot(const PairIndexSlot&) noexcept {}
    PairIndexSlot& operator=(const PairIndexSlot&) noexcept {
        Reset();
        return *this;
    }

    // The index, once made; nullptr before (and when it was given up).
    const PairIndex* Get() const { return ready_.load(std::memory_order_acquire); }
    // Whether it is neither made nor given up.
    bool Wanted() const { return !given_.load(std::memory_order_acquire); }
    // Makes it (see PairIndex::Build). False when stopped: it may be made later. Only one thread
    // makes it, while no thread changes the list.
    bool Make(size_t count, const PairIndex::Names& names, const std::atomic<bool>& stop);
    // The names changed: no thread may read or make it meanwhile.
    void Reset() {
        if (!given_.load(std::memory_order_relaxed)) return;  // nothing made (appends come here)
        ready_.store(nullptr);
        given_.store(false);
        owned_.reset();
    }
    size_t MemoryBytes() const {
        const PairIndex* index = Get();
        return index ? index->MemoryBytes() : 0;
    }

  private:
    std::unique_ptr<PairIndex> owned_;
    std::atomic<const PairIndex*> ready_{nullptr};
    std::atomic<bool> given_{false};  // made, or given up for good
};

}  // namespace kestrel
