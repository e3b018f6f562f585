/*
 * Exercises atomic file writing, whole-file reading and folder creation against a real file
 * system. A write goes through Open, Write, Finish and Commit in that order: the bytes collect in
 * a temporary file beside the target, and the target's name shows them only after Commit.
 * Destroying the writer without Commit removes the temporary file and leaves the target alone. The
 * writing tests use a temporary folder of their own, then compare contents, modes and the full set
 * of names left in it, so a stray temporary file fails them. The umask is state of the whole
 * process, so the permission tests set it through a guard that restores it.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_support.h"

// POSIX has the program declare this itself; the spawn below passes it on so that the child gets
// the same environment.
extern char** environ;

namespace kestrel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Returning a set makes comparisons independent of the order in which the folder yields its
// entries, which is unspecified. Names starting with a dot are included.
std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The mask drops the file type bits of st_mode and keeps the permission bits together with setuid,
// setgid and sticky, so results compare directly with octal modes such as 0644.
mode_t PermissionsOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// umask() returns the mask it replaces, which is the only value needed to undo it. Guards may
// nest, since they are destroyed in reverse order and so each puts back the mask that was in force
// when it was made.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

  private:
    mode_t old_;
};

// ---- replacing and abandoning

TEST(AtomicFile, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::string target = dir / "list.txt";
    WriteFile(target, "old content that is longer than the new one");
    AtomicFile file(target);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("new "));
    // The length is given because a plain literal would end at the NUL. The 4 bytes of the first
    // write and these 8 make the 12 expected after Commit.
    ASSERT_TRUE(file.Write(std::string_view("with\0nul", 8)));
    ASSERT_TRUE(file.Finish());
    // Finish alone must not touch the target; readers see the old content until Commit.
    EXPECT_EQ(ReadFile(target), "old content that is longer than the new one");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(target), std::string("new with\0nul", 12));
    EXPECT_EQ(FolderNames(dir.Path()), std::set<std::string>{"list.txt"});
}

TEST(AtomicFile, WhileOpenTheBytesGoToATemporaryFileBesideTheTarget) {
    TempDir dir;
    std::string target = dir / "list.txt";
    AtomicFile file(target);
    ASSERT_TRUE(file.Open());
    std::set<std::string> names = FolderNames(dir.Path());
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest of the name.
    EXPECT_EQ(names.begin()->rfind("list.txt.tmp-", 0), 0u) << *names.begin();
    EXPECT_FALSE(FileExists(target));
}

TEST(AtomicFile, UncommittedFileLeavesOldContentAndNoTemporaryFile) {
    TempDir dir;
    std::string target = dir / "list.txt";
    WriteFile(target, "old");
    {
        // The inner scopes run the destructor before the folder is checked: once with the file
        // still being written, once after Finish.
        AtomicFile file(target);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("never committed"));
    }
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.Write("finished but never committed"));
        ASSERT_TRUE(file.Finish());
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderNames(dir.Path()), std::set<std::string>{"list.txt"});
}

// A save killed mid-write left its temporary file for good: hundreds of megabytes per list.
TEST(AtomicFile, TemporaryFilesOfDeadWritersAreRemovedByTheNextWrite) {
    TempDir dir;
    // The pid of a process that has ended.
    pid_t dead = 0;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawnp(&dead, "true", nullptr, nullptr, argv, environ), 0);
    // Until it is waited for, an ended child stays a zombie whose pid still counts as existing, so
    // the pid is dead only after this call.
    waitpid(dead, nullptr, 0);
    const std::string stale = "list.txt.tmp-" + std::to_string(dead) + "-abcdefgh";
    // This test's own process is running, so a file with its pid must survive. The third name has
    // the dead pid but belongs to another target, and must survive too.
    const std::string live = "list.txt.tmp-" + std::to_string(getpid()) + "-abcdefgh";
    const std::string other = "other.txt.tmp-" + std::to_string(dead) + "-abcdefgh";
    for (const std::string& name : {stale, live, other}) WriteFile(dir / name, "half");
    ASSERT_TRUE(WriteFileAtomically(dir / "list.txt", "new"));
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"list.txt", live, other}));
}

TEST(AtomicFile, MisuseFailsInsteadOfWriting) {
    TempDir dir;
    std::string target = dir / "list.txt";
    AtomicFile notOpened(target);
    EXPECT_FALSE(notOpened.Write("x"));
    EXPECT_FALSE(notOpened.Commit());

    AtomicFile file(target);
    ASSERT_TRUE(file.Open());
    // A second Open is refused without spoiling the first: Finish and Commit still succeed below,
    // and with nothing written they leave an empty target.
    EXPECT_FALSE(file.Open());
    ASSERT_TRUE(file.Finish());
    EXPECT_FALSE(file.Write("after finish"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(target), "");

    AtomicFile noFolder(dir / "missing/list.txt");
    EXPECT_FALSE(noFolder.Open());
    EXPECT_FALSE(WriteFileAtomically(dir / "missing/list.txt", "x"));
    EXPECT_EQ(FolderNames(dir.Path()), std::set<std::string>{"list.txt"});
}

// The list files are flushed to the disk before the record that names them.
TEST(AtomicFile, SyncOnlyWhileWritingAndFoldersSyncToo) {
    TempDir dir;
    AtomicFile file(dir / "list.txt");
    EXPECT_FALSE(file.Sync());  // not open
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(file.TemporaryPath().rfind(dir / "list.txt.tmp-", 0), 0u);
    ASSERT_TRUE(file.Write("bytes"));
    EXPECT_TRUE(file.Sync());
    ASSERT_TRUE(file.Finish());
    EXPECT_FALSE(file.Sync());  // closed
    // Between Finish and Commit the temporary file is complete and can be read under its own path.
    EXPECT_EQ(ReadFile(file.TemporaryPath()), "bytes");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(dir / "list.txt"), "bytes");

    EXPECT_TRUE(SyncFolder(dir.Path()));
    EXPECT_FALSE(SyncFolder(dir / "missing"));
    EXPECT_FALSE(SyncFolder(dir / "list.txt"));  // a file is no folder
}

// ---- permissions

TEST(AtomicFile, NewFileGetsTheUmaskModeAndReplacedFileKeepsItsMode) {
    TempDir dir;
    // The folder's own mode limits the files in it, so it is opened up here to let the umask alone
    // decide: 0666 without 022 gives 0644, and without 027 gives 0640.
    chmod(dir.Path().c_str(), 0755);
    ScopedUmask mask(022);
    ASSERT_TRUE(WriteFileAtomically(dir / "new.txt", "a"));
    EXPECT_EQ(PermissionsOf(dir / "new.txt"), 0644u);
    {
        ScopedUmask stricter(027);
        ASSERT_TRUE(WriteFileAtomically(dir / "strict.txt", "a"));
        EXPECT_EQ(PermissionsOf(dir / "strict.txt"), 0640u);
    }
    WriteFile(dir / "private.txt", "old");
    // 0600 differs from the 0644 that the umask would give a new file, so the check below can tell
    // a kept mode from a fresh one.
    chmod((dir / "private.txt").c_str(), 0600);
    ASSERT_TRUE(WriteFileAtomically(dir / "private.txt", "new"));
    EXPECT_EQ(PermissionsOf(dir / "private.txt"), 0600u);
    EXPECT_EQ(ReadFile(dir / "private.txt"), "new");
}

// A file gets no access its folder withholds: in a folder that group or others may not search,
// new and replaced files drop their bits for them.
TEST(AtomicFile, FilesInAPrivateFolderArePrivate) {
    TempDir dir;
    ScopedUmask mask(022);
    const struct {
        mode_t folder;
        // Only the folder's search bit counts, not its read bit: 0711 still allows 0644, while
        // 0750 bars others from searching and so yields 0640.
        mode_t file;
    } rows[] = {{0700, 0600}, {0750, 0640}, {0711, 0644}, {0755, 0644}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        chmod(dir.Path().c_str(), row.folder);
        ASSERT_TRUE(WriteFileAtomically(dir / "new.txt", "a"));
        EXPECT_EQ(PermissionsOf(dir / "new.txt"), row.file);
        WriteFile(dir / "old.txt", "old");
        // From the second row on, old.txt carries the mode the previous row left, such as 0600, so
        // it is reset to start from 0644 again.
        chmod((dir / "old.txt").c_str(), 0644);
        ASSERT_TRUE(WriteFileAtomically(dir / "old.txt", "new"));
        EXPECT_EQ(PermissionsOf(dir / "old.txt"), row.file);
        // Without this the next row would replace an existing file instead of creating one, and
        // the new-file case would be tested only once.
        unlink((dir / "new.txt").c_str());
    }
    chmod(dir.Path().c_str(), 0700);
}

// ---- whole-file helpers

TEST(AtomicFileRead, ReadWholeFile) {
    TempDir dir;
    std::string content;
    std::string big(300000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values before repeating, so NUL and
    // newline bytes are covered.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    WriteFile(dir / "big", big);
    ASSERT_TRUE(ReadWholeFile(dir / "big", content));
    EXPECT_EQ(content, big);

    WriteFile(dir / "empty", "");
    ASSERT_TRUE(ReadWholeFile(dir / "empty", content));
    EXPECT_EQ(content, "");

    // A failed read must empty the output, so callers never mistake earlier content for the
    // file's.
    content = "stale";
    EXPECT_FALSE(ReadWholeFile(dir / "missing", content));
    EXPECT_EQ(content, "");
    EXPECT_FALSE(ReadWholeFile(dir.Path(), content));
}

TEST(AtomicFileRead, SizeIsOnlyAHint) {
    // Kernel files report size 0 yet have content.
    std::string content;
    ASSERT_TRUE(ReadWholeFile("/proc/self/status", content));
    EXPECT_NE(content.find("Name:"), std::string::npos);
}

// A FIFO blocked the open until a writer came; /dev/zero was read until memory ran out. Only
// regular files are read, and no more than the cap.
TEST(AtomicFileRead, OnlyRegularFilesWithinTheCapAreRead) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
    WriteFile(dir / "big", std::string(5000, 'x'));
    struct Row {
        const char* what;
        std::string path;
        size_t cap;
        bool read;
    } rows[] = {
        {"a FIFO", dir / "fifo", kSmallFileCap, false},
        {"a link to /dev/zero", dir / "zero", kSmallFileCap, false},
        {"a folder", dir.Path(), kSmallFileCap, false},
        {"a file above the cap", dir / "big", 4999, false},
        {"a file at the cap", dir / "big", 5000, true},
    };
    for (const Row& row : rows) {
        std::string content = "stale";
        EXPECT_EQ(ReadWholeFile(row.path, content, row.cap), row.read) << row.what;
        // The last row alone succeeds, with 5000 bytes against a cap of 5000, so the cap is
        // inclusive. In the others the size of 0 shows that "stale" was cleared.
        EXPECT_EQ(content.size(), row.read ? 5000u : 0u) << row.what;
    }
}

TEST(AtomicFileDirs, MakeDirectories) {
    TempDir dir;
    EXPECT_TRUE(MakeDirectories(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(MakeDirectories(dir / "a/b/c"));    // already there
    EXPECT_TRUE(MakeDirectories(dir / "a//d/e/"));  // doubled and trailing slashes
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/d/e"));
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(MakeDirectories(dir / "file"));  // a file in the way
    EXPECT_FALSE(MakeDirectories(dir / "file/below"));
    EXPECT_FALSE(MakeDirectories(""));

    EXPECT_TRUE(FileExists(dir / "file"));
    // The folder exists, yet the answer is false: FileExists does not count folders.
    EXPECT_FALSE(FileExists(dir / "a"));
    EXPECT_FALSE(FileExists(dir / "missing"));
}

}  // namespace
}  // namespace kestrel
