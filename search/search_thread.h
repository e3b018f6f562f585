// TSearchThread: one scan of the search list on its own thread. The owner creates it with the
// query snapshot, sets OnTerminate (the completion step) and starts it; it stops the scan by
// setting SearchIdle and then waiting for the thread.
#pragma once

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
    // Whether the thread did so; the caption is then ready.
    bool FinishedOnThread() const { return finishedOnThread_; }
    const std::string& Caption() const { return caption_; }

  protected:
    void Execute() override;

  private:
    SearchThreadHost& host_;
    const SearchList& list_;
    const SearchQuery query_;
    const DriveTable& drives_;
    EngineFlags& flags_;
    DefaultIcons icons_;
    ResultRecords& records_;
    ScanOutcome& outcome_;
    bool finishedOnThread_ = false;
    std::string caption_;
};

}  // namespace kestrel
