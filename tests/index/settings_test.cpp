/*
 * Checks how the program's search settings are read from and written to an INI file, and how the
 * INI parser under them treats names, numbers and lines it does not take. The settings tests work
 * on real files: each makes a temporary folder, puts a file, link or FIFO in the data folder where
 * needed, calls ReadSettings or WriteSettings and then looks at the result on disk. The parser
 * tests run on text in memory and compare what Parse, Write and Text give. Tables of rows drive
 * the larger tests, and the row's text in a failure message tells which case broke.
 */
#include "search/settings.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "test_support.h"

namespace kestrel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The file name is joined on without a separator, so DataDir has to return a path that ends in
// one.
std::string SettingsPath(const TempDir& app) {
    return DataDir(app.Path()) + "searchdata.ini";
}

// The settings as one comparable text, key order of the write.
std::string Describe(const Settings& s) {
    // PathSearch is not part of this text, so tests that care about it check it by itself. A field
    // added here also has to go into kDefaults and into the expected text of every row in
    // FileContents.
    auto flag = [](bool value) { return value ? "1" : "0"; };
    return std::string("ico=") + flag(s.IconsFromFiles) + " chk=" + flag(s.CheckExistence) +
           " maxstop=" + flag(s.StopAtMax) + " upmode=" + flag(s.SearchWhileUpdating) +
           " sizekb=" + flag(s.SizesInKB) + " recy=" + flag(s.IncludeRecycleBin) +
           " chkpath=" + flag(s.HideMissing) + " dblbuf=" + flag(s.DoubleBuffered) +
           " max=" + std::to_string(s.MaxHits) + " toolpath=" + s.SatchelPath +
           " simpcppath=" + s.SkiffPath;
}

// Must match Describe character for character. The blank after "toolpath=" is the separator before
// the next name, with an empty path in front of it.
const std::string kDefaults =
    "ico=0 chk=0 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=1000 toolpath= "
    "simpcppath=";

// Splits at CRLF only, so a line that ended in a bare LF would stay joined to the next one and
// fail the comparison. For "a\r\n\r\nb" the ends found are 1, 3 and 6: "a" is taken, the empty
// piece at 3 is skipped, and "b" runs to the end of the text without needing a line end.
std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        // After a last line without CRLF this goes past the size of the text, which ends the loop.
        start = end + 2;
    }
    return lines;
}

// ---- reading

TEST(SettingsRead, DefaultsWithoutAFile) {
    TempDir app;
    EXPECT_EQ(Describe(ReadSettings(app.Path())), kDefaults);
    EXPECT_FALSE(ReadSettings(app.Path()).PathSearch);
}

