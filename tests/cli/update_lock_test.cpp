// kestrel-find --update and the writer's lock of the data folder: while a window (here the test,
// holding the lock as a window does) or another update has the folder, an update refuses at once
// or, with --wait, waits; searches never wait.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "index/list_files.h"
#include "index/search_list.h"
#include "platform/folder_lock.h"
#include "test_support.h"

extern char** environ;

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::TempDir;
using testing::WriteFile;

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// A kestrel-find that runs while the test goes on; its standard error comes through a pipe.
class FindProcess {
  public:
    explicit FindProcess(const std::vector<std::string>& args) {
        std::string program = KESTREL_FIND_PATH;
        std::vector<std::string> words = args;
        std::vector<char*> argv = {program.data()};
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        err_ = fds[0];
    }
    ~FindProcess() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }
    FindProcess(const FindProcess&) = delete;  // owns the child and the pipe
    FindProcess& operator=(const FindProcess&) = delete;

    pid_t Pid() const { return pid_; }
    const std::string& Err() const { return errText_; }

    // Reads standard error until it holds `text` (true) or the program has closed it (false).
    bool WaitForErr(const std::string& text) {
        while (errText_.find(text) == std::string::npos)
            if (!ReadSome(-1)) return false;
        return true;
    }
    bool Running() {
        if (status_ >= 0) return false;
        int waitStatus = 0;
        if (waitpid(pid_, &waitStatus, WNOHANG) != pid_) return true;
        status_ = StatusOf(waitStatus);
        return false;
    }
    // Waits for the end (two minutes at most, then kills it) and gives the status.
    int Finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (Running() && std::chrono::steady_clock::now() < deadline) ReadSome(50);
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = 137;
        }
        while (ReadSome(0)) {
        }
        return status_;
    }

  private:
    bool ReadSome(int timeoutMs) {
        pollfd fd{err_, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t count = read(err_, buffer, sizeof buffer);
        if (count <= 0) return false;
        errText_.append(buffer, static_cast<size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int err_ = -1;
    int status_ = -1;
    std::string errText_;
};

// Whether process `pid` holds an flock on the file, as the kernel lists it: the test looks
// without taking the lock itself, which would make the program it watches refuse.
bool HoldsLock(pid_t pid, const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos) continue;  // a waiter, not a holder
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, holder, device;
        fields >> id >> kind >> advisory >> mode >> holder >> device;
        if (kind != "FLOCK" || holder != std::to_string(pid)) continue;
        const size_t colon = device.rfind(':');
        if (colon != std::string::npos &&
            device.substr(colon + 1) == std::to_string(static_cast<unsigned long>(status.st_ino)))
            return true;
    }
    return false;
}

class UpdateLock : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 30; ++i)
            WriteFile(app_ / ("c/folder" + std::to_string(i % 3) + "/f" + std::to_string(i)), "");
        testing::WriteDrivesIni(app_.Path(), {{'C', app_ / "c"}});
    }
    std::string Data() const { return DataDir(app_.Path()); }
    std::vector<std::string> Update(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"--appdir", app_.Path(), "--update"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // The files of the saved list; 0 when there is none.
    size_t SavedFiles() const {
        SearchList list;
        if (!LoadSearchList(app_.Path(), list)) return 0;
        return list.FileCount();
    }
    void AddFiles(int count, const std::string& folder) const {
        for (int i = 0; i < count; ++i)
            WriteFile(app_ / ("c/" + folder + "/" + std::to_string(i)), "");
    }

    TempDir app_;
};

