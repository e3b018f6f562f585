#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

// A worker whose Execute is the given function.
class LambdaThread : public Thread {
  public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    // Execute uses body_, so the wait must happen before it is destroyed.
    ~LambdaThread() override { WaitFor(); }
    using Thread::Synchronize;

  protected:
    void Execute() override { body_(*this); }

  private:
    std::function<void(LambdaThread&)> body_;
};

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainThreadDispatcher::Instance().BindToCurrentThread();
        MainThreadDispatcher::Instance().ProcessPending();  // leftovers of earlier tests
    }
    void TearDown() override { MainThreadDispatcher::Instance().SetWakeup(nullptr); }

    const std::thread::id mainId_ = std::this_thread::get_id();
};

// ---- hand-offs

TEST_F(ThreadTest, SynchronizeRunsOnTheMainThread) {
    std::thread::id ranOn;
    int value = 0;  // plain int: only the main thread touches it
    LambdaThread worker([&](LambdaThread& self) {
        self.Synchronize([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(ranOn, mainId_);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(worker.Finished());
}

TEST_F(ThreadTest, OnTerminateRunsOnTheMainThreadBeforeWaitForReturns) {
    std::thread::id ranOn;
    bool finishedSeen = false;
    bool terminated = false;
    LambdaThread worker([](LambdaThread&) {});
    worker.OnTerminate = [&] {
        ranOn = std::this_thread::get_id();
        finishedSeen = worker.Finished();
        terminated = true;
    };
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(terminated);
    EXPECT_EQ(ranOn, mainId_);
    EXPECT_TRUE(finishedSeen);  // Execute has returned by then
}

TEST_F(ThreadTest, WaitForServesAWorkerBlockedInSynchronize) {
    std::atomic<bool> mainWaiting{false};
    int steps = 0;
    LambdaThread worker([&](LambdaThread& self) {
        while (!mainWaiting.load()) std::this_thread::yield();
        for (int i = 0; i < 10; ++i) self.Synchronize([&] { ++steps; });
    });
    worker.OnTerminate = [&] { ++steps; };
    worker.Start();
    mainWaiting.store(true);
    worker.WaitFor();
    EXPECT_EQ(steps, 11);
}

TEST_F(ThreadTest, StopFlagEndsALoopingWorker) {
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    LambdaThread worker([&](LambdaThread&) {
        while (!stop.load()) rounds.fetch_add(1);
    });
    worker.Start();
    while (rounds.load() == 0) std::this_thread::yield();
    EXPECT_FALSE(worker.Finished());
    stop.store(true);
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
}

TEST_F(ThreadTest, SeveralWorkersSynchronizeAtOnce) {
    constexpr int kWorkers = 4;
    constexpr int kCalls = 50;
    int total = 0;  // plain int: every increment runs on the main thread
    bool allOnMain = true;
    std::atomic<int> ready{0};
    std::vector<std::unique_ptr<LambdaThread>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(std::make_unique<LambdaThread>([&](LambdaThread& self) {
            ready.fetch_add(1);
            while (ready.load() < kWorkers) std::this_thread::yield();
            for (int i = 0; i < kCalls; ++i) {
                self.Synchronize([&] {
                    allOnMain = allOnMain && std::this_thread::get_id() == mainId_;
                    ++total;
                });
            }
        }));
    }
    for (auto& worker : workers) worker->Start();
    // Waiting for the first one serves all of them; the rest may already be done.
    for (auto& worker : workers) worker->WaitFor();
    EXPECT_EQ(total, kWorkers * kCalls);
    EXPECT_TRUE(allOnMain);
}

TEST_F(ThreadTest, WaitForOnAThreadNeverStartedReturns) {
    bool ran = false;
    LambdaThread worker([&](LambdaThread&) { ran = true; });
    worker.WaitFor();
    EXPECT_FALSE(worker.Started());
    EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, AFailedCallReachesTheWorkerThatAskedForIt) {
    std::atomic<bool> caught{false};
    LambdaThread worker([&](LambdaThread& self) {
        try {
            self.Synchronize([] { throw std::runtime_error("bad"); });
        } catch (const std::runtime_error&) {
            caught.store(true);
        }
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(caught.load());
}

// ---- waits inside waits
// A hand-off served inside one wait may itself wait for the same thread: the window's search stop
// runs inside another stop's wait when the list builder's last hand-off types a query again.

// Fails the test instead of hanging it when a wait never returns.
class Watchdog {
  public:
    explicit Watchdog(const char* what) : what_(what), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        done_.store(true);
        thread_.join();
    }

  private:
    void Watch() {
        for (int i = 0; i < 3000 && !done_.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done_.load()) return;
        std::fprintf(stderr, "deadlock: %s\n", what_);
        std::_Exit(3);
    }
    const char* what_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(ThreadTest, AWaitNestedInAnotherWaitForTheSameThreadJoinsItOnce) {
    std::atomic<bool> go{false};
    int terminations = 0;
    LambdaThread search([&](LambdaThread&) {
        while (!go.load()) std::this_thread::yield();
    });
    search.OnTerminate = [&] { ++terminations; };
    bool nestedReturned = false;
    LambdaThread builder([&](LambdaThread& self) {
        self.Synchronize([&] {
            go.store(true);
            search.WaitFor();
            nestedReturned = true;
        });
    });
    search.Start();
    builder.Start();
    // Served inside this wait: the builder's hand-off, which waits for the same search thread.
    while (MainThreadDispatcher::Instance().PendingCount() == 0) std::this_thread::yield();
    Watchdog watchdog("nested wait for the same thread");
    search.WaitFor();
    builder.WaitFor();
    EXPECT_TRUE(nestedReturned);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(search.Finished());
    search.WaitFor();  // a third wait finds it stopped
}

TEST_F(ThreadTest, ANestedWaitServesTheHandOffsQueuedBehindTheCallThatWaits) {
    // The call that waits and the end of the thread it waits for are queued together, the wait
    // first: the nested wait must still reach the end queued behind it.
    MainThreadDispatcher& dispatcher = MainThreadDispatcher::Instance();
    std::atomic<bool> go{false};
    bool terminated = false;
    LambdaThread search([&](LambdaThread&) {
        while (!go.load()) std::this_thread::yield();
    });
    search.OnTerminate = [&] { terminated = true; };
    search.Start();
    dispatcher.Post([&] { search.WaitFor(); });
    go.store(true);
    while (dispatcher.PendingCount() < 2) std::this_thread::yield();  // the OnTerminate too
    Watchdog watchdog("nested wait behind its own hand-off");
    while (!terminated) {
        dispatcher.ProcessPending();
        dispatcher.WaitForWork(std::chrono::milliseconds(10));
    }
    search.WaitFor();
    EXPECT_TRUE(terminated);
}

// ---- the dispatcher alone

// The window puts off a close inside a hand-off: the close would wait for the worker that waits
// for the hand-off.
TEST_F(ThreadTest, DispatcherTellsWhenAHandOffRuns) {
    MainThreadDispatcher& dispatcher = MainThreadDispatcher::Instance();
    EXPECT_FALSE(dispatcher.InCall());
    bool inSynchronize = false, inOnTerminate = false, inNested = false;
    LambdaThread worker([&](LambdaThread& self) {
        self.Synchronize([&] {
            inSynchronize = dispatcher.InCall();
            // A wait inside the hand-off still runs inside it.
            dispatcher.Post([&] { inNested = dispatcher.InCall(); });
            dispatcher.ProcessPending();
        });
    });
    worker.OnTerminate = [&] { inOnTerminate = dispatcher.InCall(); };
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(inSynchronize);
    EXPECT_TRUE(inNested);
    EXPECT_TRUE(inOnTerminate);
    EXPECT_FALSE(dispatcher.InCall());
    // A call that fails leaves the count as it was.
    dispatcher.Post([] { throw std::runtime_error("posted"); });
    EXPECT_THROW(dispatcher.ProcessPending(), std::runtime_error);
    EXPECT_FALSE(dispatcher.InCall());
}

TEST_F(ThreadTest, DispatcherRunsInlineOnTheMainThread) {
    bool ran = false;
    MainThreadDispatcher::Instance().RunAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, DispatcherRunsPostedCallsInOrderIncludingTheirFollowUps) {
    MainThreadDispatcher& dispatcher = MainThreadDispatcher::Instance();
    std::atomic<int> wakeups{0};
    dispatcher.SetWakeup([&] { wakeups.fetch_add(1); });
    std::vector<int> order;
    std::thread poster([&] {
        dispatcher.Post([&] { order.push_back(1); });
        dispatcher.Post([&] {
            order.push_back(2);
            dispatcher.Post([&] { order.push_back(4); });
        });
        dispatcher.Post([&] { order.push_back(3); });
    });
    poster.join();
    EXPECT_EQ(wakeups.load(), 3);
    EXPECT_EQ(dispatcher.ProcessPending(), 4);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(dispatcher.ProcessPending(), 0);
}

TEST_F(ThreadTest, WaitForWorkWakesWhenACallIsQueued) {
    MainThreadDispatcher& dispatcher = MainThreadDispatcher::Instance();
    std::atomic<bool> ran{false};
    std::thread poster([&] { dispatcher.Post([&] { ran.store(true); }); });
    // Loops until the call has arrived; a lost notification would only make it slower.
    while (!ran.load()) {
        dispatcher.WaitForWork(std::chrono::milliseconds(1000));
        dispatcher.ProcessPending();
    }
    poster.join();
    EXPECT_TRUE(ran.load());
}

TEST_F(ThreadTest, BindToCurrentThreadMovesTheMainThread) {
    MainThreadDispatcher& dispatcher = MainThreadDispatcher::Instance();
    bool otherWasMain = false;
    bool mainStillMain = true;
    std::thread other([&] {
        dispatcher.BindToCurrentThread();
        otherWasMain = dispatcher.IsMainThread();
    });
    other.join();
    mainStillMain = dispatcher.IsMainThread();
    dispatcher.BindToCurrentThread();
    EXPECT_TRUE(otherWasMain);
    EXPECT_FALSE(mainStillMain);
    EXPECT_TRUE(dispatcher.IsMainThread());
}

}  // namespace
}  // namespace kestrel
