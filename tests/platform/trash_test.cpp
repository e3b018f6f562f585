/*
 * Exercises MoveToTrash, TrashFolderFor and EncodeTrashPath on real files: a test writes files
 * below a temporary folder, trashes them and reads back the files/ and info/ folders of the trash.
 * Both fixtures point XDG_DATA_HOME into that folder, so the home trash starts out missing and
 * must be made on demand. The second fixture's tests mount a small extra file system to reach the
 * trash of a top folder, and are skipped where mounting fails. Failure cases check that the file
 * stays, a reason is given and no record is left behind.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

namespace kestrel {
namespace {

using testing::FolderNames;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// The home trash lives in the test's own folder; the trashed files too (same file system).
class TrashTest : public ::testing::Test {
  protected:
    // Declared before data_, whose initializer reads it; members are built in this order and
    // destroyed in reverse.
    TempDir dir_;
    ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};
    std::string Trash() const { return dir_ / "data/Trash"; }
};

TEST_F(TrashTest, MovesFilesWithAwkwardNamesAndRecordsWhereTheyWere) {
    // A trashed file keeps its name byte for byte, while Path= holds the encoded path: the newline
    // becomes %0A there, so the record still has one line per key.
    const std::vector<std::string> names = {"a b.txt",   "quote\"d 'x'", "$HOME",
                                            "new\nline", "-rf",          "日本語.txt"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir_ / ("work/" + name);
        WriteFile(path, "content");
        std::string reason;
        ASSERT_TRUE(MoveToTrash(path, reason)) << reason;
        EXPECT_NE(access(path.c_str(), F_OK), 0);
        EXPECT_EQ(ReadFile(Trash() + "/files/" + name), "content");
        const std::string info = ReadFile(Trash() + "/info/" + name + ".trashinfo");
        // rfind with position 0 tests for a prefix. The record is compared up to "DeletionDate="
        // because the date itself changes from run to run.
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + EncodeTrashPath(path) + "\nDeletionDate=", 0),
                  0u)
            << info;
    }
    // The data folder did not exist before: the trash made it, and nothing landed elsewhere.
    EXPECT_EQ(FolderNames(dir_ / "work"), std::vector<std::string>{});
}

TEST_F(TrashTest, SecondFileOfTheSameNameGetsItsOwnName) {
    std::string reason;
    // The first move frees the path, so the second round writes a new file whose name is already
    // taken in the trash.
    for (const char* content : {"first", "second"}) {
        WriteFile(dir_ / "work/same.txt", content);
        ASSERT_TRUE(MoveToTrash(dir_ / "work/same.txt", reason)) << reason;
    }
    EXPECT_EQ(ReadFile(Trash() + "/files/same.txt"), "first");
    // The number follows the whole name, extension included, and counting starts at 2.
    EXPECT_EQ(ReadFile(Trash() + "/files/same.txt.2"), "second");
    // Each file has a record of its own. The names are expected in byte order: after "same.txt."
    // the "2" sorts before the "t".
    EXPECT_EQ(FolderNames(Trash() + "/info"),
              (std::vector<std::string>{"same.txt.2.trashinfo", "same.txt.trashinfo"}));
}

// No multi-byte character cut: every lead byte is followed by all of its continuation bytes.
bool WholeCharacters(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xE3 is at least 0xE0 but below 0xF0, so three bytes.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // A text that ends inside a character fails here: the first two bytes of a three-byte kana
        // need i + 3 = 3, but the size is 2.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// "<name>.trashinfo" must be a name of its own: a long name is shortened in the trash and kept
// whole in Path=.
TEST_F(TrashTest, NamesUpToTheLongestAFileSystemTakesGoToTheTrash) {
    const std::string kana = "\xE3\x81\x82";  // one character of three bytes
    // ".trashinfo" takes 10 bytes and a file name may have 255, so 245 is the longest name whose
    // record still fits; the rows lie on and beyond that border.
    const struct {
        const char* what;
        std::string name;
    } rows[] = {
        {"245 bytes, the longest kept whole", std::string(245, 'a')},
        {"246 bytes", std::string(246, 'b')},
        {"255 bytes", std::string(255, 'c')},
        {"255 bytes of three-byte characters",
         [&] {
             std::string name;
             // 85 characters of 3 bytes make 255. A cut at an arbitrary byte count could fall
             // inside one of them, which WholeCharacters would notice.
             for (int i = 0; i < 85; ++i) name += kana;
             return name;
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* content : {"first", "second"}) {  // the second needs a suffix too
            const std::string path = dir_ / ("work/" + row.name);
            WriteFile(path, content);
            std::string reason;
            ASSERT_TRUE(MoveToTrash(path, reason)) << reason;
            EXPECT_NE(access(path.c_str(), F_OK), 0);
        }
        std::vector<std::string> files = FolderNames(Trash() + "/files");
        // Two files mean that the second one did not replace the first, even where both names are
        // shortened to the same beginning.
        ASSERT_EQ(files.size(), 2u);
        for (const std::string& name : files) {
            // The 10 is the length of ".trashinfo".
            EXPECT_LE(name.size() + 10, 255u);
            // No name in the rows has a dot, so whatever follows the first dot was added by the
            // trash; the part before it must be a beginning of the original name.
            EXPECT_EQ(row.name.rfind(name.substr(0, name.find('.')), 0), 0u) << name;
            EXPECT_TRUE(WholeCharacters(name)) << name;
            const std::string info = ReadFile(Trash() + "/info/" + name + ".trashinfo");
            EXPECT_NE(info.find("\nPath=" + EncodeTrashPath(dir_ / ("work/" + row.name)) + "\n"),
                      std::string::npos)
                << info;
        }
        // The next row counts its files from an empty trash again.
        std::filesystem::remove_all(Trash());
    }
}

TEST_F(TrashTest, FoldersAndLinksMoveWhole) {
    WriteFile(dir_ / "work/folder/inner.txt", "x");
    ASSERT_EQ(symlink("folder", (dir_ / "work/link").c_str()), 0);
    std::string reason;
    ASSERT_TRUE(MoveToTrash(dir_ / "work/link", reason)) << reason;
    // The trailing slash must not end up as an empty name: the folder is expected as files/folder.
    ASSERT_TRUE(MoveToTrash(dir_ / "work/folder/", reason)) << reason;
    EXPECT_EQ(ReadFile(Trash() + "/files/folder/inner.txt"), "x");
    struct stat status;
    // lstat looks at the link itself. stat would follow it to files/folder, which exists by now,
    // and report a folder instead.
    ASSERT_EQ(lstat((Trash() + "/files/link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(TrashTest, FailuresLeaveNoRecord) {
    std::string reason;
    EXPECT_FALSE(MoveToTrash(dir_ / "work/missing", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(MoveToTrash("relative/path", reason));
    // A file in a folder we may not change cannot be moved: it stays, and so does no record.
    if (geteuid() != 0) {
        WriteFile(dir_ / "locked/file", "x");
        // Moving an entry out of a folder needs write permission on that folder, not on the file.
        chmod((dir_ / "locked").c_str(), 0555);
        EXPECT_FALSE(MoveToTrash(dir_ / "locked/file", reason));
        // Given back before the test ends, since entries of a folder without write permission
        // cannot be deleted by an ordinary user.
        chmod((dir_ / "locked").c_str(), 0755);
        EXPECT_EQ(ReadFile(dir_ / "locked/file"), "x");
        EXPECT_EQ(FolderNames(Trash() + "/info"), std::vector<std::string>{});
    }
}

TEST_F(TrashTest, TrashFoldersAreTheUsersOwn) {
    std::string reason;
    WriteFile(dir_ / "work/f", "x");
    // No file is moved in this test: asking for the trash folder must already create it with
    // files/ and info/, which are inspected below.
    ASSERT_EQ(TrashFolderFor(dir_ / "work/f", reason), Trash());
    for (const char* folder : {"", "/files", "/info"}) {
        struct stat status;
        ASSERT_EQ(stat((Trash() + folder).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
}

// ---- a file on another file system: the trash of that file system's top folder

class TopFolderTrashTest : public ::testing::Test {
  protected:
    TempDir dir_;
    ScopedEnv data_{"XDG_DATA_HOME", dir_ / "data"};
    const std::string uid_ = std::to_string(getuid());
};

TEST_F(TopFolderTrashTest, TrashOfTheTopFolderAndWhenItsSharedTrashIsRefused) {
    struct Case {
        const char* what;
        // Made in the new file system's top folder before the file is trashed.
        std::function<void(const std::string& top)> prepare;
        // "$uid" is replaced by the number of the running user before the comparison.
        const char* trash;  // relative to the top folder
    };
    const Case cases[] = {
        {"no .Trash: one of the user's own", [](const std::string&) {}, ".Trash-$uid"},
        {"a sticky .Trash made by the administrator",
         [](const std::string& top) {
             testing::MakeDir(top + "/.Trash");
             // chmod sets the mode exactly, whatever the umask is. The leading 1 is the sticky
             // bit, which decides whether a shared .Trash is accepted.
             chmod((top + "/.Trash").c_str(), 01777);
         },
         ".Trash/$uid"},
        {".Trash not sticky: refused",
         [](const std::string& top) {
             testing::MakeDir(top + "/.Trash");
             chmod((top + "/.Trash").c_str(), 0777);
         },
         ".Trash-$uid"},
        {".Trash a link to a sticky folder: refused",
         [](const std::string& top) {
             testing::MakeDir(top + "/elsewhere");
             chmod((top + "/elsewhere").c_str(), 01777);
             // A failing ASSERT leaves this lambda only, not the test that calls it.
             ASSERT_EQ(symlink("elsewhere", (top + "/.Trash").c_str()), 0);
         },
         ".Trash-$uid"},
        {".Trash a file: refused", [](const std::string& top) { WriteFile(top + "/.Trash", ""); },
         ".Trash-$uid"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string top = dir_ / ("mount" + std::to_string(n++));
        testing::MakeDir(top);
        // Lives for one round of the loop, so each case has its own mount on its own folder.
        testing::ScratchMount mount(top, "size=1m");
        if (!mount.Mounted()) GTEST_SKIP() << "no second file system: " << mount.Reason();
        c.prepare(top);
        // Deep inside: the top folder is the mount's, not the file's folder.
        const std::string file = top + "/a b/deep/new\nline $x.txt";
        WriteFile(file, "content");
        std::string trash = c.trash;
        // For user 1000, ".Trash/$uid" becomes ".Trash/1000".
        trash.replace(trash.find("$uid"), 4, uid_);
        trash = top + "/" + trash;
        std::string reason;
        EXPECT_EQ(TrashFolderFor(file, reason), trash) << reason;
        ASSERT_TRUE(MoveToTrash(file, reason)) << reason;
        EXPECT_NE(access(file.c_str(), F_OK), 0);
        EXPECT_EQ(ReadFile(trash + "/files/new\nline $x.txt"), "content");
        EXPECT_EQ(ReadFile(trash + "/info/new\nline $x.txt.trashinfo")
                      .rfind("[Trash Info]\nPath=" + EncodeTrashPath(file) + "\n", 0),
                  0u);
        // The user's own trash folders are private; the shared one keeps its mode.
        for (const char* folder : {"", "/files", "/info"}) {
            struct stat status;
            ASSERT_EQ(stat((trash + folder).c_str(), &status), 0);
            // The mask 07777 includes the sticky bit, so a folder made inside the shared .Trash
            // must not carry it.
            EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
        }
        // Nothing went through the home trash or a refused .Trash.
        EXPECT_EQ(FolderNames(dir_ / "data/Trash/files"), std::vector<std::string>{});
        if (c.trash == std::string(".Trash-$uid")) {
            // "elsewhere" is the target of the link case; an entry in it would mean that the
            // refused link was followed.
            EXPECT_EQ(FolderNames(top + "/elsewhere"), std::vector<std::string>{});
        }
    }
}

TEST_F(TopFolderTrashTest, AFileSystemWithoutRoomForATrashKeepsTheFile) {
    const std::string top = dir_ / "mount";
    testing::MakeDir(top);
    testing::ScratchMount mount(top, "size=1m");
    if (!mount.Mounted()) GTEST_SKIP() << "no second file system: " << mount.Reason();
    WriteFile(top + "/file", "x");
    // Set after the file is written, so that creating the trash folder is what fails.
    ASSERT_TRUE(mount.MakeReadOnly());
    std::string reason;
    EXPECT_FALSE(MoveToTrash(top + "/file", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(ReadFile(top + "/file"), "x");
    EXPECT_EQ(FolderNames(top), std::vector<std::string>{"file"});
    // The home trash is no way out for a file of another file system: it gets no record either.
    EXPECT_EQ(FolderNames(dir_ / "data/Trash/info"), std::vector<std::string>{});
}

TEST(TrashPath, EncodesEverythingButPlainCharacters) {
    // The slash stays, as it separates folders; "%" is encoded itself, so that a "%" in a record
    // can only begin a code.
    EXPECT_EQ(EncodeTrashPath("/a b/c%d/\n"), "/a%20b/c%25d/%0A");
    // Encoding goes byte by byte: this character is E6 97 A5 in UTF-8 and gives three codes.
    EXPECT_EQ(EncodeTrashPath("/x/日"), "/x/%E6%97%A5");
}

}  // namespace
}  // namespace kestrel
