#include "index/list_owner.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kFoldRecords = 100'000;
constexpr uint64_t kFoldBytes = uint64_t{64} << 20;

// Whether a drive-run table's "X=n" lines add up to count.
bool RunsAddUp(const std::vector<std::string>& table, size_t count) {
    uint64_t sum = 0;
    for (const std::string& line : table) {
        uint64_t length = 0;
        if (line.size() < 3 || line[1] != '=') return false;
        const char* end = line.data() + line.size();
        auto [stop, error] = std::from_chars(line.data() + 2, end, length);
        if (error != std::errc() || stop != end) return false;
        sum += length;
    }
    return sum == count;
}

// A thread that runs closures in the order given. The queue is where the main thread and the
// worker meet; its lock guards the queue alone.
class Worker {
  public:
    Worker() : thread_([this] { Run(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Worker(const Worker&) = delete;  // owns a running thread
    Worker& operator=(const Worker&) = delete;

    void Push(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }
    void WaitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
            lock.unlock();
            task();
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is made
};

// What the journal thread is asked to do, in order.
struct JournalCommand {
    bool replace = false;  // else append
    uint64_t generation = 0;
    std::vector<JournalRecord> records;
};

struct JournalDone {
    bool replace = false;
    bool ok = false;
    bool lost = false;     // another program owns the journal now
    size_t commands = 0;   // commands carried out
    uint64_t records = 0;  // records in the journal afterwards
    uint64_t bytes = 0;
};

// Appends journal batches: the first command after a quiet spell is written at once, later
// ones are gathered until a second (the coalescing time) has passed since the last write, so
// that a stream of changes costs one fdatasync a second.
class JournalThread {
  public:
    JournalThread(std::string dataRoot, std::function<void(const JournalDone&)> done)
        : writer_(std::move(dataRoot)), done_(std::move(done)), thread_([this] { Run(); }) {}
    ~JournalThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    JournalThread(const JournalThread&) = delete;  // owns a running thread
    JournalThread& operator=(const JournalThread&) = delete;

    void Push(JournalCommand command) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(std::move(command));
        }
        wake_.notify_all();
    }
    // Returns once every command pushed so far is carried out, writing without waiting.
    void Flush() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++flushing_;
        wake_.notify_all();
        idle_.wait(lock, [this] { return commands_.empty() && !busy_; });
        --flushing_;
    }
    void SetCoalesce(std::chrono::milliseconds coalesce) {
        std::lock_guard<std::mutex> lock(mutex_);
        coalesce_ = coalesce;
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !commands_.empty(); });
            if (commands_.empty()) return;
            if (!commands_.front().replace && !stop_ && flushing_ == 0)
                wake_.wait_until(lock, lastWrite_ + coalesce_,
                                 [this] { return stop_ || flushing_ > 0; });
            // Appends in a row for one generation become one batch.
            JournalCommand command = std::move(commands_.front());
            commands_.pop_front();
            size_t taken = 1;
            while (!command.replace && !commands_.empty() && !commands_.front().replace &&
                   commands_.front().generation == command.generation) {
                std::vector<JournalRecord>& more = commands_.front().records;
                command.records.insert(command.records.end(), std::make_move_iterator(more.begin()),
                                       std::make_move_iterator(more.end()));
                commands_.pop_front();
                ++taken;
            }
            busy_ = true;
            lock.unlock();
            JournalDone done = Carry(command);
            done.commands = taken;
            done_(done);
            lock.lock();
            if (!command.replace) lastWrite_ = Clock::now();
            busy_ = false;
            if (commands_.empty()) idle_.notify_all();
        }
    }

    JournalDone Carry(const JournalCommand& command) {
        JournalDone done;
        done.replace = command.replace;
        if (command.replace) {
            done.ok = writer_.Replace(command.generation, command.records);
        } else {
            const bool open = writer_.IsOpen() && writer_.Generation() == command.generation;
            done.ok = (open || writer_.Open(command.generation)) && writer_.Append(command.records);
        }
        done.lost = writer_.Lost();
        done.records = writer_.RecordCount();
        done.bytes = writer_.Bytes();
        return done;
    }

    JournalWriter writer_;  // this thread's alone
    std::function<void(const JournalDone&)> done_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<JournalCommand> commands_;
    int flushing_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::chrono::milliseconds coalesce_{1000};
    Clock::time_point lastWrite_{};
    std::thread thread_;  // last: starts once the rest is made
};

}  // namespace

