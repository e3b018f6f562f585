// The second step of listing a folder: the rows are made from the entries' names and types at
// once, and their sizes, dates and read-only bits follow from a worker that examines the entries
// relative to the folder still open, handing them to the main thread a wave at a time. The
// worker reads only the names; the records are the main thread's throughout.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/find_entry.h"
#include "platform/thread.h"
#include "view/records.h"

namespace kestrel {

// The entries of a listed folder whose details are still to come, in the order they are wanted
// (the rows from the top first once OrderDetailWork has run).
struct DetailWork {
    FindHandlePtr folder;            // open, so that a renamed folder still answers
    std::vector<EntryName> entries;  // read by the worker
    std::vector<LISTDATA*> records;  // entries[i]'s record; main thread only
    std::vector<int> rows;           // records[i]'s row when ordered (ascending)
    bool Empty() const { return entries.empty(); }
};

// Puts the work in the order of the records, so that the rows in view get their details first,
// and notes each record's row.
void OrderDetailWork(const ResultRecords& records, DetailWork& work);

struct EntryDetails {
    bool found = false;  // false: the entry went away after its name was read
    uint8_t attributes = 0;
    uint64_t sizeKB = 0;
    std::string date;
};

// Any thread: examines entries[begin, end) into details[0, end - begin). Returns early, leaving
// the rest unexamined, once `stop` is set.
void ExamineDetails(const FindHandle& folder, const std::vector<EntryName>& entries, size_t begin,
                    size_t end, EntryDetails* details, const std::atomic<bool>& stop);

// Main thread: the details into the record (one that went away shows as missing).
void ApplyDetails(LISTDATA& record, const EntryDetails& details);

// A file's size as the size column counts it: kilobytes, a few bytes counting as one.
uint64_t SizeInKB(uint64_t bytes);

// Examines the work's entries in waves on several threads and hands each wave to the main
// thread. Stopped like the icon thread: Terminate, then WaitFor on the main thread, which
// serves the hand-off a wave may be waiting in (a wave handed over after the stop is dropped).
class TDetailSetThread : public Thread {
  public:
    // Main thread: the details of entries [first, first + details.size()).
    using Step = std::function<void(size_t first, std::vector<EntryDetails>& details)>;
    TDetailSetThread(FindHandlePtr folder, std::vector<EntryName> entries, Step step);
    // Waits here, not in Thread's destructor: the worker reads the members destroyed before it.
    ~TDetailSetThread() override;
    TDetailSetThread(const TDetailSetThread&) = delete;  // owns a running thread
    TDetailSetThread& operator=(const TDetailSetThread&) = delete;

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_.load(); }

  protected:
    void Execute() override;

  private:
    FindHandlePtr folder_;
    const std::vector<EntryName> entries_;
    Step step_;
    std::atomic<bool> terminated_{false};
};

}  // namespace kestrel
