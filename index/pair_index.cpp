/*
 * Builds and queries a coarse filter that tells which blocks of 1024 names may hold a term. Build
 * lets tasks scan their names in parallel, into storage no other task writes, then gives each pair
 * of bytes met a slot and lays the tasks' words out as one block bitmap per slot. MayHold ands the
 * bitmaps of a term's pairs, and PairIndexSlot::Make publishes the finished index to reading
 * threads through atomics. Build and lookup have to fold bytes the same way, or the filter would
 * rule out blocks that do hold the term.
 */
#include "index/pair_index.h"

#include <algorithm>

#include "platform/parallel.h"

namespace kestrel {

namespace {

// A task covers 64 blocks: one word of every bitmap, which no other task writes.
constexpr size_t kTaskEntries = PairIndex::kBlockEntries * 64;
constexpr size_t kKeySpace = size_t{1} << 16;
// The index is given up when its bitmaps would take more than this per entry (beyond a floor
// that small lists never reach): names of many scripts at once.
constexpr size_t kMostBytesPerEntry = 2;
constexpr size_t kLeastBudget = size_t{1} << 20;

inline uint32_t Fold(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32u : c;
}

}  // namespace

std::unique_ptr<PairIndex> PairIndex::Build(size_t count, const Names& names,
                                            const std::atomic<bool>& stop) {
    std::unique_ptr<PairIndex> index(new PairIndex);
    index->count_ = count;
    const size_t blocks = index->BlockCount();
    const size_t tasks = (count + kTaskEntries - 1) / kTaskEntries;
    index->words_ = tasks;
    // Four words a block make 256 bits, one for each byte value.
    index->singles_.assign(blocks * 4, 0);

    // Per task, the pairs its names hold (ascending) and the task's word of each one's bitmap.
    struct Found {
        std::vector<uint16_t> keys;
        std::vector<uint64_t> words;
    };
    std::vector<Found> found(tasks);
    std::vector<size_t> uncounted(tasks, count);
    std::atomic<bool> stopped{false};
    ParallelFor(tasks, [&](size_t t) {
        if (stop.load(std::memory_order_relaxed)) {
            stopped = true;
            return;
        }
        // Zero between tasks: only the keys a task met are set, and it clears them.
        thread_local std::vector<uint64_t> table;
        table.resize(kKeySpace);
        std::vector<uint16_t> met;
        const size_t first = t * kTaskEntries;
        const size_t last = std::min(count, first + kTaskEntries);
        names(first, last, [&](size_t k, std::string_view text, bool counted) {
            // The value count stands for "none found", so only the first uncounted entry of the
            // task is recorded.
            if (uncounted[t] == count && !counted) uncounted[t] = k;
            const size_t block = k >> kBlockShift;
            const uint64_t bit = uint64_t{1} << (block & 63);
            uint64_t* singles = &index->singles_[block * 4];
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            if (text.empty()) return;
            uint32_t previous = Fold(bytes[0]);
            singles[previous >> 6] |= uint64_t{1} << (previous & 63);
            for (size_t i = 1; i < text.size(); ++i) {
                const uint32_t c = Fold(bytes[i]);
                singles[c >> 6] |= uint64_t{1} << (c & 63);
                const uint32_t key = previous << 8 | c;
                uint64_t& word = table[key];
                // A zero word means this task has not met the key yet, which holds only because
                // the table is cleared after each task on this thread.
                if (word == 0) met.push_back(static_cast<uint16_t>(key));
                word |= bit;
                previous = c;
            }
        });
        std::sort(met.begin(), met.end());
        Found& out = found[t];
        out.words.reserve(met.size());
        for (uint16_t key : met) {
            out.words.push_back(table[key]);
            table[key] = 0;
        }
        out.keys = std::move(met);
    });
    if (stopped || stop.load()) return nullptr;

    index->firstUncounted_ = count;
    // Tasks follow entry order, so the first task that found an uncounted entry holds the lowest
    // one.
    for (size_t t = 0; t < tasks && index->firstUncounted_ == count; ++t)
        index->firstUncounted_ = uncounted[t];
    index->pairSlot_.assign(kKeySpace, 0);
    uint32_t slots = 0;
    for (const Found& task : found)
        for (uint16_t key : task.keys)
            if (index->pairSlot_[key] == 0) index->pairSlot_[key] = ++slots;
    // For 10,000,000 names a slot takes 153 words, or 1224 bytes, so the limit of 20,000,000 bytes
    // is passed at 16,340 different pairs. Up to 65,536 names one word per slot is enough, and
    // even all 65,536 pairs take 512 KiB, below the floor.
    if (size_t{slots} * index->words_ * 8 > std::max(count * kMostBytesPerEntry, kLeastBudget))
        return nullptr;
    index->pairs_.assign(size_t{slots} * index->words_, 0);
    for (size_t t = 0; t < tasks; ++t) {
        const Found& task = found[t];
        for (size_t i = 0; i < task.keys.size(); ++i)
            index->pairs_[(index->pairSlot_[task.keys[i]] - 1) * index->words_ + t] = task.words[i];
    }
    return index;
}

void PairIndex::MayHold(std::string_view term, std::vector<uint64_t>& blocks) const {
    const size_t blockCount = BlockCount();
    const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
    blocks.assign(words_, 0);
    if (term.size() == 1) {
        const uint32_t c = Fold(bytes[0]);
        for (size_t b = 0; b < blockCount; ++b)
            blocks[b >> 6] |= ((singles_[b * 4 + (c >> 6)] >> (c & 63)) & 1) << (b & 63);
        return;
    }
    for (size_t w = 0; w < words_; ++w) blocks[w] = ~uint64_t{0};
    // Bits past the last block stay clear: with 100 blocks the second word keeps its low 36 bits.
    if (blockCount % 64 != 0) blocks[words_ - 1] = (uint64_t{1} << (blockCount % 64)) - 1;
    // The term "abc" asks for "ab" and "bc". A block may hold them in different names, so a set
    // bit is only a maybe.
    for (size_t i = 0; i + 1 < term.size(); ++i) {
        const uint32_t slot = pairSlot_[Fold(bytes[i]) << 8 | Fold(bytes[i + 1])];
        if (slot == 0) {
            std::fill(blocks.begin(), blocks.end(), 0);
            return;
        }
        const uint64_t* row = &pairs_[(slot - 1) * words_];
        for (size_t w = 0; w < words_; ++w) blocks[w] &= row[w];
    }
}

size_t PairIndex::MemoryBytes() const {
    return singles_.capacity() * 8 + pairSlot_.capacity() * 4 + pairs_.capacity() * 8;
}

bool PairIndexSlot::Make(size_t count, const PairIndex::Names& names,
                         const std::atomic<bool>& stop) {
    if (!Wanted()) return true;
    std::unique_ptr<PairIndex> index = PairIndex::Build(count, names, stop);
    if (!index && stop.load()) return false;
    owned_ = std::move(index);
    // ready_ is stored before given_, so a thread that sees Wanted() turn false also finds the
    // index, or nullptr when it was given up.
    ready_.store(owned_.get(), std::memory_order_release);
    given_.store(true, std::memory_order_release);
    return true;
}

}  // namespace kestrel