class ListOwner::Impl : public std::enable_shared_from_this<ListOwner::Impl> {
  public:
    Impl(std::string dataRoot, Post post)
        : dataRoot_(std::move(dataRoot)), post_(std::move(post)) {}

    void Start() {
        std::weak_ptr<Impl> self = weak_from_this();
        // The threads' results wait here for the main thread, which takes them when the posted
        // call runs or when it waits for the threads itself.
        auto deliver = [self, this](std::function<void()> result) {
            {
                std::lock_guard<std::mutex> lock(resultsMutex_);
                results_.push_back(std::move(result));
            }
            post_([self] {
                if (std::shared_ptr<Impl> impl = self.lock()) impl->TakeResults();
            });
        };
        journal_ =
            std::make_unique<JournalThread>(dataRoot_, [this, deliver](const JournalDone& done) {
                deliver([this, done] { JournalFinished(done); });
            });
        saver_ = std::make_unique<Worker>();
        deliver_ = deliver;
    }

    void Stop() {
        Flush();
        journal_.reset();
        saver_.reset();
    }

    // ---- main thread

    void TakeResults() {
        for (;;) {
            std::vector<std::function<void()>> results;
            {
                std::lock_guard<std::mutex> lock(resultsMutex_);
                results.swap(results_);
            }
            if (results.empty()) return;
            for (auto& result : results) result();
        }
    }

    bool Load(ListDamage* damage, bool fromText) {
        WaitForSave();
        journal_->Flush();
        TakeResults();
        uint64_t generation = 0;
        bool loaded;
        JournalApplied applied;
        if (fromText) {
            JournalContents journal;
            loaded = ReloadSearchListFromText(dataRoot_, list_, &generation,
                                              [&](uint64_t) { journal = ReadJournal(dataRoot_); });
            if (loaded && generation != 0 && journal.present && journal.generation == generation)
                applied = ApplyJournal(list_, journal);
        } else {
            loaded = LoadJournaledList(dataRoot_, list_, damage, &generation, &applied);
        }
        if (!loaded) {
            // A reload that found nothing leaves the list, and what it is based on, as they were.
            if (!fromText) loadedNothing_ = true;
            return false;
        }
        loadedNothing_ = false;
        diskGeneration_ = generation;
        newerOnDisk_ = false;
        saveOwed_ = false;
        journalBroken_ = false;
        unwritten_ = 0;
        deferred_.clear();
        lastSave_ = SaveOutcome::Saved;
        journalRecords_ = applied.records;
        journalBytes_ = 0;
        // A journal that cannot be applied whole (a newer version's records) is folded, so that
        // it is never appended to behind a record this version skipped.
        if (applied.stopped) saveOwed_ = true;
        if (applied.stopped || journalRecords_ >= foldRecords_) StartSave();
        return true;
    }

    SearchList& BeginLiveBuild() {
        WaitForSave();
        building_ = true;
        // Moved whole, tables and all; the live list stays the same object for its readers.
        kept_ = std::move(list_);
        list_ = SearchList();
        return list_;
    }

    void EndLiveBuild(bool completed, const std::function<void()>& pump) {
        if (!building_) return;
        building_ = false;
        if (!completed) {
            list_ = std::move(kept_);
            kept_ = SearchList();
            return;
        }
        kept_ = SearchList();
        Installed(pump);
    }

    bool InstallBuilt(SearchList& built, const std::function<void()>& pump) {
        if (building_ || changing_) return false;
        WaitForSave();
        list_.ReplaceEntriesBy(built);
        Installed(pump);
        return true;
    }

