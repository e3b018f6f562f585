#include "search/index_thread.h"

namespace kestrel {

TIndexThread::~TIndexThread() {
    // Execute reads the list through this object: the wait must happen before it goes.
    if (Started()) WaitFor();
}

void TIndexThread::Execute() {
    list_.MakeFilePairs(stop_);
}

}  // namespace kestrel
