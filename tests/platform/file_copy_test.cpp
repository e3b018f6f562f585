#include "platform/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace kestrel {
namespace {

using testing::FolderNames;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class FileCopyTest : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string Src(const std::string& name) const { return dir_ / ("src/" + name); }
    std::string Dst(const std::string& name = "") const {
        return name.empty() ? dir_ / "dst" : dir_ / ("dst/" + name);
    }
    void SetUp() override { testing::MakeDir(Dst()); }
};

TEST_F(FileCopyTest, CopiesFilesFoldersAndLinksWithProgress) {
    WriteFile(Src("a b.txt"), "alpha");
    WriteFile(Src("tree/inner/deep.txt"), "deep");
    WriteFile(Src("tree/top.txt"), std::string(3u << 20, 'x'));  // several chunks
    ASSERT_EQ(symlink("a b.txt", Src("link").c_str()), 0);
    chmod(Src("a b.txt").c_str(), 0640);
    size_t calls = 0;
    CopyProgress last;
    CopyCallbacks callbacks;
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
    EXPECT_EQ(last.filesTotal, 4u);
    EXPECT_EQ(last.filesDone, 4u);
    EXPECT_EQ(last.bytesDone, last.bytesTotal);
    EXPECT_GT(calls, 4u);
    EXPECT_EQ(result.copied.size(), 4u);
}

TEST_F(FileCopyTest, OverwriteQuestion) {
    struct Case {
        OverwriteAnswer answer;
        std::string first, second;
        bool cancelled;
    };
    const Case cases[] = {
        {OverwriteAnswer::Yes, "new1", "new2", false},
        {OverwriteAnswer::No, "old1", "old2", false},
        {OverwriteAnswer::YesToAll, "new1", "new2", false},
        {OverwriteAnswer::Cancel, "old1", "old2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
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
    callbacks.progress = [](const CopyProgress& progress) {
        return progress.bytesDone < (2u << 20);
    };
    CopyResult result = CopyIntoFolder({Src("big")}, Dst(), callbacks);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(ReadFile(Dst("big")), "old");
    EXPECT_EQ(FolderNames(Dst()), std::vector<std::string>{"big"});
}

TEST_F(FileCopyTest, ReadOnlyTargetIsReportedAndLeftClean) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    WriteFile(Src("f"), "x");
    chmod(Dst().c_str(), 0555);
    CopyResult result = CopyIntoFolder({Src("f")}, Dst(), {});
    chmod(Dst().c_str(), 0755);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(result.copied.empty());
    EXPECT_EQ(FolderNames(Dst()), std::vector<std::string>{});
}

TEST_F(FileCopyTest, RefusesToCopyOntoItselfOrIntoItself) {
    WriteFile(Dst("same"), "x");
    CopyResult result = CopyIntoFolder({Dst("same")}, Dst(), {});
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(ReadFile(Dst("same")), "x");
    testing::MakeDir(Src("outer/inner"));
    result = CopyIntoFolder({Src("outer")}, Src("outer/inner"), {});
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(FolderNames(Src("outer/inner")), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrel
