// A worker thread in the shape the main window drives: created idle, started explicitly;
// `Synchronize` runs a call on the main thread and waits for it; `OnTerminate` runs on the main
// thread after `Execute` returns; `WaitFor` on the main thread keeps serving those hand-offs, so a
// worker blocked in `Synchronize` can never deadlock the wait.
//
// The main thread is the one that first touches the dispatcher (or calls BindToCurrentThread).
// A GUI installs a wake-up that schedules ProcessPending in its event loop; a console program
// serves hand-offs only inside WaitFor or by calling ProcessPending itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrel {

class MainThreadDispatcher {
  public:
    static MainThreadDispatcher& Instance();

    void BindToCurrentThread();
    bool IsMainThread() const;

    // Queues the call for the main thread; any thread.
    void Post(std::function<void()> call);
    // Runs the call on the main thread and returns when it has run; inline on the main thread.
    void RunAndWait(const std::function<void()>& call);
    // Main thread: runs the queued calls one at a time; returns how many ran. A call may itself
    // process (a wait inside a wait): it then finds the calls queued behind it.
    int ProcessPending();
    size_t PendingCount() const;
    // Main thread: whether a queued call is running now, further up the stack. A worker waits
    // for that call to end, so the main thread must not wait for workers until it has.
    bool InCall() const { return callDepth_ > 0; }
    // Main thread: waits until a call is queued or the time is up.
    void WaitForWork(std::chrono::milliseconds timeout);
    // Called (from any thread) after each Post; a GUI schedules ProcessPending with it.
    void SetWakeup(std::function<void()> wakeup);

  private:
    MainThreadDispatcher();
    // The queue is the one place where threads meet under a lock: it is the hand-off itself.
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> calls_;
    std::function<void()> wakeup_;
    std::atomic<std::thread::id> mainThread_;
    int callDepth_ = 0;  // main thread only
};

class Thread {
  public:
    Thread() = default;
    // Waits for a started thread: a thread object never outlives its work.
    virtual ~Thread();
    Thread(const Thread&) = delete;  // owns a running std::thread
    Thread& operator=(const Thread&) = delete;

    void Start();
    // Returns once Execute has returned and OnTerminate has run. On the main thread it serves
    // hand-offs meanwhile; one of them may wait for the same thread again (a stop inside a stop):
    // the thread is joined once and every wait returns.
    void WaitFor();
    bool Started() const { return started_; }
    // Execute has returned (OnTerminate may still be pending).
    bool Finished() const { return finished_.load(); }
    // OnTerminate has run: the thread only ends now, so a wait merely joins it.
    bool Terminated() const { return terminated_.load(); }

    // Runs on the main thread after Execute returns, before WaitFor returns.
    std::function<void()> OnTerminate;

  protected:
    virtual void Execute() = 0;
    void Synchronize(const std::function<void()>& call);

  private:
    void Run();

    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};  // OnTerminate has run
};

}  // namespace kestrel
