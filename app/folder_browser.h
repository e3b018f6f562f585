// Folder browsing and the drive list: the list shows one folder's entries instead of search
// hits, goes one folder up, and at the top shows one row per drive. A folder's rows appear from
// the entries' names and types; two threads fill in behind them: the detail thread (sizes, dates,
// read-only bits) and the icon thread. Main thread; the threads reach it only through their
// hand-offs (SetDetailsSynced, SetIconSynced). While details are due the browser holds pointers
// to the records: whatever removes or replaces a listed record calls FinishDetails first.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/thread.h"
#include "view/folder_details.h"
#include "view/folder_entries.h"

namespace kestrel {

class TOstraSearcher;

// Hands each row of a listed folder to the main thread for its icon, one row at a time. The
// record count and each record's state are read inside the main-thread step, never here.
class TIconSetThread : public Thread {
  public:
    // Main thread: sets the icon of row `index` when it has none yet; false past the last row.
    using Step = std::function<bool(int32_t index)>;
    explicit TIconSetThread(Step step) : step_(std::move(step)) {}
    ~TIconSetThread() override { Terminate(); }
    TIconSetThread(const TIconSetThread&) = delete;  // owns a running thread
    TIconSetThread& operator=(const TIconSetThread&) = delete;

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_.load(); }
    int32_t IconIndex() const { return iconIndex_.load(); }

  protected:
    void Execute() override;

  private:
    Step step_;
    std::atomic<bool> terminated_{false};
    std::atomic<int32_t> iconIndex_{-1};  // the row handed over last
};

class FolderBrowser {
  public:
    explicit FolderBrowser(TOstraSearcher& form);
    ~FolderBrowser();  // stops the icon thread
    FolderBrowser(const FolderBrowser&) = delete;
    FolderBrowser& operator=(const FolderBrowser&) = delete;

    void BrowseFolder(const std::string& path);
    // Lists the folder as the browsed one (a shortcut's target, a row's folder).
    void BrowseInto(const std::string& path);
    // Lists the folder; false (and the list unchanged) when it is not there.
    bool ShowFolder(const std::string& path);
    // The open command on a folder row: browse into it; false when the row is no folder now.
    bool BrowseIntoRow(int row);
    void GoUpOneFolder();
    void SelectByCaption(const std::string& name, bool makeVisible);
    void ShowDriveList();
    // Stops both fills behind a listed folder (before any refill of the records): rows left
    // without details keep DetailsPending.
    void StopIconThread();
    // Waits until every row of the listed folder has its details (a sort by size, date or
    // attributes, a removal of rows); at once when none are due.
    void FinishDetails();
    // The "S", "H", "SH" or "R" box changed: a browsed folder is listed again under it.
    void AttrBoxChanged();
    // Whether the icon thread, the detail thread runs (tests and benchmarks wait for them).
    bool IconThreadRunning() const;
    bool DetailThreadRunning() const;

  private:
    bool SetIconSynced(int32_t index);
    void SetDetailsSynced(size_t first, std::vector<EntryDetails>& details);
    void StartDetails(DetailWork work);
    void StopDetailThread();
    void BackgroundEnded();
    void EmptyList();

    TOstraSearcher& form_;
    // Shared, not unique: a stop nested in another stop's wait may drop the member while the outer
    // wait still runs on the object.
    std::shared_ptr<TIconSetThread> iconThread_;
    std::shared_ptr<TDetailSetThread> detailThread_;  // shared for the same reason
    // The records and rows of the detail thread's entries, in its order; the rows hold while the
    // list's rows generation is detailGeneration_.
    std::vector<LISTDATA*> detailRecords_;
    std::vector<int> detailRows_;
    uint64_t detailGeneration_ = 0;
};

}  // namespace kestrel
