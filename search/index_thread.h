// TIndexThread: makes the search list's pair index (SearchList::MakeFilePairs) while searches go
// on, for a window that keeps the list: the searches use it once it is there. Stop ends it
// early; nothing is kept then, and it can be made again later. The list must not change while
// it runs: its owner stops and waits for it first.
// Started and stopped on the main thread; it has no hand-offs.
#pragma once

#include <atomic>

#include "index/search_list.h"
#include "platform/thread.h"

namespace kestrel {

class TIndexThread : public Thread {
  public:
    explicit TIndexThread(const SearchList& list) : list_(list) {}
    ~TIndexThread() override;
    void Stop() { stop_ = true; }

  protected:
    void Execute() override;

  private:
    const SearchList& list_;
    std::atomic<bool> stop_{false};
};

}  // namespace kestrel
