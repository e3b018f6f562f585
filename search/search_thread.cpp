#include "search/search_thread.h"

#include "search/search_run.h"

namespace kestrel {

TSearchThread::TSearchThread(SearchThreadHost& host, const SearchList& list, SearchQuery query,
                             const DriveTable& drives, EngineFlags& flags, DefaultIcons icons,
                             ResultRecords& records, ScanOutcome& outcome)
    : host_(host),
      list_(list),
      query_(std::move(query)),
      drives_(drives),
      flags_(flags),
      icons_(icons),
      records_(records),
      outcome_(outcome) {
    ownFlags_.SearchIdle = false;
}

TSearchThread::~TSearchThread() {
    // Execute reads this object's members: the wait must happen before they go.
    if (Started()) WaitFor();
}

void TSearchThread::Stop() {
    ownFlags_.SearchIdle = true;
}

void TSearchThread::Retire() {
    retired_ = true;
    Stop();
}

void TSearchThread::Execute() {
    // The previous scan was asked to stop and notices it within a millisecond; it must be gone
    // before this one reads the list (the fold keys are made on first use, in place).
    if (After) {
        while (!After->load()) After->wait(false);
    }
    EngineFlags& scanFlags = ScanFlags();
    records_.reserve(static_cast<size_t>(std::max(query_.maxHits, 0)));
    // The scan sets SearchInProgress in the flags it is given; with a stop flag of its own, the
    // shared flags (which the list builder reads) are set here. The chain above keeps scans from
    // overlapping, so one scan's end never clears the flag under another.
    if (OwnStopFlag) flags_.SearchInProgress = true;
    outcome_ = ScanSearchList(list_, query_, drives_, scanFlags, icons_, records_);
    if (OwnStopFlag) flags_.SearchInProgress = false;
    if (FinishOnThread && !scanFlags.SearchIdle.load()) {
        caption_ = FinishSearch(records_, outcome_);
        finishedOnThread_ = true;
    }
    scanDone_->store(true);
    scanDone_->notify_all();
    Synchronize([this] {
        if (retired_) return;
        host_.ScanEnded();
        host_.RestoreCursor();
    });
}

}  // namespace kestrel
