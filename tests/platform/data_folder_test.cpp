// The data folder: beside a portable copy when its data/ exists, else in the XDG data folder; and
// the check that the folder can be made and written.
#include "platform/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/atomic_file.h"
#include "test_support.h"

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(DataRoot, PortableCopyOrTheXdgDataFolder) {
    TempDir dir;
    const std::string home = dir / "home";
    const std::string app = dir / "app";
    MakeDir(app);
    ScopedEnv homeVariable("HOME", home);
    struct Case {
        const char* what;
        std::optional<std::string> xdgDataHome;
        bool portable;
        std::string expected;
    };
    const Case cases[] = {
        {"installed, no XDG_DATA_HOME", std::nullopt, false, home + "/.local/share/kestrel/"},
        {"installed, XDG_DATA_HOME", dir / "xdg/", false, dir / "xdg/kestrel/"},
        {"installed, empty XDG_DATA_HOME", "", false, home + "/.local/share/kestrel/"},
        {"installed, relative XDG_DATA_HOME is invalid", "xdg", false,
         home + "/.local/share/kestrel/"},
        {"portable wins over XDG_DATA_HOME", dir / "xdg", true, app + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        if (c.portable) MakeDir(app + "/data");
        EXPECT_EQ(DataRoot(app), c.expected);
        EXPECT_EQ(DataRoot(app + "/"), c.expected);
        rmdir((app + "/data").c_str());
    }
    // A file named data is no portable data folder.
    WriteFile(app + "/data", "");
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(DataRoot(app), home + "/.local/share/kestrel/");
}

TEST(DataFolderUsable, MakesPrivateFoldersAndLeavesNothingBehind) {
    TempDir dir;
    const std::string data = dir / "share/kestrel/data/";
    ASSERT_TRUE(DataFolderUsable(data));
    struct stat status;
    ASSERT_EQ(stat((dir / "share/kestrel").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(testing::FolderNames(data).empty());  // the probe is gone
    EXPECT_TRUE(DataFolderUsable(data));              // an existing folder is fine
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A portable data folder made by hand or by the build (0755, lists 0644) is made as private as a
// new one; every later write of a list or settings file keeps it so.
TEST(DataFolderUsable, OpenPortableFolderAndItsFilesBecomePrivate) {
    TempDir dir;
    const std::string data = dir / "app/data";
    MakeDir(data);
    chmod((dir / "app").c_str(), 0755);
    chmod(data.c_str(), 0755);
    for (const char* name : {"sach.txt", "searchdata.ini"}) {
        WriteFile(data + "/" + name, "old");
        chmod((data + "/" + name).c_str(), 0644);
    }
    MakeDir(data + "/inner");
    chmod((data + "/inner").c_str(), 0755);
    ASSERT_TRUE(DataFolderUsable(data + "/"));
    EXPECT_EQ(ModeOf(data), 0700u);
    EXPECT_EQ(ModeOf(data + "/sach.txt"), 0600u);
    EXPECT_EQ(ModeOf(data + "/searchdata.ini"), 0600u);
    EXPECT_EQ(ModeOf(dir / "app"), 0755u);  // the program's folder is not ours to close
    // Written later: a new file and a replaced one are private, whatever mode the old one had.
    chmod((data + "/sach.txt").c_str(), 0644);
    ASSERT_TRUE(WriteFileAtomically(data + "/sach.txt", "new"));
    ASSERT_TRUE(WriteFileAtomically(data + "/sachfile.txt", "new"));
    EXPECT_EQ(ModeOf(data + "/sach.txt"), 0600u);
    EXPECT_EQ(ModeOf(data + "/sachfile.txt"), 0600u);
}

TEST(DataFolderUsable, FailsWhenTheFolderCannotBeMadeOrWritten) {
    TempDir dir;
    WriteFile(dir / "share/kestrel", "a file where a folder must go");
    EXPECT_FALSE(DataFolderUsable(dir / "share/kestrel/data/"));
    EXPECT_FALSE(DataFolderUsable(""));
    if (geteuid() != 0) {  // root writes into a read-only folder
        MakeDir(dir / "locked/data");
        chmod((dir / "locked/data").c_str(), 0500);
        EXPECT_FALSE(DataFolderUsable(dir / "locked/data"));
    }
}

}  // namespace
}  // namespace kestrel