    ChangeResult RemoveRows(const std::vector<RowEntry>& rows) {
        if (!MayChange()) return {ChangeStatus::Refused, 0};
        const ResolvedEntries entries = ResolveRowEntries(list_, rows);
        std::vector<JournalRecord> records;
        std::vector<size_t> unnamed;
        for (size_t i : entries.folders)
            records.push_back(
                {JournalRecordType::RemoveFolder, std::string(list_.FolderPath(i)), {}});
        for (size_t k : entries.files) {
            if (Nameable(k))
                records.push_back({JournalRecordType::RemoveFile, FileEntryPath(list_, k), {}});
            else
                unnamed.push_back(k);
        }
        return Change(std::move(records), std::move(unnamed));
    }

    ChangeResult RemoveMissing(std::string_view path, int32_t kind) {
        if (!MayChange()) return {ChangeStatus::Refused, 0};
        std::string key(path);
        if (kind == 0 && key.size() < 4) key.resize(std::min<size_t>(key.size(), 2));
        return Change({{kind == 0 ? JournalRecordType::RemoveFolder : JournalRecordType::RemoveFile,
                        std::move(key),
                        {}}},
                      {});
    }

    ChangeResult Clean(const CleanProbes& probes, bool keepMissingDrives, bool* cancelled) {
        if (!MayChange()) return {ChangeStatus::Refused, 0};
        // The probes may pump events: no other change may start meanwhile.
        changing_ = true;
        const CleanRemovals removals = FindCleanRemovals(list_, probes, keepMissingDrives);
        changing_ = false;
        if (cancelled) *cancelled = removals.cancelled;
        // Files first: a file of a folder whose entry is emptied keeps its path until then.
        std::vector<JournalRecord> records;
        std::vector<size_t> unnamed;
        std::vector<bool> emptied(list_.FolderCount(), false);
        for (size_t i : removals.folders) emptied[i] = true;
        for (size_t k : removals.files) {
            const uint32_t folder = OwningFolder(list_, k);
            if (folder == kNoFolderNumber || list_.FolderPath(folder).empty()) {
                unnamed.push_back(k);
                continue;
            }
            records.push_back({JournalRecordType::RemoveFile, FileEntryPath(list_, k), {}});
        }
        for (size_t i : removals.folders)
            records.push_back(
                {JournalRecordType::RemoveFolderEntry, std::string(list_.FolderPath(i)), {}});
        return Change(std::move(records), std::move(unnamed));
    }

    ChangeResult ApplyRecords(const std::vector<JournalRecord>& records) {
        if (!MayChange()) return {ChangeStatus::Refused, 0};
        return Change(records, {});
    }

    void Flush() {
        TakeResults();
        WaitForSave();
        if (saveOwed_ && !building_ && !newerOnDisk_) {
            StartSave();
            WaitForSave();
        }
        journal_->Flush();
        TakeResults();
    }

    void Close() {
        if (journalRecords_ > 0 && !building_) saveOwed_ = true;
        Flush();
    }

    bool MayChange() const { return !building_ && !changing_; }
    bool Changed() const { return saveOwed_ || unwritten_ > 0 || !deferred_.empty(); }

    std::string dataRoot_;
    Post post_;
    SearchList list_;
    SearchList kept_;  // the list before a live build, for a cancel
    uint64_t diskGeneration_ = 0;
    bool building_ = false;
    bool changing_ = false;
    bool saving_ = false;
    bool saveOwed_ = false;
    bool newerOnDisk_ = false;
    bool loadedNothing_ = true;   // no list was loaded: a save may go over any set
    bool journalBroken_ = false;  // a batch failed: only a full save makes later changes durable
    SaveOutcome lastSave_ = SaveOutcome::Saved;
    size_t unwritten_ = 0;         // changes handed to the journal thread, not yet written
    uint64_t journalRecords_ = 0;  // in the journal bound to diskGeneration_
    uint64_t journalBytes_ = 0;
    uint64_t foldRecords_ = kFoldRecords;
    // Records of changes made while a save read the list: applied when it ends.
    std::vector<std::vector<JournalRecord>> deferred_;
    std::function<void(SaveOutcome)> saveFinished_;
    std::function<void()> listChanged_;
    std::function<void()> listChanging_;
    std::unique_ptr<JournalThread> journal_;

