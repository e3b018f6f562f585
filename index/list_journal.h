// The change journal (data/sachlist.journal): the small changes made to the search list since
// the set of list files of one generation was saved, made durable without rewriting the set.
// A header binds the file to that generation; then come batches, each sealed by a checksum and
// carrying the generation and its sequence number (1, 2, ...), each written with one write and
// one fdatasync. A load applies the whole batches of a journal bound to the generation it read,
// in order, and stops at the first batch that is torn, foreign or damaged: nothing after it is
// applied, and nothing of it. Records name entries by program path, never by entry number, so
// that they mean the same to any copy of the set.
//
// Reading never trusts the file. The writer belongs to one thread; the rest is any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/list_files.h"
#include "index/search_list.h"

namespace kestrel {

enum class JournalRecordType : uint8_t {
    RemoveFile = 1,         // every file entry with the path
    RemoveFolder = 2,       // every folder entry with the path, with its whole subtree
    RemoveFolderEntry = 3,  // every folder entry with the path, alone (its files stay)
    // Carried and checked, not yet applied: a load stops at the first of them.
    AddFolder = 4,
    AddFile = 5,
    ChangeInfo = 6,
};

struct JournalRecord {
    JournalRecordType type = JournalRecordType::RemoveFile;
    std::string path;  // program path, as the list spells it ("C:" for a drive root)
    EntryInfo info;    // AddFolder, AddFile and ChangeInfo only
    bool operator==(const JournalRecord& other) const;
};

std::string JournalPath(const std::string& dataRoot);

// A batch and a journal larger than these are not ours (a journal is folded long before).
constexpr uint64_t kMaxJournalBatchBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxJournalBytes = uint64_t{512} << 20;

std::string EncodeJournalHeader(uint64_t generation);
std::string EncodeJournalBatch(uint64_t generation, uint64_t sequence,
                               const std::vector<JournalRecord>& records);

struct JournalBatch {
    uint64_t sequence = 0;
    std::vector<JournalRecord> records;
};

struct JournalContents {
    bool present = false;  // a file with a sound header
    uint64_t generation = 0;
    std::vector<JournalBatch> batches;  // the whole batches from the first on
    uint64_t validBytes = 0;            // where the last whole batch ends (0 without a header)
    bool damaged = false;               // bytes after validBytes that are no whole batch
    size_t RecordCount() const;
};

// The whole batches of a journal's bytes.
JournalContents ParseJournal(std::string_view bytes);
// The same from dataRoot's journal; a missing, unreadable or irregular file (a FIFO is never
// opened in a way that blocks) reads as absent.
JournalContents ReadJournal(const std::string& dataRoot);

struct JournalApplied {
    size_t records = 0;    // records applied, from the first on
    size_t removed = 0;    // entries removed (files deleted, folder entries emptied)
    bool stopped = false;  // at a record of a type that cannot be applied yet
};
// Applies the records in order, each to the list as the ones before it left it; the drive-run
// tables stay exact as the list's own removals keep them. A run of removals is resolved with
// one look-up of the paths and one compaction of the file list, however long the run.
JournalApplied ApplyJournalRecords(SearchList& list, const std::vector<JournalRecord>& records);
// Applies every batch of the contents in order (stopping where ApplyJournalRecords stops).
JournalApplied ApplyJournal(SearchList& list, const JournalContents& journal);

// LoadSearchList, and the journal bound to the set it read (read within its look at the set),
// applied. applied receives what the journal changed.
bool LoadJournaledList(const std::string& dataRoot, SearchList& list, ListDamage* damage = nullptr,
                       uint64_t* generation = nullptr, JournalApplied* applied = nullptr);

// Appends batches to dataRoot's journal. One thread.
class JournalWriter {
  public:
    explicit JournalWriter(std::string dataRoot);
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;  // owns an open descriptor
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Continues the journal bound to generation after its last whole batch (cutting off a torn
    // tail, which no reader applies and after which nothing could ever be read), or replaces a
    // missing or older one by an empty journal bound to it. False for a journal bound to a
    // newer generation (another program saved since): it stays as it is.
    bool Open(uint64_t generation);
    // Replaces the journal (temporary file, rename, folder sync) by one bound to generation
    // holding the records as its first batch; without records the journal is removed.
    bool Replace(uint64_t generation, const std::vector<JournalRecord>& records);
    // One batch: one write and one fdatasync. On failure the file is cut back to where it
    // ended, so that a later batch still follows whole ones. False, writing nothing, when the
    // journal was replaced under the writer (another program saved): see Lost().
    bool Append(const std::vector<JournalRecord>& records);
    // Open or Append found that another program owns the journal now.
    bool Lost() const { return lost_; }
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Generation() const { return generation_; }
    uint64_t RecordCount() const { return records_; }
    uint64_t Bytes() const { return bytes_; }

  private:
    bool Start(uint64_t generation);  // a new empty journal in place of any other

    std::string dataRoot_;
    int fd_ = -1;
    uint64_t generation_ = 0;
    uint64_t nextSequence_ = 1;
    uint64_t records_ = 0;
    uint64_t bytes_ = 0;
    bool lost_ = false;
};

}  // namespace kestrel
