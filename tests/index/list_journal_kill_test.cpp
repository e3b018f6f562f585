// Small changes made through the list's owner in a child process that is killed at random
// moments: whatever the moment, the next load sees the saved list with a whole prefix of the
// changes applied, never a part of one, and never one without those before it. The owner folds
// its journal into a full save every few changes, so the kills fall on appends, on full saves
// and on the journal's replacement alike.
//
// KESTREL_KILL_TRIALS sets the number of kills (100 by default) for a longer run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_maintenance.h"
#include "index/list_owner.h"
#include "test_support.h"

extern char** environ;

namespace kestrel {
namespace {

using testing::TempDir;

constexpr const char* kLoopDirVariable = "KESTREL_TEST_JOURNAL_LOOP_DIR";
constexpr int kReadyFd = 3;
constexpr int kFolders = 200;
constexpr int kFiles = 20000;
constexpr int kFilesPerChange = 5;
constexpr int kChanges = kFiles / kFilesPerChange;

SearchList BaseList() {
    SearchList list;
    const EntryInfo info{PackTimeText("2024/01/02 03:04"), PackTimeText("2024/05/06 07:08"), 0x10,
                         1};
    list.AppendDriveRoot("C:");
    for (int i = 1; i < kFolders; ++i) list.AppendFolder("C:\\folder" + std::to_string(i), info);
    for (int k = 0; k < kFiles; ++k)
        list.AppendFile(static_cast<uint32_t>(k % kFolders), "file" + std::to_string(k), info);
    RebuildDriveCounts(list);
    return list;
}

// Change c removes files c, c + kChanges, ...: spread over the list and its folders.
std::vector<RowEntry> ChangeRows(const SearchList& base, int change) {
    std::vector<RowEntry> rows;
    for (int i = 0; i < kFilesPerChange; ++i)
        rows.push_back({FileEntryPath(base, static_cast<size_t>(change + i * kChanges)), 1, -1});
    return rows;
}

// In the child: one change after the other, each made durable before the next, until killed.
class JournalLoop : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* appDir = std::getenv(kLoopDirVariable);
        if (!appDir) return;
        const SearchList base = BaseList();
        ListOwner owner(appDir, [](std::function<void()>) {});
        if (!owner.Load()) _exit(4);
        owner.SetFoldRecordsForTesting(8 * kFilesPerChange);
        for (int change = 0; change < kChanges; ++change) {
            if (owner.RemoveRows(ChangeRows(base, change)).removed != kFilesPerChange) _exit(5);
            owner.Flush();
            if (owner.Changed()) _exit(6);
            if (change == 0 && write(kReadyFd, "r", 1) != 1) _exit(3);
        }
        _exit(0);
    }
};
const ::testing::Environment* const gJournalLoop =
    ::testing::AddGlobalTestEnvironment(new JournalLoop);

int TrialCount() {
    const char* text = std::getenv("KESTREL_KILL_TRIALS");
    int count = text ? std::atoi(text) : 0;
    if (count > 0) return count;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 10;  // a sanitized child takes most of a second to start: enough to check its memory
#else
    return 100;
#endif
}

pid_t StartChanger(const std::string& appDir, int& readyFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kReadyFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string filter = "--gtest_filter=ListJournalKill.*";
    char* argv[] = {const_cast<char*>("engine_tests"), filter.data(), nullptr};
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) variables.push_back(*e);
    variables.push_back(std::string(kLoopDirVariable).append("=").append(appDir));
    std::vector<char*> env;
    for (std::string& variable : variables) env.push_back(variable.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    readyFd = fds[0];
    return pid;
}

TEST(ListJournalKill, KilledChangesLeaveAWholePrefixOfThem) {
    if (std::getenv(kLoopDirVariable)) return;  // the child itself
    const SearchList base = BaseList();
    std::vector<std::set<std::string>> changes;
    for (int change = 0; change < kChanges; ++change) {
        std::set<std::string> paths;
        for (const RowEntry& row : ChangeRows(base, change)) paths.insert(row.path);
        changes.push_back(std::move(paths));
    }

    std::mt19937 random(20261218);
    const int trials = TrialCount();
    int prefixes = 0, broken = 0, longest = 0;
    for (int trial = 0; trial < trials; ++trial) {
        TempDir app;
        ASSERT_TRUE(SaveSearchList(app.Path(), base));
        int readyFd = -1;
        const pid_t child = StartChanger(app.Path(), readyFd);
        ASSERT_GT(child, 0);
        char ready = 0;
        const ssize_t got = read(readyFd, &ready, 1);
        close(readyFd);
        if (got == 1) {
            std::uniform_int_distribution<int> delay(0, 120);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(got, 1) << "the changing child did not start";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the changing child failed: " << WEXITSTATUS(status);

        SearchList loaded;
        ASSERT_TRUE(LoadJournaledList(app.Path(), loaded)) << "trial " << trial;
        std::set<std::string> removed;
        for (size_t k = 0; k < base.FileCount(); ++k) removed.insert(FileEntryPath(base, k));
        for (size_t k = 0; k < loaded.FileCount(); ++k) removed.erase(FileEntryPath(loaded, k));
        // The changes applied must be changes 0 .. m-1, each whole.
        const size_t m = removed.size() / kFilesPerChange;
        std::set<std::string> expected;
        for (size_t c = 0; c < m; ++c) expected.insert(changes[c].begin(), changes[c].end());
        const bool prefix = removed == expected && loaded.FolderCount() == base.FolderCount() &&
                            loaded.FileCount() + removed.size() == base.FileCount() &&
                            RemovalCounters(loaded).Exact();
        // Change 0 was durable before the child said it was ready.
        if (prefix && m >= 1) {
            ++prefixes;
            longest = std::max(longest, static_cast<int>(m));
        } else {
            ++broken;
            ADD_FAILURE() << "trial " << trial << ": " << removed.size()
                          << " files removed, not a whole prefix of the changes";
        }
    }
    std::printf("%d of %d kills left a whole prefix of the changes (up to %d changes)\n", prefixes,
                trials, longest);
    EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace kestrel
