// The writer's lock of a data folder: one holder at a time, waiting and giving up, and a lock
// that neither a killed holder nor a program it started keeps.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace kestrel {
namespace {

using State = FolderLock::State;
using testing::MakeDir;
using testing::TempDir;
using testing::WriteFile;

TEST(FolderLock, OneHolderAtATime) {
    TempDir dir;
    FolderLock first, second;
    EXPECT_EQ(first.TryAcquire(dir.Path()), State::Held);
    EXPECT_EQ(first.TryAcquire(dir.Path()), State::Held);  // held already: nothing changes
    EXPECT_EQ(second.TryAcquire(dir.Path() + "/"), State::Busy);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_EQ(second.TryAcquire(dir.Path()), State::Held);
    EXPECT_EQ(first.TryAcquire(dir.Path()), State::Busy);
}

TEST(FolderLock, GoesWithItsObject) {
    TempDir dir;
    {
        FolderLock held;
        ASSERT_EQ(held.TryAcquire(dir.Path()), State::Held);
    }
    FolderLock next;
    EXPECT_EQ(next.TryAcquire(dir.Path()), State::Held);
}

TEST(FolderLock, WaitsUntilReleasedOrTold) {
    TempDir dir;
    FolderLock holder, waiter;
    ASSERT_EQ(holder.TryAcquire(dir.Path()), State::Held);
    // Told to stop after three tries while the holder keeps it.
    int asked = 0;
    EXPECT_EQ(waiter.Acquire(
                  dir.Path(), [&] { return ++asked >= 3; }, 1),
              State::Busy);
    EXPECT_GE(asked, 3);
    EXPECT_FALSE(waiter.Held());
    // The holder lets go while the waiter waits.
    asked = 0;
    EXPECT_EQ(waiter.Acquire(
                  dir.Path(),
                  [&] {
                      if (++asked == 3) holder.Release();
                      return false;
                  },
                  1),
              State::Held);
    EXPECT_TRUE(waiter.Held());
}

TEST(FolderLock, NoLockWhereNoFileCanBeMade) {
    TempDir dir;
    MakeDir(dir / "locked-name/" + kFolderLockFile);  // a folder where the file should be
    WriteFile(dir / "target", "");
    MakeDir(dir / "linked");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "linked/" + kFolderLockFile).c_str()), 0);
    struct Case {
        const char* what;
        std::string folder;
    };
    const Case cases[] = {
        {"missing folder", dir / "missing"},
        {"a folder in the file's place", dir / "locked-name"},
        {"a symbolic link in the file's place", dir / "linked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderLock lock;
        EXPECT_EQ(lock.TryAcquire(c.folder), State::Unavailable);
        EXPECT_EQ(lock.Acquire(c.folder, nullptr, 1), State::Unavailable);  // nothing to wait for
        EXPECT_FALSE(lock.Held());
    }
}

// A holder killed with SIGKILL leaves the lock free: nothing stale to clean up by hand.
TEST(FolderLock, KilledHolderLeavesItFree) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FolderLock lock;
        const char answer = lock.TryAcquire(dir.Path()) == State::Held ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');
    FolderLock mine;
    EXPECT_EQ(mine.TryAcquire(dir.Path()), State::Busy);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(mine.TryAcquire(dir.Path()), State::Held);
}

// The window starts other programs (open with, send to, the help viewer): they must not keep
// the folder locked once the window is gone.
TEST(FolderLock, ProgramsStartedByTheHolderDoNotKeepIt) {
    TempDir dir;
    FolderLock lock;
    ASSERT_EQ(lock.TryAcquire(dir.Path()), State::Held);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    lock.Release();
    FolderLock next;
    // The child may not have reached exec yet, when it still shares the descriptor: it lets go
    // at exec, so this waits for that and no longer.
    int tries = 0;
    EXPECT_EQ(next.Acquire(
                  dir.Path(), [&] { return ++tries > 3000; }, 10),
              State::Held);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace kestrel