TEST_F(UpdateLock, RefusedAtOnceWhileTheFolderIsInUse) {
    {
        FindProcess first(Update());
        ASSERT_EQ(first.Finish(), 0) << first.Err();
    }
    ASSERT_EQ(SavedFiles(), 30u);
    AddFiles(5, "later");
    FolderLock window;
    ASSERT_EQ(window.TryAcquire(Data()), FolderLock::State::Held);

    FindProcess refused(Update());
    EXPECT_EQ(refused.Finish(), 2);
    // The message names the folder and the way to wait.
    EXPECT_NE(refused.Err().find("データフォルダ「" + Data().substr(0, Data().size() - 1) + "」"),
              std::string::npos)
        << refused.Err();
    EXPECT_NE(refused.Err().find("使用中"), std::string::npos) << refused.Err();
    EXPECT_NE(refused.Err().find("--wait"), std::string::npos) << refused.Err();
    EXPECT_EQ(SavedFiles(), 30u);

    // A search only reads: it takes no lock and runs as before.
    FindProcess search({"--appdir", app_.Path(), "--count", "f1"});
    EXPECT_EQ(search.Finish(), 0) << search.Err();

    window.Release();
    FindProcess after(Update());
    EXPECT_EQ(after.Finish(), 0) << after.Err();
    EXPECT_EQ(SavedFiles(), 35u);
}

TEST_F(UpdateLock, WaitsForTheHolderWhenAsked) {
    FolderLock window;
    ASSERT_EQ(window.TryAcquire(Data()), FolderLock::State::Held);
    FindProcess waiting(Update({"--wait"}));
    ASSERT_TRUE(waiting.WaitForErr("待っています")) << waiting.Err();
    // It cannot have saved: the test holds the lock.
    EXPECT_TRUE(waiting.Running());
    EXPECT_EQ(SavedFiles(), 0u);
    window.Release();
    EXPECT_EQ(waiting.Finish(), 0) << waiting.Err();
    EXPECT_EQ(SavedFiles(), 30u);
}

TEST_F(UpdateLock, InterruptedWhileWaitingChangesNothing) {
    FolderLock window;
    ASSERT_EQ(window.TryAcquire(Data()), FolderLock::State::Held);
    FindProcess waiting(Update({"--wait"}));
    ASSERT_TRUE(waiting.WaitForErr("待っています")) << waiting.Err();
    kill(waiting.Pid(), SIGINT);
    EXPECT_EQ(waiting.Finish(), 130) << waiting.Err();
    EXPECT_NE(waiting.Err().find("中止しました"), std::string::npos) << waiting.Err();
    EXPECT_EQ(SavedFiles(), 0u);
}

// Two updates at once: the first holds the folder (stopped while it does), the second refuses;
// the list afterwards is the first one's, whole.
TEST_F(UpdateLock, SecondOfTwoUpdatesRefuses) {
    AddFiles(3000, "many");
    const std::string lockFile = Data() + kFolderLockFile;
    // The first update may end before the test sees it hold the lock: then it starts again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        FindProcess first(Update());
        bool caught = false;
        while (first.Running())
            if (HoldsLock(first.Pid(), lockFile)) {
                kill(first.Pid(), SIGSTOP);
                caught = true;
                break;
            }
        if (!caught) {
            ASSERT_EQ(first.Finish(), 0) << first.Err();
            continue;
        }
        FindProcess second(Update());
        const int secondStatus = second.Finish();
        kill(first.Pid(), SIGCONT);
        EXPECT_EQ(secondStatus, 2) << second.Err();
        EXPECT_NE(second.Err().find("使用中"), std::string::npos) << second.Err();
        EXPECT_EQ(first.Finish(), 0) << first.Err();
        SearchList list;
        ASSERT_TRUE(LoadSearchList(app_.Path(), list));
        LoadDriveCounts(app_.Path(), list);
        EXPECT_EQ(list.FileCount(), 3030u);
        EXPECT_EQ(list.FileDriveCounts, std::vector<std::string>{"C=3030"});
        return;
    }
    FAIL() << "the first update never was seen holding the lock";
}

TEST_F(UpdateLock, WaitBelongsToUpdate) {
    FindProcess alone({"--appdir", app_.Path(), "--wait", "f1"});
    EXPECT_EQ(alone.Finish(), 2);
    EXPECT_NE(alone.Err().find("--wait は --update と一緒に"), std::string::npos) << alone.Err();
}

}  // namespace
}  // namespace kestrel