  private:
    bool Nameable(size_t k) const {
        const uint32_t folder = OwningFolder(list_, k);
        return folder != kNoFolderNumber && !list_.FolderPath(folder).empty();
    }

    bool CanJournal() const { return diskGeneration_ != 0 && !newerOnDisk_ && !journalBroken_; }

    void Journal(std::vector<JournalRecord> records) {
        if (records.empty()) return;
        journalRecords_ += records.size();
        ++unwritten_;
        journal_->Push({false, diskGeneration_, std::move(records)});
    }

    ChangeResult Change(std::vector<JournalRecord> records, std::vector<size_t> unnamed) {
        if (records.empty() && unnamed.empty()) return {ChangeStatus::Applied, 0};
        // Entries no record can name go by number, which a save must not shift meanwhile.
        if (!unnamed.empty()) WaitForSave();
        if (saving_) {
            if (CanJournal()) Journal(records);
            deferred_.push_back(std::move(records));
            return {ChangeStatus::Deferred, 0};
        }
        size_t removed = 0;
        if (!unnamed.empty()) {
            RemovalCounters counters(list_);
            for (size_t k : unnamed) counters.Count(k);
            list_.EraseFiles(unnamed);
            KeepFileDriveCounts(counters, list_);
            removed += unnamed.size();
            saveOwed_ = true;
        }
        // Made durable first: the write overlaps the change of a large list.
        const bool journaled = CanJournal();
        if (journaled) Journal(records);
        const JournalApplied applied = ApplyJournalRecords(list_, records);
        removed += applied.removed;
        const bool fold = journalRecords_ >= foldRecords_ || journalBytes_ >= kFoldBytes;
        if (fold || !unnamed.empty() || applied.stopped || (!journaled && applied.removed > 0)) {
            saveOwed_ = true;
            // A save that failed is tried again by Flush, not by every change.
            if (lastSave_ != SaveOutcome::Failed) StartSave();
        }
        return {ChangeStatus::Applied, removed};
    }

    void Installed(const std::function<void()>& pump) {
        RebuildDriveCounts(list_, pump);
        saveOwed_ = true;
        if (!newerOnDisk_) StartSave();
    }

    void StartSave() {
        if (saving_ || building_ || newerOnDisk_) return;
        // A save never writes counts that do not describe the list it saves.
        if (!RunsAddUp(list_.FolderDriveCounts, list_.FolderCount()) ||
            !RunsAddUp(list_.FileDriveCounts, list_.FileCount()))
            RebuildDriveCounts(list_);
        saving_ = true;
        // A list that could not be loaded (none, or unreadable) has no set to lose to a newer one.
        const uint64_t basedOn = loadedNothing_ ? kAnyGeneration : diskGeneration_;
        saver_->Push([this, basedOn] {
            uint64_t saved = 0;
            const SaveOutcome outcome = SaveSearchListOver(dataRoot_, list_, basedOn, &saved);
            deliver_([this, outcome, saved] { SaveEnded(outcome, saved); });
        });
    }

    void WaitForSave() {
        if (!saving_) return;
        saver_->WaitIdle();
        TakeResults();
    }

