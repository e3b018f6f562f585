// Folder browsing and the drive list: the list shows one folder's entries instead of search
// hits, goes one folder up, and at the top shows one row per drive. Owns the icon thread that
// fills a listed folder's icons in the background. Main thread; the icon thread reaches it only
// through its hand-off (SetIconSynced).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/thread.h"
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
    void StopIconThread();
    // The "S", "H", "SH" or "R" box changed: a browsed folder is listed again under it.
    void AttrBoxChanged();
    // Whether the icon thread runs (tests and benchmarks wait for it).
    bool IconThreadRunning() const;

  private:
    bool SetIconSynced(int32_t index);
    void EmptyList();

    TOstraSearcher& form_;
    // Shared, not unique: a stop nested in another stop's wait may drop the member while the outer
    // wait still runs on the object.
    std::shared_ptr<TIconSetThread> iconThread_;
};

}  // namespace kestrel
