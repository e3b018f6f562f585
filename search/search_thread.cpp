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
      outcome_(outcome) {}

TSearchThread::~TSearchThread() {
    // Execute reads this object's members: the wait must happen before they go.
    if (Started()) WaitFor();
}

void TSearchThread::Execute() {
    records_.reserve(static_cast<size_t>(std::max(query_.maxHits, 0)));
    outcome_ = ScanSearchList(list_, query_, drives_, flags_, icons_, records_);
    if (FinishOnThread && !flags_.SearchIdle.load()) {
        caption_ = FinishSearch(records_, outcome_);
        finishedOnThread_ = true;
    }
    Synchronize([this] {
        host_.ScanEnded();
        host_.RestoreCursor();
    });
}

}  // namespace kestrel