// Each row compares all the described settings, not just the key it is about, so a value that
// leaks in from another section or spills over from a bad line shows up as well. The 32-bit limits
// are inclusive: max=2147483647 is taken, while max=3000000000 leaves the default of 1000. The
// lowest value, -2147483648, is still a number other than 0, so it makes chk true.
TEST(SettingsRead, FileContents) {
    const struct {
        const char* what;
        // A std::string rather than a char pointer because the binary row holds zero bytes. Its
        // length of 16 is given by hand, since a plain literal would end at its first byte.
        std::string text;
        std::string expected;
    } rows[] = {
        // Section and keys.
        {"empty file", "", kDefaults},
        {"keys in another section only",
         "[OTHER]\r\nico=1\r\nmax=500\r\nmaxstop=0\r\n[DATA2]\r\nchk=1\r\n", kDefaults},
        {"section without max gives 1000", "[DATA]\r\nico=1\r\n",
         "ico=1 chk=0 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=1000 toolpath= "
         "simpcppath="},
        {"every key",
         "[DATA]\r\nico=1\r\nchk=1\r\nmaxstop=0\r\nupmode=1\r\nsizekb=0\r\nrecy=1\r\nchkpath=1\r\n"
         "dblbuf=1\r\nmax=250\r\ntoolpath=/opt/satchel/satchel\r\nsimpcppath=/opt/skiff/skiff\r\n",
         "ico=1 chk=1 maxstop=0 upmode=1 sizekb=0 recy=1 chkpath=1 dblbuf=1 max=250 "
         "toolpath=/opt/satchel/satchel simpcppath=/opt/skiff/skiff"},
        {"keys of DATA after another section",
         "[OTHER]\r\nico=0\r\n[DATA]\r\nico=1\r\n[MORE]\r\nchk=1\r\n",
         "ico=1 chk=0 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=1000 toolpath= "
         "simpcppath="},
        // Values as an INI reader takes them.
        {"any integer other than 0 is true",
         "[DATA]\r\nico=2\r\nchk=-1\r\nmaxstop=00\r\nsizekb= 0 \r\n",
         "ico=1 chk=1 maxstop=0 upmode=0 sizekb=0 recy=0 chkpath=0 dblbuf=0 max=1000 toolpath= "
         "simpcppath="},
        {"junk values give the defaults",
         "[DATA]\r\nico=yes\r\nmaxstop=false\r\nsizekb=\r\nmax=lots\r\nrecy=1.0\r\n", kDefaults},
        {"max as written, bounded only where shown", "[DATA]\r\nmax=5\r\n",
         "ico=0 chk=0 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=5 toolpath= "
         "simpcppath="},
        {"max too long for an integer", "[DATA]\r\nmax=99999999999999999999\r\n", kDefaults},
        {"names without regard to case, blanks trimmed, LF line ends",
         "[data]\nICO = 1\n  Max=  300  \ntoolpath =  /a b/c  \n",
         "ico=1 chk=0 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=300 "
         "toolpath=/a b/c simpcppath="},
        {"first of a repeated key wins", "[DATA]\r\nmax=200\r\nmax=300\r\n",
         "ico=0 chk=0 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=200 toolpath= "
         "simpcppath="},
        {"comments and lines without =",
         "\xEF\xBB\xBF; settings\r\n[DATA]\r\n;max=5\r\njunk\r\nchk=1\r\n",
         "ico=0 chk=1 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=1000 toolpath= "
         "simpcppath="},
        {"binary junk", std::string("\x00\xFF[DATA\x00]\r\n\x01=\x02\r\n", 16), kDefaults},
        {"32-bit extremes", "[DATA]\r\nmax=2147483647\r\nchk=-2147483648\r\n",
         "ico=0 chk=1 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 max=2147483647 "
         "toolpath= simpcppath="},
        // Former bugs: numbers beyond 32 bits were taken, and the hit limit, a 32-bit value
        // where it is used, came out negative; a flag of 2^32 was true.
        {"numbers beyond 32 bits are no numbers",
         "[DATA]\r\nmax=3000000000\r\nico=4294967296\r\nmaxstop=-2147483649\r\n", kDefaults},
    };
    for (const auto& row : rows) {
        // A new folder for each row, so no row reads the file of the one before.
        TempDir app;
        WriteFile(SettingsPath(app), row.text);
        EXPECT_EQ(Describe(ReadSettings(app.Path())), row.expected) << row.what;
    }
}

// ---- writing

TEST(SettingsWrite, FirstWriteHoldsAllKeysInWriteOrder) {
    TempDir app;
    testing::MakeDir(DataDir(app.Path()));  // made at start-up
    ASSERT_EQ(WriteSettings(app.Path(), Settings{}), SettingsSave::Written);
    // The order of the lines is part of the check, but blank lines are not, since NonEmptyLines
    // drops them. An empty path is still written as a key with nothing after the "=".
    EXPECT_EQ(NonEmptyLines(ReadFile(SettingsPath(app))),
              (std::vector<std::string>{"[DATA]", "ico=0", "chk=0", "maxstop=1", "upmode=0",
                                        "sizekb=1", "recy=0", "chkpath=0", "dblbuf=0", "max=1000",
                                        "toolpath=", "simpcppath=", "pathsearch=0"}));
}

