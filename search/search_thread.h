// TSearchThread: one scan of the search list on its own thread. The owner creates it with the
// query snapshot, sets OnTerminate (the completion step) and starts it. kestrel-find stops the
// scan by setting SearchIdle and waiting for the thread; the window gives each search a stop flag
// of its own (OwnStopFlag), so that a stopped search winds down while the next one starts, and
// chains the scans (After) so that two never read the list at once.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/thread.h"
#include "search/scan.h"

namespace kestrel {

// What the thread asks of the window while it runs; both calls run on the main thread.
class SearchThreadHost {
  public:
    virtual ~SearchThreadHost() = default;
    virtual void ScanEnded() {}      // SpeedButton3 usable again
    virtual void RestoreCursor() {}  // the screen cursor back to normal
};

class TSearchThread : public Thread {
  public:
    // Every reference must outlive the thread. The records and the outcome belong to the
    // thread until OnTerminate runs.
    TSearchThread(SearchThreadHost& host, const SearchList& list, SearchQuery query,
                  const DriveTable& drives, EngineFlags& flags, DefaultIcons icons,
                  ResultRecords& records, ScanOutcome& outcome);
    ~TSearchThread() override;

    // Set before Start: the hits are sorted by name and the caption made on this thread after
    // the scan (unless it was stopped), so that the completion step only shows them.
    bool FinishOnThread = false;
    // Set before Start: the scan polls a stop flag of this thread's own (Stop, Retire) instead of
    // flags.SearchIdle, and reports itself in flags.SearchInProgress while it runs.
    bool OwnStopFlag = false;
    // Set before Start: the scan waits on this thread, not on the caller, until the token is
    // set (the previous search's scan has ended).
    std::shared_ptr<const std::atomic<bool>> After;

    // Set once this thread's scan (and its sort) has ended; the next search waits on it.
    std::shared_ptr<const std::atomic<bool>> ScanDoneToken() const { return scanDone_; }
    // Whether the thread did so; the caption is then ready.
    bool FinishedOnThread() const { return finishedOnThread_; }
    const std::string& Caption() const { return caption_; }

    // Main thread, with OwnStopFlag. Stop asks the scan to end early; its completion step still
    // runs. Retire does the same and also drops the hand-offs to the host: the search is no
    // longer the window's.
    void Stop();
    void Retire();

  protected:
    void Execute() override;

  private:
    EngineFlags& ScanFlags() { return OwnStopFlag ? ownFlags_ : flags_; }

    SearchThreadHost& host_;
    const SearchList& list_;
    const SearchQuery query_;
    const DriveTable& drives_;
    EngineFlags& flags_;
    EngineFlags ownFlags_;  // only its SearchIdle is used: this thread's stop request
    DefaultIcons icons_;
    ResultRecords& records_;
    ScanOutcome& outcome_;
    bool finishedOnThread_ = false;
    bool retired_ = false;  // main thread only: written by Retire, read in the hand-offs
    std::string caption_;
    std::shared_ptr<std::atomic<bool>> scanDone_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kestrel
