// Saving the list in a child process that is killed at random moments: whatever the moment, the
// next load sees the whole list of one save or of the other, never the files of both.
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
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/list_files.h"
#include "test_support.h"

extern char** environ;

namespace kestrel {
namespace {

using testing::TempDir;

constexpr const char* kLoopDirVariable = "KESTREL_TEST_SAVE_LOOP_DIR";
constexpr int kReadyFd = 3;

// Two lists of the same shape whose six files have the same sizes and different bytes, so that
// neither a count nor a size tells a mix of them from either one.
SearchList KillTestList(int variant) {
    SearchList list;
    const char drive = variant == 0 ? 'C' : 'D';
    const std::string root = std::string(1, drive) + ":";
    const int folders = 200;
    const int files = 20000;
    EntryInfo info{PackTimeText(variant == 0 ? "2024/01/02 03:04" : "2025/06/07 08:09"),
                   PackTimeText(variant == 0 ? "2024/05/06 07:08" : "2025/10/11 12:13"), 0x20, 0};
    list.AppendDriveRoot(root);
    for (int i = 1; i < folders; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "%s\\folder%04d%c", root.c_str(), i, 'a' + variant);
        list.AppendFolder(path, info);
    }
    info.attr = 0x10;
    for (int k = 0; k < files; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "file%06d%c.txt", k, 'a' + variant);
        info.sizeKB = static_cast<uint64_t>((k + variant) % 9) + 1;
        list.AppendFile(static_cast<uint32_t>(k % folders), name, info);
    }
    RebuildDriveCounts(list);
    return list;
}

std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// All six lists as one text, to compare whole sets.
std::string SetText(const SearchList& list) {
    std::string text = Join(list.FolderPathsText()) + "|" + Join(list.FolderInfosText()) + "|" +
                       Join(list.FileNamesText()) + "|" + Join(list.FileInfosText()) + "|";
    for (const std::string& line : list.FolderDriveCounts) text += line + ",";
    text += "|";
    for (const std::string& line : list.FileDriveCounts) text += line + ",";
    return text;
}

// In the child: saves the two lists in turn until it is killed.
class SaveLoop : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* appDir = std::getenv(kLoopDirVariable);
        if (!appDir) return;
        const SearchList lists[2] = {KillTestList(0), KillTestList(1)};
        // The first save also starts threads; it writes what is there already, so that the
        // kills fall on saves as quick as the parent measured.
        if (!SaveSearchList(appDir, lists[0])) _exit(4);
        if (write(kReadyFd, "r", 1) != 1) _exit(3);
        for (int round = 1;; ++round)
            if (!SaveSearchList(appDir, lists[round % 2])) _exit(4);
    }
};
const ::testing::Environment* const gSaveLoop = ::testing::AddGlobalTestEnvironment(new SaveLoop);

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

// Starts the saving child; returns its pid, and the read end of its ready pipe in readyFd.
pid_t StartSaver(const std::string& appDir, int& readyFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kReadyFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string filter = "--gtest_filter=ListFilesKill.*";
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

TEST(ListFilesKill, KilledSavesLeaveOneWholeSet) {
    if (std::getenv(kLoopDirVariable)) return;  // the child itself
    TempDir app;
    const SearchList lists[2] = {KillTestList(0), KillTestList(1)};
    const std::string texts[2] = {SetText(lists[0]), SetText(lists[1])};
    ASSERT_NE(texts[0], texts[1]);

    // How long one save takes here (the shortest of a few: the first also starts threads and
    // makes the files), so that the kills spread over the child's first saves.
    int64_t saveMicros = std::numeric_limits<int64_t>::max();
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(SaveSearchList(app.Path(), lists[0]));
        auto took = std::chrono::steady_clock::now() - start;
        saveMicros = std::min<int64_t>(
            saveMicros, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }

    std::mt19937 random(20241217);
    const int trials = TrialCount();
    int wholeSets[2] = {0, 0};
    int mixed = 0;
    int cutInRenames = 0;
    for (int trial = 0; trial < trials; ++trial) {
        int readyFd = -1;
        pid_t child = StartSaver(app.Path(), readyFd);
        ASSERT_GT(child, 0);
        char ready = 0;
        ssize_t got = read(readyFd, &ready, 1);
        close(readyFd);
        if (got == 1) {
            std::uniform_int_distribution<int64_t> delay(0, 3 * saveMicros);
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(got, 1) << "the saving child did not start";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed to save";

        // Kills between the new record and the last rename find the previous set.
        if (CheckListSet(app.Path()) == ListSetSource::Previous) ++cutInRenames;
        SearchList loaded;
        ASSERT_TRUE(LoadSearchList(app.Path(), loaded)) << "trial " << trial;
        LoadDriveCounts(app.Path(), loaded);
        const std::string text = SetText(loaded);
        if (text == texts[0])
            ++wholeSets[0];
        else if (text == texts[1])
            ++wholeSets[1];
        else
            ++mixed;
    }
    std::printf(
        "%d mixed sets of %d kills (%d first list, %d second list, %d cut between the record and "
        "the last rename; a save takes %lld us)\n",
        mixed, trials, wholeSets[0], wholeSets[1], cutInRenames,
        static_cast<long long>(saveMicros));
    EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace kestrel
