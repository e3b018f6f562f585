// The flags the main thread and the workers poll across threads without locks: setting
// SearchIdle or BuilderIdle to true while the work runs is its stop request.
#pragma once

#include <atomic>

namespace kestrel {

struct EngineFlags {
    std::atomic<bool> SearchIdle{true};         // no search runs
    std::atomic<bool> BuilderIdle{true};        // no list build runs
    std::atomic<bool> SearchInProgress{false};  // a scan loop runs; the builder yields to it
    std::atomic<bool> BuildCancelled{false};    // the last build stopped before it finished
};

}  // namespace kestrel
