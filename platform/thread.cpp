#include "platform/thread.h"

#include <exception>
#include <utility>

namespace kestrel {
namespace {

// After this many calls the rest is left for the next ProcessPending, so a call that keeps
// posting cannot starve the event loop.
constexpr int kMaxCalls = 4096;

// How long WaitFor sleeps between checks when no hand-off arrives. The worker posts a call when
// it ends, so this only bounds the wait if that wake-up were lost.
constexpr std::chrono::milliseconds kWaitSlice{5};

}  // namespace

MainThreadDispatcher& MainThreadDispatcher::Instance() {
    static MainThreadDispatcher dispatcher;
    return dispatcher;
}

MainThreadDispatcher::MainThreadDispatcher() : mainThread_(std::this_thread::get_id()) {}

void MainThreadDispatcher::BindToCurrentThread() {
    mainThread_.store(std::this_thread::get_id());
}

bool MainThreadDispatcher::IsMainThread() const {
    return mainThread_.load() == std::this_thread::get_id();
}

void MainThreadDispatcher::Post(std::function<void()> call) {
    std::function<void()> wakeup;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        wakeup = wakeup_;
    }
    queued_.notify_all();
    // Outside the lock: a wake-up may post or process itself.
    if (wakeup) wakeup();
}

void MainThreadDispatcher::RunAndWait(const std::function<void()>& call) {
    if (IsMainThread()) {
        call();
        return;
    }
    // The state lives on this stack frame: the caller cannot return before the main thread has
    // signalled, which is the last thing the posted call touches.
    struct Completion {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        std::exception_ptr error;
    } completion;
    Post([&call, &completion] {
        std::exception_ptr error;
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(completion.mutex);
        completion.error = error;
        completion.done = true;
        completion.ran.notify_one();
    });
    std::unique_lock<std::mutex> lock(completion.mutex);
    completion.ran.wait(lock, [&completion] { return completion.done; });
    // A failure of the call belongs to the thread that asked for it, not to the event loop.
    if (completion.error) std::rethrow_exception(completion.error);
}

int MainThreadDispatcher::ProcessPending() {
    // Taken one at a time rather than as a batch: a call that waits for a thread serves the queue
    // itself, and the end of that thread may be queued right behind it.
    int count = 0;
    for (; count < kMaxCalls; ++count) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty()) break;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        if (!call) continue;
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(++d) {}
            ~Depth() { --depth; }
        } depth(callDepth_);
        call();
    }
    return count;
}

size_t MainThreadDispatcher::PendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

void MainThreadDispatcher::WaitForWork(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait_for(lock, timeout, [this] { return !calls_.empty(); });
}

void MainThreadDispatcher::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeup_ = std::move(wakeup);
}

// A derived class whose Execute uses its own members must call WaitFor in its own destructor:
// by the time this one runs, those members are gone.
Thread::~Thread() {
    if (started_ && thread_.joinable()) WaitFor();
}

void Thread::Start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread(&Thread::Run, this);
}

void Thread::WaitFor() {
    if (!started_ || !thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) return;  // a worker cannot join itself
    MainThreadDispatcher& dispatcher = MainThreadDispatcher::Instance();
    if (dispatcher.IsMainThread()) {
        // Serve hand-offs until OnTerminate has run: the worker may be blocked in Synchronize,
        // and OnTerminate itself is one. A thread past OnTerminate is only joined: reaping it
        // runs none of the other workers' hand-offs in the middle of its caller.
        while (!terminated_.load()) {
            dispatcher.ProcessPending();
            if (terminated_.load()) break;
            dispatcher.WaitForWork(kWaitSlice);
        }
    }
    // A wait nested in this one (inside a hand-off it served) may have joined already.
    if (thread_.joinable()) thread_.join();
}

void Thread::Synchronize(const std::function<void()>& call) {
    MainThreadDispatcher::Instance().RunAndWait(call);
}

void Thread::Run() {
    Execute();
    finished_.store(true);
    if (OnTerminate) Synchronize(OnTerminate);
    terminated_.store(true);
    // Wakes a main thread sleeping in WaitFor at once instead of after its time slice.
    MainThreadDispatcher::Instance().Post([] {});
}

}  // namespace kestrel