TEST(SettingsWrite, RoundTrip) {
    TempDir app;
    testing::MakeDir(DataDir(app.Path()));
    // Every field gets a value other than its default. A key that was not written, or not read
    // back, would return as its default and make the comparison fail.
    Settings s;
    s.IconsFromFiles = true;
    s.CheckExistence = true;
    s.StopAtMax = false;
    s.SearchWhileUpdating = true;
    s.SizesInKB = false;
    s.IncludeRecycleBin = true;
    s.HideMissing = true;
    s.DoubleBuffered = true;
    s.MaxHits = 12345;
    // The bytes beyond ASCII must come back unchanged.
    s.SatchelPath = "/home/me/ツール/satchel";
    s.SkiffPath = "/usr/bin/skiff";
    s.PathSearch = true;
    ASSERT_EQ(WriteSettings(app.Path(), s), SettingsSave::Written);
    EXPECT_EQ(Describe(ReadSettings(app.Path())), Describe(s));
    EXPECT_TRUE(ReadSettings(app.Path()).PathSearch);
    // And back to the defaults over the same file.
    ASSERT_EQ(WriteSettings(app.Path(), Settings{}), SettingsSave::Written);
    // Holds only if values equal to the defaults are written too. A writer that left them out
    // would leave max=12345 and the two paths from the first save in the file.
    EXPECT_EQ(Describe(ReadSettings(app.Path())), kDefaults);
}

TEST(SettingsWrite, KeepsOtherSectionsAndKeys) {
    TempDir app;
    WriteFile(SettingsPath(app), "[OTHER]\r\nx=1\r\n[DATA]\r\nmax=200\r\nextra=keep\r\n");
    ASSERT_EQ(WriteSettings(app.Path(), Settings{}), SettingsSave::Written);
    IniFile ini = IniFile::Load(SettingsPath(app));
    EXPECT_EQ(ini.ReadString("OTHER", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("DATA", "extra", ""), "keep");
    // The fallback of 0 differs from 1000, so a match proves that the value stands in the file.
    EXPECT_EQ(ini.ReadInteger("DATA", "max", 0), 1000);
    // The fallback "missing" tells an absent key from one that is present but empty; the save must
    // have added the key with an empty value.
    EXPECT_EQ(ini.ReadString("DATA", "simpcppath", "missing"), "");
}

TEST(SettingsWrite, ReplacesTheFileByRenaming) {
    TempDir app;
    WriteFile(SettingsPath(app), "[DATA]\r\nmax=200\r\n");
    // A second name of the old file keeps the old contents when the file is replaced rather
    // than rewritten in place.
    std::string other = app / "old-settings.ini";
    ASSERT_EQ(link(SettingsPath(app).c_str(), other.c_str()), 0);
    ASSERT_EQ(WriteSettings(app.Path(), Settings{}), SettingsSave::Written);
    EXPECT_EQ(ReadFile(other), "[DATA]\r\nmax=200\r\n");
    EXPECT_EQ(ReadSettings(app.Path()).MaxHits, 1000);
    // No temporary file is left beside it.
    std::vector<std::string> names;
    DIR* dir = opendir(DataDir(app.Path()).c_str());
    ASSERT_NE(dir, nullptr);
    // Skipping names that start with a dot takes out the entries "." and "..", which readdir also
    // returns.
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    EXPECT_EQ(names, std::vector<std::string>{"searchdata.ini"});
}

TEST(SettingsWrite, FailureLeavesTheFileAlone) {
    TempDir app;
    // The data folder is a file: nothing can be created in it.
    WriteFile(app / "data", "not a folder");
    // A plain file in the folder's place stops root as well, which permission bits would not, so
    // this case needs no check of the user. The result is Failed, not KeptUnreadable: there is no
    // settings file here that was kept.
    EXPECT_EQ(WriteSettings(app.Path(), Settings{}), SettingsSave::Failed);
    EXPECT_EQ(ReadFile(app / "data"), "not a folder");
}

// Former bugs: a file the program could not read (beyond the size cap, or no regular file) was
// replaced at close by the defaults, losing every other section it held.
TEST(SettingsWrite, KeepsAFileItCouldNotRead) {
    // The filler alone is as long as the cap, so the text before it takes the file over. It sits
    // behind a ";" and the rest is well formed: if the file were read after all, max would be 200
    // and the check for 1000 below would fail.
    const std::string large =
        "[OTHER]\r\nkeep=1\r\n[DATA]\r\nmax=200\r\n;" + std::string(kSmallFileCap, 'x') + "\r\n";
    const std::string small = "[DATA]\r\nmax=200\r\n";
    const struct {
        const char* what;
        // Some of these lambdas hold references to the two strings above, so the strings have to
        // outlive the table.
        std::function<void(const std::string& path)> make;
        std::string content;  // what the file holds, for a regular file
        bool needsNonRoot;
    } rows[] = {
        {"larger than the cap", [&](const std::string& path) { WriteFile(path, large); }, large,
         false},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "",
         false},
        {"no read permission",
         [&](const std::string& path) {
             WriteFile(path, small);
             // The owner may write the file but not read it, so opening it for writing would work.
             // The save has to hold back because of the failed read.
             ASSERT_EQ(chmod(path.c_str(), 0200), 0);
         },
         small, true},
    };
    for (const auto& row : rows) {
        if (row.needsNonRoot && geteuid() == 0) continue;  // root reads it anyway
        TempDir app;
        testing::MakeDir(DataDir(app.Path()));
        const std::string path = SettingsPath(app);
        // An ASSERT that fails inside make leaves only the lambda, not the test. When the path was
        // never created, the lstat below is what stops the test.
        row.make(path);
        // The inode number shows a replacement by renaming, since the new file would have another
        // one. The mode also holds the file type, so a FIFO turned into a regular file would be
        // noticed.
        struct stat before;
        ASSERT_EQ(lstat(path.c_str(), &before), 0) << row.what;
        EXPECT_EQ(ReadSettings(app.Path()).MaxHits, 1000) << row.what;
        Settings changed;
        // Differs both from the default of 1000 and from the 200 in the files, so the save has a
        // real change to give up.
        changed.MaxHits = 300;
        EXPECT_EQ(WriteSettings(app.Path(), changed), SettingsSave::KeptUnreadable) << row.what;
        struct stat after;
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << row.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << row.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << row.what;
        // Lets ReadFile open the write-only file. It has to come after the mode was compared, as
        // it changes the mode.
        chmod(path.c_str(), 0600);
        // The FIFO row has no content to compare, and opening a FIFO for reading would normally
        // wait for a writer.
        if (!row.content.empty()) {
            EXPECT_TRUE(ReadFile(path) == row.content) << row.what;  // no 16 MiB diff
        }
        EXPECT_EQ(testing::FolderNames(DataDir(app.Path())),
                  std::vector<std::string>{"searchdata.ini"})
            << row.what;
    }
}

