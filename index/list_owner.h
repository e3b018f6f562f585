// ListOwner: the one owner of the live search list. It is the only code that changes the list
// and its drive-run tables, holds the data root they are saved under (never the program's
// folder), and decides when they reach the disk: an installed update is saved in full at once,
// small changes are applied at once and made durable in the change journal (index/
// list_journal.h) within about a second, and the journal is folded into a full save at Close or
// when it grows past a bound. Nothing changes the list while a build fills it.
//
// Threads: every call is made on the main thread, the one that made the owner; readers of
// List() (search threads) follow the list's own rule. The owner runs two threads of its own for
// the files, one appending journal batches and one writing full saves; they never touch the
// list except to read it while a full save runs (Saving()), and their results come back through
// `post`, which must run the closure it is given on the main thread, later (it is called from
// those threads). Its callbacks run on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_maintenance.h"
#include "index/search_list.h"

namespace kestrel {

class ListOwner {
  public:
    using Post = std::function<void(std::function<void()>)>;
    ListOwner(std::string dataRoot, Post post);
    // Flush()es, then ends its threads.
    ~ListOwner();
    ListOwner(const ListOwner&) = delete;  // owns the live list and two threads
    ListOwner& operator=(const ListOwner&) = delete;

    const std::string& DataRoot() const;
    const SearchList& List() const;

    // ---- loading: the list files, their drive runs and the journal bound to the same set,
    // applied in order. Waits for the owner's own writing first; what was not durable is lost.
    // Until a list is loaded (none there, or unreadable) a full save goes over whatever set is
    // on disk; afterwards never over a newer one than the list is based on.
    bool Load(ListDamage* damage = nullptr);
    // The same from the text files alone (the image was found damaged).
    bool ReloadFromText();

    // ---- state
    // The generation of the set on disk the list is based on (0: none, or files without a
    // record, which are saved in full at the first change).
    uint64_t Generation() const;
    // Something the disk does not have yet: a journal batch not yet written, or a full save
    // still owed (an installed update, a change no record can name, a failed save).
    bool Changed() const;
    bool SaveOwed() const;
    bool Saving() const;  // a full save reads the list on the owner's thread
    // Another program saved a newer set than this list's: the owner saves nothing more (and
    // journals nothing) until the next Load.
    bool NewerOnDisk() const;
    SaveOutcome LastSaveOutcome() const;  // Saved until a save ends otherwise

    // ---- the rule: no change while a build fills the live list, nor inside a change that is
    // still running (a clean-up pumps events through its progress). Change calls then return
    // Refused and touch nothing.
    bool MayChange() const;
    bool Building() const;

    // ---- updates
    // A normal update: the builder fills the returned live list, which starts empty (its
    // drive-run tables kept for the builder); the list before it is kept aside. Waits for a full
    // save still reading the list.
    SearchList& BeginLiveBuild();
    // The builder has ended. Completed: the drive runs are counted (pump runs every few thousand
    // entries) and the new list is saved in full at once. Cancelled: the kept list comes back.
    void EndLiveBuild(bool completed, const std::function<void()>& pump = {});
    // Update-and-search mode: the list built apart replaces the live one (built is left
    // empty), its drive runs are counted and it is saved in full at once. Refused while a build
    // fills the live list. Waits for a full save still reading the list.
    bool InstallBuilt(SearchList& built, const std::function<void()>& pump = {});

    // ---- small changes
    enum class ChangeStatus {
        Applied,   // the list is changed; the journal makes it durable
        Deferred,  // a full save reads the list: applied when it ends (OnListChanged)
        Refused,   // a build fills the list, or another change runs: nothing changed
    };
    struct ChangeResult {
        ChangeStatus status = ChangeStatus::Applied;
        size_t removed = 0;  // entries removed (Applied only)
    };
    // Removes the rows' entries (deletes, trashes, removals from the list): a folder takes its
    // whole subtree with it.
    ChangeResult RemoveRows(const std::vector<RowEntry>& rows);
    // Removes the entry of a path found gone (kind 0 a folder with its subtree, 1 a file).
    ChangeResult RemoveMissing(std::string_view path, int32_t kind);
    // The clean-up (CleanSearchList): asks the disk through probes, then removes what is gone.
    ChangeResult Clean(const CleanProbes& probes, bool keepMissingDrives,
                       bool* cancelled = nullptr);
    // Records by path, as the journal holds them (the live update's changes).
    ChangeResult ApplyRecords(const std::vector<JournalRecord>& records);

    // ---- writing
    // Blocking: writes the pending journal batch at once, waits for a running save and makes a
    // full save that is still owed (once). For the close and the signal path.
    void Flush();
    // Flush, folding a non-empty journal into a full save first: the close.
    void Close();

    // Main thread callbacks: a full save ended (with its outcome); the live list changed outside
    // a change call (changes deferred by a save applied when it ended).
    void OnSaveFinished(std::function<void(SaveOutcome)> callback);
    void OnListChanged(std::function<void()> callback);
    // Main thread, just before the live list changes outside a change call (the deferred
    // changes when a save ends): whoever lets threads read the list stops them here.
    void OnListChanging(std::function<void()> callback);

    // Tests and benchmarks: how long small changes are gathered before a batch is written
    // (default 1000 ms; the first after a quiet spell is written at once), and the journal size
    // past which it is folded (default 100,000 records).
    void SetCoalesceMillisecondsForTesting(int milliseconds);
    void SetFoldRecordsForTesting(uint64_t records);

    class Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace kestrel
