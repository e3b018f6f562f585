/*
 * Exercises CopyIntoFolder on real files: what arrives in the target, what the result reports, and
 * what is left behind when a copy is refused, fails or is cancelled. Each test fills a source
 * folder, copies into the target folder that the fixture has made, and compares contents and
 * folder listings afterwards. The callbacks are the way into a running copy: one answers overwrite
 * questions, while the progress callback stops the copy by returning false and also serves as the
 * moment to swap names on disk. Tests that need a full or read-only target mount a scratch file
 * system over the target folder and skip themselves where that is impossible.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "test_support.h"

namespace kestrel {
namespace {

using testing::FolderNames;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Source and target live side by side in one temporary folder that is new for each test. Only the
// target is made up front; a test that opens a source file itself must first make the source
// folder.
class FileCopyTest : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string Src(const std::string& name) const { return dir_ / ("src/" + name); }
    // Without a name this is the target folder itself, with no trailing slash, which is the form
    // passed to CopyIntoFolder.
    std::string Dst(const std::string& name = "") const {
        return name.empty() ? dir_ / "dst" : dir_ / ("dst/" + name);
    }
    void SetUp() override { testing::MakeDir(Dst()); }
};

TEST_F(FileCopyTest, CopiesFilesFoldersAndLinksWithProgress) {
    WriteFile(Src("a b.txt"), "alpha");
    WriteFile(Src("tree/inner/deep.txt"), "deep");
    WriteFile(Src("tree/top.txt"), std::string(3u << 20, 'x'));  // several chunks
    // The link text is relative to the folder of the link. The copy must be a link too, which is
    // why it is examined with lstat below; stat would follow it to the regular file.
    ASSERT_EQ(symlink("a b.txt", Src("link").c_str()), 0);
    // Group and other rights differ here, so a target left with common default rights would not
    // pass the mode check below.
    chmod(Src("a b.txt").c_str(), 0640);
    size_t calls = 0;
    CopyProgress last;
    CopyCallbacks callbacks;
    // Returning true lets the copy go on. The last report is kept because it must show everything
    // done.
    callbacks.progress = [&](const CopyProgress& progress) {
        ++calls;
        last = progress;
        return true;
    };
    CopyResult result =
        CopyIntoFolder({Src("a b.txt"), Src("tree"), Src("link")}, Dst(), callbacks);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(ReadFile(Dst("a b.txt")), "alpha");
    EXPECT_EQ(ReadFile(Dst("tree/inner/deep.txt")), "deep");
    EXPECT_EQ(ReadFile(Dst("tree/top.txt")).size(), 3u << 20);
    struct stat status;
    ASSERT_EQ(lstat(Dst("link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(Dst("a b.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    // The two text files in the tree, "a b.txt" and the link make four; folders are not counted
    // here, unlike in result.copied.
    EXPECT_EQ(last.filesTotal, 4u);
    EXPECT_EQ(last.filesDone, 4u);
    EXPECT_EQ(last.bytesDone, last.bytesTotal);
    // More reports than files means that reporting is not limited to one call per finished file.
    EXPECT_GT(calls, 4u);
    // Four files and links, and the two folders that hold two of them.
    EXPECT_EQ(result.copied.size(), 6u);
    EXPECT_NE(std::find(result.copied.begin(), result.copied.end(), Dst("tree")),
              result.copied.end());
}

TEST_F(FileCopyTest, OverwriteQuestion) {
    struct Case {
        OverwriteAnswer answer;
        std::string first, second;
        bool cancelled;
    };
    // Yes and No hold for one file, so each of the two files raises a question. YesToAll settles
    // the second file and Cancel ends the copy, so these raise just one. With No the copy skips
    // the file and is not counted as cancelled.
    const Case cases[] = {
        {OverwriteAnswer::Yes, "new1", "new2", false},
        {OverwriteAnswer::No, "old1", "old2", false},
        {OverwriteAnswer::YesToAll, "new1", "new2", false},
        {OverwriteAnswer::Cancel, "old1", "old2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // All four files are written again for each case, since the previous answer may have
        // replaced the targets.
        WriteFile(Src("1"), "new1");
        WriteFile(Src("2"), "new2");
        WriteFile(Dst("1"), "old1");
        WriteFile(Dst("2"), "old2");
        int questions = 0;
        CopyCallbacks callbacks;
        callbacks.askOverwrite = [&](const std::string&) {
            ++questions;
            return c.answer;
        };
        CopyResult result = CopyIntoFolder({Src("1"), Src("2")}, Dst(), callbacks);
        EXPECT_EQ(result.cancelled, c.cancelled);
        EXPECT_EQ(ReadFile(Dst("1")), c.first);
        EXPECT_EQ(ReadFile(Dst("2")), c.second);
        EXPECT_EQ(questions,
                  c.answer == OverwriteAnswer::Yes || c.answer == OverwriteAnswer::No ? 2 : 1);
    }
    EXPECT_EQ(FolderNames(Dst()), (std::vector<std::string>{"1", "2"}));  // no temporary left
}

TEST_F(FileCopyTest, CancelLeavesNoHalfWrittenFile) {
    WriteFile(Src("big"), std::string(4u << 20, 'b'));
    WriteFile(Dst("big"), "old");
    CopyCallbacks callbacks;
    callbacks.askOverwrite = [](const std::string&) { return OverwriteAnswer::Yes; };
    // Stops the copy about halfway, at 2 of 4 MiB. By then the overwrite was agreed to and data
    // was written, yet the old content must still stand under the target name.
    callbacks.progress = [](const CopyProgress& progress) {
        return progress.bytesDone < (2u << 20);
    };
    CopyResult result = CopyIntoFolder({Src("big")}, Dst(), callbacks);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(ReadFile(Dst("big")), "old");
    EXPECT_EQ(FolderNames(Dst()), std::vector<std::string>{"big"});
}

TEST_F(FileCopyTest, ReadOnlyTargetIsReportedAndLeftClean) {
    // Root is not bound by the folder mode, so the copy would succeed and the checks would fail.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    WriteFile(Src("f"), "x");
    chmod(Dst().c_str(), 0555);
    CopyResult result = CopyIntoFolder({Src("f")}, Dst(), {});
    // Put back before any check runs, so that no later step meets a read-only folder.
    chmod(Dst().c_str(), 0755);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(result.copied.empty());
    EXPECT_EQ(FolderNames(Dst()), std::vector<std::string>{});
}

// ---- a target that cannot take the copy: full, or read-only

TEST_F(FileCopyTest, FullDiskSaysSoAndLeavesNoHalfWrittenFile) {
    // Has to come before the writes to the target: the mount covers the folder, and files put
    // there earlier would be hidden beneath it.
    testing::ScratchMount mount(Dst(), "size=256k");
    if (!mount.Mounted()) GTEST_SKIP() << "no small file system to fill: " << mount.Reason();
    WriteFile(Dst("replaced"), "old");
    WriteFile(Src("small"), "fits");
    // One MiB cannot fit into 256 KiB. "big" fails as a new name and "replaced" fails as an
    // overwrite, so both ways of writing a target are covered.
    WriteFile(Src("big"), std::string(1u << 20, 'b'));
    WriteFile(Src("replaced"), std::string(1u << 20, 'r'));
    CopyCallbacks callbacks;
    callbacks.askOverwrite = [](const std::string&) { return OverwriteAnswer::YesToAll; };
    CopyResult result =
        CopyIntoFolder({Src("small"), Src("big"), Src("replaced")}, Dst(), callbacks);
    EXPECT_FALSE(result.cancelled);
    // The first failure is named, in words a person can act on.
    EXPECT_EQ(result.error,
              "コピー先に書き込めません: " + Dst("big") + " (ディスクの空き容量が足りません)");
    // Only what arrived whole is listed, and a failure does not take back "small", which was
    // copied before it.
    EXPECT_EQ(result.copied, std::vector<std::string>{Dst("small")});
    EXPECT_EQ(ReadFile(Dst("small")), "fits");
    EXPECT_EQ(ReadFile(Dst("replaced")), "old");
    // No temporary file left, nothing under the name that did not fit.
    EXPECT_EQ(FolderNames(Dst()), (std::vector<std::string>{"replaced", "small"}));
}

TEST_F(FileCopyTest, ReadOnlyFileSystemSaysSoAndKeepsWhatWasThere) {
    testing::ScratchMount mount(Dst(), "size=1m");
    if (!mount.Mounted()) GTEST_SKIP() << "no file system to make read-only: " << mount.Reason();
    WriteFile(Dst("kept"), "old");
    // Only now, because the old file had to be written while the file system still accepted
    // writes.
    ASSERT_TRUE(mount.MakeReadOnly());
    WriteFile(Src("new"), "n");
    WriteFile(Src("kept"), "replacement");
    testing::MakeDir(Src("folder"));
    CopyCallbacks callbacks;
    callbacks.askOverwrite = [](const std::string&) { return OverwriteAnswer::YesToAll; };
    // Covers a new file, an overwrite and a new folder. None can be made, and the error names the
    // first of them.
    CopyResult result = CopyIntoFolder({Src("new"), Src("kept"), Src("folder")}, Dst(), callbacks);
    EXPECT_EQ(result.error,
              "コピー先に書き込めません: " + Dst("new") + " (読み取り専用のファイルシステムです)");
    EXPECT_TRUE(result.copied.empty());
    EXPECT_EQ(ReadFile(Dst("kept")), "old");
    EXPECT_EQ(FolderNames(Dst()), std::vector<std::string>{"kept"});
}

// ---- large copies: progress from the start, and a cancel leaves nothing half-written

TEST_F(FileCopyTest, TwoGigabyteFileReportsProgressAndCancels) {
    // This is 2147483648 bytes, one more than a signed 32-bit number can hold, so a byte count
    // kept in such a type would go wrong here.
    constexpr uint64_t kSize = uint64_t{2} << 30;
    // open() does not create missing parent folders.
    testing::MakeDir(dir_ / "src");
    {
        // Sparse: two gigabytes that take no room on the test's disk.
        const int fd = open(Src("huge").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize)), 0);
        close(fd);
    }
    std::vector<CopyProgress> reports;
    CopyCallbacks callbacks;
    // Cancelled at the first report that shows bytes moved.
    callbacks.progress = [&](const CopyProgress& progress) {
        reports.push_back(progress);
        // Goes on while nothing has moved, so there has to be a report with zero bytes before the
        // one that cancels; hence at least two reports below.
        return progress.bytesDone == 0;
    };
    CopyResult result = CopyIntoFolder({Src("huge")}, Dst(), callbacks);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.error.empty()) << result.error;
    ASSERT_GE(reports.size(), 2u);
    // The first report already carries the full totals, so sizes are gathered before any data is
    // copied.
    EXPECT_EQ(reports.front().bytesTotal, kSize);
    EXPECT_EQ(reports.front().filesTotal, 1u);
    EXPECT_EQ(reports.front().current, Src("huge"));
    EXPECT_GT(reports.back().bytesDone, 0u);
    // The cancel must take effect in the middle of the file, not once all of it has been copied.
    EXPECT_LT(reports.back().bytesDone, kSize);
    EXPECT_TRUE(result.copied.empty());
    EXPECT_EQ(FolderNames(Dst()), std::vector<std::string>{});
}

TEST_F(FileCopyTest, TenThousandFilesReportProgressAndCancelBetweenFiles) {
    constexpr size_t kFiles = 10000;
    for (size_t i = 0; i < kFiles; ++i) WriteFile(Src("many/f" + std::to_string(i)), "0123456789");
    size_t reports = 0;
    CopyCallbacks callbacks;
    // Cancelled at the first report after a file was done.
    callbacks.progress = [&](const CopyProgress& progress) {
        ++reports;
        // The totals must be complete in every report, 10000 files and 100000 bytes, and not grow
        // as the copy proceeds.
        EXPECT_EQ(progress.filesTotal, kFiles);
        EXPECT_EQ(progress.bytesTotal, kFiles * 10);
        return progress.filesDone == 0;
    };
    CopyResult result = CopyIntoFolder({Src("many")}, Dst(), callbacks);
    EXPECT_TRUE(result.cancelled);
    EXPECT_GT(reports, 1u);
    // What was copied is whole and is all there is; no temporary file.
    ASSERT_EQ(result.copied.size(), 1u);
    // Which file is copied first depends on the order of the folder listing, so its name is read
    // from the target instead of being assumed. The folder exists by now but is not among the
    // copied entries, as its content is incomplete.
    const std::vector<std::string> names = FolderNames(Dst("many"));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(Dst("many/" + names[0]), result.copied[0]);
    EXPECT_EQ(ReadFile(result.copied[0]), "0123456789");
}

TEST_F(FileCopyTest, RefusesToCopyOntoItselfOrIntoItself) {
    WriteFile(Dst("same"), "x");
    // Source and target are the same path here. Opening the target for writing could destroy the
    // very data that is to be read.
    CopyResult result = CopyIntoFolder({Dst("same")}, Dst(), {});
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(ReadFile(Dst("same")), "x");
    testing::MakeDir(Src("outer/inner"));
    // The target lies inside the source, so a copy that went ahead would keep meeting its own
    // output.
    result = CopyIntoFolder({Src("outer")}, Src("outer/inner"), {});
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(FolderNames(Src("outer/inner")), std::vector<std::string>{});
}

// ---- names swapped between the look at them and their use, from the progress callback

TEST_F(FileCopyTest, SourceSwappedForALinkIsNotFollowed) {
    WriteFile(Src("plain"), "plain");
    chmod(Src("plain").c_str(), 0644);
    WriteFile(dir_ / "secret", "secret");
    chmod((dir_ / "secret").c_str(), 0600);
    bool swapped = false;
    CopyCallbacks callbacks;
    // The report that names the file comes before its content is read, which leaves room for the
    // swap. The flag limits it to one time and turns true only if both calls worked; the assertion
    // after the copy then proves that the swap took place.
    callbacks.progress = [&](const CopyProgress& progress) {
        if (progress.current == Src("plain") && !swapped) {
            swapped = rename(Src("plain").c_str(), Src("moved").c_str()) == 0 &&
                      symlink((dir_ / "secret").c_str(), Src("plain").c_str()) == 0;
        }
        return true;
    };
    CopyResult result = CopyIntoFolder({Src("plain")}, Dst(), callbacks);
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(result.copied.empty());
    // Neither the secret text nor a link to it may appear in the target.
    EXPECT_EQ(FolderNames(Dst()), std::vector<std::string>{});
}

TEST_F(FileCopyTest, TargetFolderSwappedForALinkKeepsItsFiles) {
    for (const char* name : {"1", "2", "3"}) WriteFile(Src("tree/") + name, name);
    testing::MakeDir(dir_ / "elsewhere");
    bool swapped = false;
    CopyCallbacks callbacks;
    // By the first report for a file in the tree the target folder already exists, otherwise the
    // rename would fail. From then on the name "tree" leads to the other folder, so a copy that
    // looked its target up by path again would write there.
    callbacks.progress = [&](const CopyProgress& progress) {
        if (progress.current.starts_with(Src("tree/")) && !swapped) {
            swapped = rename(Dst("tree").c_str(), Dst("tree-made").c_str()) == 0 &&
                      symlink((dir_ / "elsewhere").c_str(), Dst("tree").c_str()) == 0;
        }
        return true;
    };
    CopyResult result = CopyIntoFolder({Src("tree")}, Dst(), callbacks);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(FolderNames(dir_ / "elsewhere"), std::vector<std::string>{});
    // The files went into the folder the copy made, wherever it was moved.
    EXPECT_EQ(FolderNames(Dst("tree-made")), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(ReadFile(Dst("tree-made/2")), "2");
    EXPECT_TRUE(result.error.empty()) << result.error;
}

TEST_F(FileCopyTest, SourceSwappedForAFifoIsRefusedWithoutWaiting) {
    WriteFile(Src("a"), "a");
    WriteFile(Src("b"), "b");
    bool swapped = false;
    // Frees a copy that waits on the FIFO for a writer, so that the old fault fails the test
    // instead of hanging it.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> rescued{false};
    // Waits at most a minute for the copy to finish. Opening a FIFO for writing with O_NONBLOCK
    // fails when nobody has it open for reading, so a valid descriptor proves that the copy was
    // stuck, and the open itself releases it.
    std::thread rescuer([&] {
        std::unique_lock lock(mutex);
        // The predicate covers wake-ups without cause and a copy that finished before this wait
        // began.
        if (done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) return;
        const int fd = open(Src("a").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        rescued = fd >= 0;
        if (fd >= 0) close(fd);
    });
    CopyCallbacks callbacks;
    callbacks.progress = [&](const CopyProgress& progress) {
        if (progress.current == Src("a") && !swapped)
            swapped = unlink(Src("a").c_str()) == 0 && mkfifo(Src("a").c_str(), 0644) == 0;
        return true;
    };
    CopyResult result = CopyIntoFolder({Src("a"), Src("b")}, Dst(), callbacks);
    {
        // Setting the flag under the lock keeps the notification from falling between the check of
        // the predicate and the start of the wait.
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    // Must come before the assertion: a failed ASSERT returns at once, and destroying a thread
    // that was not joined ends the whole program.
    rescuer.join();
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(rescued.load());
    EXPECT_EQ(result.error, "通常のファイルではありません: " + Src("a"));
    // The refused source does not stop the copy; the next one still arrives.
    EXPECT_EQ(result.copied, std::vector<std::string>{Dst("b")});
}

}  // namespace
}  // namespace kestrel
