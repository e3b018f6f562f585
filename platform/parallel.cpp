#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace kestrel {

unsigned WorkerCount() {
    static const unsigned count = [] {
        if (const char* text = std::getenv("KESTREL_THREADS")) {
            int value = std::atoi(text);
            if (value >= 1) return static_cast<unsigned>(std::min(value, 64));
        }
        unsigned hardware = std::thread::hardware_concurrency();
        return std::clamp(hardware, 1u, 16u);
    }();
    return count;
}

void ParallelFor(size_t count, const std::function<void(size_t)>& task) {
    if (count == 0) return;
    size_t threads = std::min<size_t>(WorkerCount(), count);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) task(i);
        return;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& helper : helpers) helper.join();
}

}  // namespace kestrel