// Former bug: a settings file that was a symbolic link became a regular file at close, and the
// file it named kept the old values.
TEST(SettingsWrite, WritesThroughSymbolicLinks) {
    const struct {
        const char* what;
        const char* link;    // the link's text; "@" stands for the fixture's folder
        const char* second;  // a second link the first one names, or nullptr
        bool targetExists;
    } rows[] = {
        {"relative link", "../shared/settings.ini", nullptr, true},
        {"absolute link", "@/shared/settings.ini", nullptr, true},
        {"link to a link", "@/shared/hop.ini", "settings.ini", true},
        {"dangling link: the file is made where it points", "../shared/settings.ini", nullptr,
         false},
    };
    for (const auto& row : rows) {
        TempDir app;
        testing::MakeDir(DataDir(app.Path()));
        testing::MakeDir(app / "shared");
        const std::string target = app / "shared/settings.ini";
        if (row.targetExists) {
            WriteFile(target, "[OTHER]\r\nx=1\r\n[DATA]\r\nmax=200\r\n");
            // A mode of its own for the target, so that the check after the save can tell whether
            // the mode was carried over to the saved file.
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        }
        std::string linkText = row.link;
        // The folder's name is known only at run time, so the table cannot hold an absolute path.
        // With a folder /tmp/t, "@/shared/hop.ini" becomes "/tmp/t/shared/hop.ini".
        if (linkText.starts_with("@")) linkText = app.Path() + linkText.substr(1);
        // A relative link counts from the folder that holds the link, not from the working
        // directory. From the data folder "../shared/settings.ini" leads to the target, and the
        // second link's "settings.ini" is looked up in "shared".
        ASSERT_EQ(symlink(linkText.c_str(), SettingsPath(app).c_str()), 0) << row.what;
        if (row.second) {
            ASSERT_EQ(symlink(row.second, (app / "shared/hop.ini").c_str()), 0) << row.what;
        }
        // A dangling link reads like a file that is not there and gives the default.
        EXPECT_EQ(ReadSettings(app.Path()).MaxHits, row.targetExists ? 200 : 1000) << row.what;

        Settings changed;
        changed.MaxHits = 300;
        ASSERT_EQ(WriteSettings(app.Path(), changed), SettingsSave::Written) << row.what;
        struct stat info;
        // lstat looks at the link itself; stat would follow it and report the target's type.
        ASSERT_EQ(lstat(SettingsPath(app).c_str(), &info), 0) << row.what;
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << row.what;
        // readlink does not end its result with a zero byte. The zeroed buffer, with one byte held
        // back from the call, makes it a proper C string.
        char text[4096] = {};
        ASSERT_GT(readlink(SettingsPath(app).c_str(), text, sizeof text - 1), 0) << row.what;
        EXPECT_EQ(std::string(text), linkText) << row.what;
        ASSERT_EQ(lstat(target.c_str(), &info), 0) << row.what;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << row.what;
        if (row.targetExists) {
            // The mask removes the file type bits and leaves the permissions with the set-ID and
            // sticky bits.
            EXPECT_EQ(info.st_mode & 07777, 0640u) << row.what;
        }
        const IniFile saved = IniFile::Load(target);
        EXPECT_EQ(saved.ReadInteger("DATA", "max", 0), 300) << row.what;
        // The other section can only survive where there was a target to begin with; a file made
        // through the dangling link has no such key.
        EXPECT_EQ(saved.ReadString("OTHER", "x", ""), row.targetExists ? "1" : "") << row.what;
        EXPECT_EQ(ReadSettings(app.Path()).MaxHits, 300) << row.what;
        // Nothing else appeared beside the link.
        EXPECT_EQ(testing::FolderNames(DataDir(app.Path())),
                  std::vector<std::string>{"searchdata.ini"})
            << row.what;
    }
}

