// Data-parallel loops for the engine's bulk work (loading, saving, scanning). Tasks are taken
// from a shared counter, so uneven tasks balance; the calling thread works too.
#pragma once

#include <cstddef>
#include <functional>

namespace kestrel {

// Threads a parallel loop uses: the processors this process may run on (at most 16), or
// KESTREL_THREADS when set.
unsigned WorkerCount();

// Runs task(0) .. task(count - 1), each exactly once, on up to WorkerCount() threads, and
// returns when all have run. Tasks must not throw.
void ParallelFor(size_t count, const std::function<void(size_t)>& task);

}  // namespace kestrel