    void SaveEnded(SaveOutcome outcome, uint64_t saved) {
        saving_ = false;
        lastSave_ = outcome;
        std::vector<JournalRecord> later;
        for (std::vector<JournalRecord>& records : deferred_)
            later.insert(later.end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
        deferred_.clear();
        const bool changed = !later.empty();
        if (changed && listChanging_) listChanging_();
        if (changed) ApplyJournalRecords(list_, later);
        switch (outcome) {
            case SaveOutcome::Saved:
                diskGeneration_ = saved;
                loadedNothing_ = false;
                saveOwed_ = false;
                journalBroken_ = false;
                // The new set holds everything but the changes made while it was written.
                journalRecords_ = later.size();
                journalBytes_ = 0;
                ++unwritten_;
                journal_->Push({true, saved, std::move(later)});
                break;
            case SaveOutcome::NewerOnDisk:
                newerOnDisk_ = true;
                saveOwed_ = true;
                break;
            case SaveOutcome::Failed:
                saveOwed_ = true;
                break;
        }
        if (listChanged_ && changed) listChanged_();
        if (saveFinished_) saveFinished_(outcome);
    }

    void JournalFinished(const JournalDone& done) {
        unwritten_ -= std::min(unwritten_, done.commands);
        journalBytes_ = done.bytes;
        if (done.ok) return;
        if (done.lost) newerOnDisk_ = true;
        // Those changes are in the live list alone now.
        journalBroken_ = true;
        saveOwed_ = true;
    }

    std::function<void(std::function<void()>)> deliver_;
    std::mutex resultsMutex_;
    std::vector<std::function<void()>> results_;
    std::unique_ptr<Worker> saver_;
};

ListOwner::ListOwner(std::string dataRoot, Post post)
    : impl_(std::make_shared<Impl>(std::move(dataRoot), std::move(post))) {
    impl_->Start();
}

ListOwner::~ListOwner() {
    impl_->saveFinished_ = nullptr;
    impl_->listChanged_ = nullptr;
    impl_->listChanging_ = nullptr;
    impl_->Stop();
}

void ListOwner::OnSaveFinished(std::function<void(SaveOutcome)> callback) {
    impl_->saveFinished_ = std::move(callback);
}
void ListOwner::OnListChanged(std::function<void()> callback) {
    impl_->listChanged_ = std::move(callback);
}
void ListOwner::OnListChanging(std::function<void()> callback) {
    impl_->listChanging_ = std::move(callback);
}

const std::string& ListOwner::DataRoot() const {
    return impl_->dataRoot_;
}
const SearchList& ListOwner::List() const {
    return impl_->list_;
}
bool ListOwner::Load(ListDamage* damage) {
    return impl_->Load(damage, /*fromText=*/false);
}
bool ListOwner::ReloadFromText() {
    return impl_->Load(nullptr, /*fromText=*/true);
}
uint64_t ListOwner::Generation() const {
    return impl_->diskGeneration_;
}
bool ListOwner::Changed() const {
    return impl_->Changed();
}
bool ListOwner::SaveOwed() const {
    return impl_->saveOwed_;
}
bool ListOwner::Saving() const {
    return impl_->saving_;
}
bool ListOwner::NewerOnDisk() const {
    return impl_->newerOnDisk_;
}
SaveOutcome ListOwner::LastSaveOutcome() const {
    return impl_->lastSave_;
}
bool ListOwner::MayChange() const {
    return impl_->MayChange();
}
bool ListOwner::Building() const {
    return impl_->building_;
}
SearchList& ListOwner::BeginLiveBuild() {
    return impl_->BeginLiveBuild();
}
void ListOwner::EndLiveBuild(bool completed, const std::function<void()>& pump) {
    impl_->EndLiveBuild(completed, pump);
}
bool ListOwner::InstallBuilt(SearchList& built, const std::function<void()>& pump) {
    return impl_->InstallBuilt(built, pump);
}
ListOwner::ChangeResult ListOwner::RemoveRows(const std::vector<RowEntry>& rows) {
    return impl_->RemoveRows(rows);
}
ListOwner::ChangeResult ListOwner::RemoveMissing(std::string_view path, int32_t kind) {
    return impl_->RemoveMissing(path, kind);
}
ListOwner::ChangeResult ListOwner::Clean(const CleanProbes& probes, bool keepMissingDrives,
                                         bool* cancelled) {
    return impl_->Clean(probes, keepMissingDrives, cancelled);
}
ListOwner::ChangeResult ListOwner::ApplyRecords(const std::vector<JournalRecord>& records) {
    return impl_->ApplyRecords(records);
}
void ListOwner::Flush() {
    impl_->Flush();
}
void ListOwner::Close() {
    impl_->Close();
}
void ListOwner::SetCoalesceMillisecondsForTesting(int milliseconds) {
    impl_->journal_->SetCoalesce(std::chrono::milliseconds(milliseconds));
}
void ListOwner::SetFoldRecordsForTesting(uint64_t records) {
    impl_->foldRecords_ = records;
}

}  // namespace kestrel
