#include "view/folder_details.h"

#include <algorithm>
#include <climits>

#include "platform/parallel.h"

namespace kestrel {

namespace {

// The first wave is about a screenful of rows and is done on one thread, so that the rows in
// view are complete within a millisecond; later waves are large enough that the hand-off to the
// main thread (one repaint each) costs nothing beside the examining.
constexpr size_t kFirstWave = 256;
constexpr size_t kWave = 8192;
// Entries a task examines: a wave spreads over every thread of the pool.
constexpr size_t kEntriesPerTask = 512;

// Record to its place in the work, by open addressing: a node-based map allocates once per
// entry, and a hundred thousand rows wait for this table before they are painted.
class SlotTable {
  public:
    explicit SlotTable(size_t count) {
        while ((size_t{1} << bits_) < count * 2) ++bits_;
        keys_.assign(size_t{1} << bits_, nullptr);
        slots_.resize(keys_.size());
    }
    void Insert(const LISTDATA* key, size_t slot) {
        size_t i = Home(key);
        while (keys_[i]) i = (i + 1) & (keys_.size() - 1);
        keys_[i] = key;
        slots_[i] = slot;
    }
    bool Find(const LISTDATA* key, size_t& slot) const {
        for (size_t i = Home(key); keys_[i]; i = (i + 1) & (keys_.size() - 1)) {
            if (keys_[i] != key) continue;
            slot = slots_[i];
            return true;
        }
        return false;
    }

  private:
    size_t Home(const LISTDATA* key) const {
        // Fibonacci hashing: the high bits of the product mix every bit of the address.
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >>
                                   (64 - bits_));
    }
    unsigned bits_ = 4;
    std::vector<const LISTDATA*> keys_;
    std::vector<size_t> slots_;
};

}  // namespace

void OrderDetailWork(const ResultRecords& records, DetailWork& work) {
    SlotTable table(work.records.size());
    for (size_t i = 0; i < work.records.size(); ++i) table.Insert(work.records[i], i);
    std::vector<EntryName> entries;
    std::vector<LISTDATA*> pending;
    std::vector<int> rows;
    entries.reserve(work.records.size());
    pending.reserve(work.records.size());
    rows.reserve(work.records.size());
    for (size_t row = 0; row < records.size(); ++row) {
        size_t slot = 0;
        if (!table.Find(records[row].get(), slot)) continue;
        entries.push_back(std::move(work.entries[slot]));
        pending.push_back(records[row].get());
        rows.push_back(static_cast<int>(row));
    }
    work.entries = std::move(entries);
    work.records = std::move(pending);
    work.rows = std::move(rows);
}

uint64_t SizeInKB(uint64_t bytes) {
    // A file of a few bytes is not shown as empty.
    return bytes != 0 && bytes < 1024 ? 1 : bytes / 1024;
}

void ExamineDetails(const FindHandle& folder, const std::vector<EntryName>& entries, size_t begin,
                    size_t end, EntryDetails* details, const std::atomic<bool>& stop) {
    FindRecord entry;
    // Files written together share their minute: the time text is made once per minute met.
    int64_t lastMinute = INT64_MIN;
    std::string lastDate;
    for (size_t i = begin; i < end && !stop.load(std::memory_order_relaxed); ++i) {
        EntryDetails& out = details[i - begin];
        out.found = ExamineEntry(folder, entries[i], entry);
        if (!out.found) continue;
        out.attributes = entry.attributes;
        out.sizeKB = entry.isDirectory ? 0 : SizeInKB(entry.size);
        const int64_t minute = entry.lastWriteTime / 60;
        if (entry.lastWriteTime < 0 || minute != lastMinute) {
            lastMinute = minute;
            lastDate = FileTimeToText(entry.lastWriteTime);
        }
        out.date = lastDate;
    }
}

void ApplyDetails(LISTDATA& record, const EntryDetails& details) {
    record.DetailsPending = false;
    if (!details.found) {
        record.NotFound = true;
        return;
    }
    record.Attr = details.attributes;
    record.SizeKB = record.Kind == kKindFile ? details.sizeKB : 0;
    record.SetDate(details.date);
}

TDetailSetThread::TDetailSetThread(FindHandlePtr folder, std::vector<EntryName> entries, Step step)
    : folder_(std::move(folder)), entries_(std::move(entries)), step_(std::move(step)) {}

TDetailSetThread::~TDetailSetThread() {
    Terminate();
    if (Started()) WaitFor();
}

void TDetailSetThread::Execute() {
    if (!folder_) return;
    size_t wave = kFirstWave;
    for (size_t first = 0; first < entries_.size() && !terminated_.load(); first += wave) {
        if (first > 0) wave = kWave;
        const size_t end = std::min(entries_.size(), first + wave);
        std::vector<EntryDetails> details(end - first);
        const size_t tasks = (end - first + kEntriesPerTask - 1) / kEntriesPerTask;
        ParallelFor(tasks, [&](size_t task) {
            const size_t begin = first + task * kEntriesPerTask;
            ExamineDetails(*folder_, entries_, begin, std::min(end, begin + kEntriesPerTask),
                           details.data() + (begin - first), terminated_);
        });
        if (terminated_.load()) break;
        Synchronize([&] {
            // A stop asked for while this wave waited drops it: the waiting side is the stop.
            if (!terminated_.load()) step_(first, details);
        });
    }
}

}  // namespace kestrel
