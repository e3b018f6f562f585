#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

unsigned WorkerCount() {
    static const unsigned count = [] {
        if (const char* text = std::getenv("KESTREL_THREADS")) {
            int value = std::atoi(text);
            if (value >= 1) return static_cast<unsigned>(std::min(value, 64));
        }
        // The processors this process may run on: more threads than those (under taskset or a
        // container's CPU set) only take turns on the same cores.
        unsigned hardware = std::thread::hardware_concurrency();
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            hardware = static_cast<unsigned>(CPU_COUNT(&allowed));
        return std::clamp(hardware, 1u, 16u);
    }();
    return count;
}

namespace {

// Threads kept for the program's life: starting eight threads costs about a third of a
// millisecond, as much as a whole scan of a million names. One loop runs on the pool at a time;
// a loop started while it is busy (from another thread, or nested inside a task) runs on threads
// of its own instead. The caller waits for the tasks, not for the helpers: a helper that wakes
// late finds no task left and never touches the caller's task.
class Pool {
  public:
    explicit Pool(unsigned helpers) {
        for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    Pool(const Pool&) = delete;  // owns threads
    Pool& operator=(const Pool&) = delete;

    bool TryRun(size_t count, const std::function<void(size_t)>& task) {
        bool expected = false;
        if (!busy_.compare_exchange_strong(expected, true)) return false;
        auto job = std::make_shared<Job>(task, count);
        {
            std::lock_guard lock(mutex_);
            job_ = job;
        }
        wake_.notify_all();
        job->Run();
        for (size_t done = job->done.load(); done < count; done = job->done.load())
            job->done.wait(done);
        {
            std::lock_guard lock(mutex_);
            if (job_ == job) job_.reset();
        }
        busy_ = false;
        return true;
    }

  private:
    struct Job {
        Job(const std::function<void(size_t)>& task, size_t count) : task(task), count(count) {}
        void Run() {
            for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                task(i);
                if (done.fetch_add(1) + 1 == count) done.notify_all();
            }
        }
        const std::function<void(size_t)>& task;
        const size_t count;
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
    };

    void Work() {
        std::shared_ptr<Job> last;
        while (true) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || (job_ && job_ != last); });
                if (closing_) return;
                job = job_;
            }
            job->Run();
            last = std::move(job);
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Job> job_;
    bool closing_ = false;
    std::atomic<bool> busy_{false};
};

void RunOnNewThreads(size_t count, size_t threads, const std::function<void(size_t)>& task) {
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

}  // namespace

void ParallelFor(size_t count, const std::function<void(size_t)>& task) {
    if (count == 0) return;
    size_t threads = std::min<size_t>(WorkerCount(), count);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) task(i);
        return;
    }
    static Pool pool(WorkerCount() - 1);
    if (!pool.TryRun(count, task)) RunOnNewThreads(count, threads, task);
}

}  // namespace kestrel