TEST(SettingsWrite, KeepsALinkLoop) {
    TempDir app;
    testing::MakeDir(DataDir(app.Path()));
    const std::string other = DataDir(app.Path()) + "other.ini";
    // The two links name each other, so following them never reaches a file. Unlike a dangling
    // link, which has a place to create the file, this must be reported as KeptUnreadable with
    // both links left as links.
    ASSERT_EQ(symlink("other.ini", SettingsPath(app).c_str()), 0);
    ASSERT_EQ(symlink("searchdata.ini", other.c_str()), 0);
    EXPECT_EQ(WriteSettings(app.Path(), Settings{}), SettingsSave::KeptUnreadable);
    struct stat info;
    ASSERT_EQ(lstat(SettingsPath(app).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat(other.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// ---- the INI file itself

TEST(IniFileParse, ValuesAndSections) {
    IniFile ini = IniFile::Parse(
        "[One]\r\na=1\r\nb = two words \r\n[two]\r\na=-42\r\nempty=\r\n[One]\r\nc=3\r\n");
    EXPECT_TRUE(ini.HasSection("one"));
    EXPECT_TRUE(ini.HasSection("TWO"));
    EXPECT_FALSE(ini.HasSection("three"));
    // Blanks around the name and at the ends of the value go, while the blank between the words
    // stays.
    EXPECT_EQ(ini.ReadString("one", "B", "x"), "two words");
    EXPECT_EQ(ini.ReadInteger("Two", "a", 0), -42);
    EXPECT_EQ(ini.ReadString("two", "empty", "x"), "");
    // The key exists but its empty value is no number, so the integer read falls back to 7, where
    // the string read above returned the empty value and not its fallback.
    EXPECT_EQ(ini.ReadInteger("two", "empty", 7), 7);
    EXPECT_EQ(ini.ReadString("one", "c", "x"), "3");  // a repeated section adds to the first
    EXPECT_EQ(ini.Find("one", "missing"), nullptr);
    EXPECT_EQ(ini.Find("missing", "a"), nullptr);
}

// Only the letters A to Z may be folded. "@" is 0x40 and "`" is 0x60, so a comparison that merely
// ignored the bit 0x20 would take them for the same name. The second bytes of the two non-ASCII
// names, 0x84 and 0xA4, differ in that same bit.
TEST(IniFileParse, NamesAndRepeats) {
    const struct {
        const char* what;
        const char* text;
        const char* section;
        const char* key;
        const char* expected;  // nullptr: no such key
    } rows[] = {
        // Names compare without regard to ASCII case.
        {"key in another case", "[A]\r\nKey=1\r\n", "a", "kEY", "1"},
        {"section name trimmed", "[ Opts ]\r\nk=1\r\n", "OPTS", "k", "1"},
        {"letters beyond ASCII keep their case", "[A]\r\n\xC3\x84=1\r\n", "A", "\xC3\xA4", nullptr},
        {"same length, other letters", "[A]\r\nab=1\r\n", "A", "ba", nullptr},
        {"bytes that differ by 32 outside the letters", "[A]\r\n@=1\r\n", "A", "`", nullptr},
        // Repeats: the first value of a key wins, a repeated section adds to the first.
        {"repeated key, other case", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
        {"repeated key in a repeated section", "[A]\r\nk=1\r\n[B]\r\n[a]\r\nk=2\r\nj=3\r\n", "A",
         "k", "1"},
        {"new key in a repeated section", "[A]\r\nk=1\r\n[B]\r\n[a]\r\nk=2\r\nj=3\r\n", "a", "J",
         "3"},
        {"key before any section", "k=1\r\n[A]\r\n", "A", "k", nullptr},
    };
    for (const auto& row : rows) {
        const IniFile ini = IniFile::Parse(row.text);
        const std::string* value = ini.Find(row.section, row.key);
        if (row.expected) {
            // ASSERT rather than EXPECT, because the next line reads through the pointer.
            ASSERT_NE(value, nullptr) << row.what;
            EXPECT_EQ(*value, row.expected) << row.what;
        } else {
            EXPECT_EQ(value, nullptr) << row.what;
        }
    }
}

// ParseInteger works in 64 bits: eighteen nines are accepted, and the last row is refused for
// exceeding 9223372036854775807. The 32-bit limit that FileContents expects of the settings is
// therefore not applied here. Blanks around the number are allowed, but the rest must be a whole
// decimal number.
TEST(IniFileParse, Integers) {
    const struct {
        const char* text;
        bool ok;
        int64_t value;
    } rows[] = {
        {"0", true, 0},
        {"17", true, 17},
        {"-17", true, -17},
        {"+17", true, 17},
        {"  17\t", true, 17},
        {"007", true, 7},
        {"999999999999999999", true, 999999999999999999},
        {"", false, 0},
        {"-", false, 0},
        {"1 7", false, 0},
        {"17a", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"9999999999999999999", false, 0},
    };
    for (const auto& row : rows) {
        int64_t value = 0;
        EXPECT_EQ(ParseInteger(row.text, value), row.ok) << row.text;
        // For refused text only the result is checked; what value holds then is left open.
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
}

// Former bug: a save dropped every line the reader does not take (comments, lines without "=",
// a repeated key, keys before the first section), so a user's notes in the file went at close.
TEST(IniFileWrite, KeepsTheLinesItDoesNotTake) {
    IniFile ini = IniFile::Parse(
        "\xEF\xBB\xBF; written by hand\r\nloose=1\r\n[Other]\r\n; keep me\r\nx=1\r\nnot a key\r\n"
        "x=2\r\n\r\n[DATA]\r\nmax=5\r\n;max=7\r\nico=1\r\n; the end\r\n");
    // Changes the live key where it stands and must not touch ";max=7", which is a comment.
    ini.Write("DATA", "max", "9");
    // A new key goes after the last line of its section, kept comments included, so "chk=1"
    // follows "; the end".
    ini.Write("DATA", "chk", "1");
    const std::vector<std::string> expected = {"; written by hand",
                                               "loose=1",
                                               "[Other]",
                                               "; keep me",
                                               "x=1",
                                               "not a key",
                                               "x=2",
                                               "[DATA]",
                                               "max=9",
                                               ";max=7",
                                               "ico=1",
                                               "; the end",
                                               "chk=1"};
    // The first line is expected without the byte order mark that the input began with. The blank
    // line is written or not without effect here, since NonEmptyLines leaves it out.
    EXPECT_EQ(NonEmptyLines(ini.Text()), expected);
    // The kept lines stay what they were: read again, the file says the same, and settles.
    const IniFile again = IniFile::Parse(ini.Text());
    // Both x lines are kept in the text, but the first one still decides the value.
    EXPECT_EQ(again.ReadString("other", "x", ""), "1");
    EXPECT_EQ(again.ReadInteger("data", "max", 0), 9);
    // The line stayed above the first section header, so it must not have become a key of DATA.
    EXPECT_EQ(again.Find("data", "loose"), nullptr);
    EXPECT_EQ(again.Text(), ini.Text());
}

// Kept lines that look like what the reader skips at the start of a file still settle.
TEST(IniFileWrite, KeptLinesSettleAfterOneWrite) {
    for (const char* text :
         {"\t\xEF\xBB\xBF\x01[DATA\r\nico=\n", "\xEF\xBB\xBF\xEF\xBB\xBFnote\r\n[DATA]\r\n",
          " ; note\r\n[DATA]\r\nmax=5\r\n"}) {
        // The first pass may change the text; only its result has to stay fixed from then on. In
        // the row with two byte order marks, a writer that put the second one at the very start
        // would see it skipped on the next read, and the text would change again.
        const std::string once = IniFile::Parse(text).Text();
        EXPECT_EQ(IniFile::Parse(once).Text(), once) << text;
    }
}

TEST(IniFileWrite, UpdatesInPlaceAndAppendsNewKeys) {
    IniFile ini = IniFile::Parse("[DATA]\r\nmax=5\r\nico=1\r\n");
    // Section and key are found in spite of the other case, and the line keeps the spelling it has
    // in the file, "ico".
    ini.Write("data", "ICO", "0");
    ini.Write("DATA", "chk", "1");
    ini.Write("NEW", "k", "v");
    EXPECT_EQ(NonEmptyLines(ini.Text()),
              (std::vector<std::string>{"[DATA]", "max=5", "ico=0", "chk=1", "[NEW]", "k=v"}));
    IniFile again = IniFile::Parse(ini.Text());
    EXPECT_EQ(again.ReadString("new", "k", ""), "v");
    // The fallback is true, so false can only come from the written 0.
    EXPECT_EQ(again.ReadBool("data", "ico", true), false);
}

// Many keys in a few sections, written in an interleaved order and then rewritten through other
// spellings: the text keeps the first spelling and the first order, and reads back the same.
TEST(IniFileWrite, ManyKeysKeepTheirOrderAndSpelling) {
    const char* sections[] = {"Alpha", "beta", "GAMMA"};
    std::vector<std::vector<std::string>> expected(3);
    IniFile ini;
    for (int i = 0; i < 3000; ++i) {
        // Key i goes to section i % 3 and is number i / 3 within it. Key4, for example, is in
        // "beta" at index 1, after Key1. The second loop relies on this to find the expected line.
        const int section = i % 3;
        const std::string key = "Key" + std::to_string(i);
        ini.Write(sections[section], key, std::to_string(i));
        expected[section].push_back(key + "=" + std::to_string(i));
    }
    // Only even numbers are rewritten, so odd keys such as Key2995 keep their first value and show
    // that their neighbours' changes did not reach them.
    for (int i = 0; i < 3000; i += 2) {
        const int section = i % 3;
        std::string upper = "KEY" + std::to_string(i);
        ini.Write(std::string(sections[section]) == "beta" ? "BETA" : sections[section], upper,
                  "v" + std::to_string(i));
        expected[section][i / 3] = "Key" + std::to_string(i) + "=v" + std::to_string(i);
    }
    std::vector<std::string> lines;
    // The sections are expected in the order of their first write, which i = 0, 1 and 2 made the
    // order of the array.
    for (int section = 0; section < 3; ++section) {
        lines.push_back(std::string("[") + sections[section] + "]");
        lines.insert(lines.end(), expected[section].begin(), expected[section].end());
    }
    EXPECT_EQ(NonEmptyLines(ini.Text()), lines);
    EXPECT_EQ(IniFile::Parse(ini.Text()).Text(), ini.Text());
    EXPECT_EQ(ini.ReadString("gamma", "key2", ""), "v2");
    // 2999 % 3 is 2, so this key is in "GAMMA"; a lookup that ignored the section would find it.
    EXPECT_EQ(ini.ReadString("alpha", "key2999", "missing"), "missing");
    EXPECT_EQ(ini.ReadString("beta", "KEY2995", ""), "2995");
}

}  // namespace
}  // namespace kestrel
