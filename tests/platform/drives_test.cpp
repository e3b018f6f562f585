/*
 * Checks a table that pairs drive letters with native directories, from how it is filled to how
 * paths pass through it in both directions. Tables come from an ini file below a temporary
 * application folder, from a hand-written mount table or from a literal list, and Listing turns a
 * table into plain pairs that compare in one step. The conversion tests run rows of paths through
 * ToNative and ToProgram, which report a miss differently: an empty string against nullopt. Both
 * conversions depend on the active code page, which is shared state, so the tests that switch it
 * set Utf8 again at their end.
 */
#include "platform/drives.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace kestrel {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Keeps the order of the table, so one comparison with a literal list covers letter, directory and
// position.
std::vector<std::pair<char, std::string>> Listing(const DriveTable& table) {
    std::vector<std::pair<char, std::string>> listing;
    for (const Drive& drive : table.Drives()) listing.emplace_back(drive.letter, drive.directory);
    return listing;
}

using Listed = std::vector<std::pair<char, std::string>>;

// ---- drives.ini

TEST(DriveTableIni, ReadsDrivesSectionAndIgnoresEverythingElse) {
    TempDir app;
    // Three entries survive. The section name matches despite its inner blanks and the CRLF, "f"
    // is trimmed and upper-cased, and "/srv/f//" loses its trailing slashes while "/" stays whole.
    // Relative directories, two-letter keys, letters before C, empty keys and empty values are
    // dropped, and of the two "c" lines the first one counts.
    WriteFile(app / "data/drives.ini",
              "\xEF\xBB\xBF; comment line\n"
              "# another comment\n"
              "[other]\n"
              "E=/from/other/section\n"
              "[ Drives ]\r\n"
              "  f = /srv/f//  \r\n"
              "c=/srv/c\n"
              "junk line without equals\n"
              "x=relative/path\n"
              "AB=/two/letters\n"
              "B=/before/c\n"
              "=/no/key\n"
              "E=/\n"
              "G=\n"
              "c=/srv/second-c\n"
              "[more]\n"
              "H=/after/section\n");
    EXPECT_EQ(Listing(DriveTable::Load(app.Path())),
              (Listed{{'C', "/srv/c"}, {'E', "/"}, {'F', "/srv/f"}}));
}

TEST(DriveTableIni, AppDirWithOrWithoutTrailingSlash) {
    TempDir app;
    testing::WriteDrivesIni(app.Path(), {{'d', "/srv/d/"}, {'C', "/srv/c"}});
    const Listed expected = {{'C', "/srv/c"}, {'D', "/srv/d"}};
    // Both spellings of the application folder must find the same data/drives.ini, and the entries
    // come back in letter order although "d" was written first.
    EXPECT_EQ(Listing(DriveTable::Load(app.Path())), expected);
    EXPECT_EQ(Listing(DriveTable::Load(app.Path() + "/")), expected);
}

TEST(DriveTableIni, PresentButEmptyGivesNoDrivesRatherThanRealDisks) {
    TempDir app;
    // The presence of the file decides, not its content: an empty one gives an empty table,
    // whereas a missing one leads to the mount table.
    WriteFile(app / "data/drives.ini", "");
    EXPECT_TRUE(DriveTable::Load(app.Path()).Drives().empty());
}

TEST(DriveTableIni, MissingFileFallsBackToTheMountTable) {
    TempDir app;
    DriveTable table = DriveTable::Load(app.Path());
    // The fallback reads the mounts of the machine that runs the test, so only the root entry can
    // be predicted. The assertion also guards the front() calls below.
    ASSERT_FALSE(table.Drives().empty());
    EXPECT_EQ(table.Drives().front().letter, 'C');
    EXPECT_EQ(table.Drives().front().directory, "/");
}

// ---- mount table

TEST(DriveTableMounts, RealFileSystemsInTableOrderAfterRoot) {
    TempDir dir;
    // Mount points under a folder that does not exist, so nothing on this machine interferes.
    WriteFile(dir / "mounts",
              "proc /proc proc rw,nosuid 0 0\n"
              "sysfs /sys sysfs rw 0 0\n"
              "devtmpfs /dev devtmpfs rw 0 0\n"
              "/dev/vdb1 /kestrel-none/my\\040disk ext4 rw 0 0\n"
              "/dev/vda1 / ext4 rw 0 0\n"
              "tmpfs /run tmpfs rw 0 0\n"
              "overlay /kestrel-none/docker/merged overlay rw 0 0\n"
              "/dev/vdc1 /kestrel-none/data/ xfs rw 0 0\n"
              "/dev/vdc1 /kestrel-none/data xfs rw 0 0\n"
              "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
              "/dev/loop3 /kestrel-none/snap/core squashfs ro 0 0\n"
              "portal /kestrel-none/doc fuse.portal rw 0 0\n"
              "short-line\n"
              "\n"
              "/dev/sr0\t/kestrel-none/cd\tiso9660\tro 0 0\n"
              "server:/export /kestrel-none/nfs nfs4 rw 0 0\n"
              "/dev/vdd1 /kestrel-none/tab\\011and\\134back ext4 rw 0 0\n"
              "relative mount/point ext4 rw 0 0\n");
    // Root gets C: although it is the fifth line; the others take D: onwards in table order. Octal
    // escapes are turned back, \040 into a blank, \011 into a tab and \134 into a backslash. The
    // data folder is mounted twice, once with a trailing slash, and gets one letter. Lines with
    // too few fields or a relative mount point use up no letter.
    EXPECT_EQ(Listing(DriveTable::FromMountTable(dir / "mounts")),
              (Listed{{'C', "/"},
                      {'D', "/kestrel-none/my disk"},
                      {'E', "/kestrel-none/data"},
                      {'F', "/kestrel-none/cd"},
                      {'G', "/kestrel-none/nfs"},
                      {'H', "/kestrel-none/tab\tand\\back"}}));
}

TEST(DriveTableMounts, FileBindMountIsNoDrive) {
    TempDir dir;
    WriteFile(dir / "hosts", "127.0.0.1 localhost\n");
    testing::MakeDir(dir / "disk");
    // The table has no line for "/", yet C: is expected. The bind mount onto the existing regular
    // file is passed over without leaving a gap, so the folder after it gets D:.
    WriteFile(dir / "mounts", "/dev/vda1 " + (dir / "hosts") + " ext4 rw 0 0\n/dev/vda2 " +
                                  (dir / "disk") + " ext4 rw 0 0\n");
    EXPECT_EQ(Listing(DriveTable::FromMountTable(dir / "mounts")),
              (Listed{{'C', "/"}, {'D', dir / "disk"}}));
}

TEST(DriveTableMounts, LettersEndAtZ) {
    TempDir dir;
    std::string text;
    // Thirty mounts compete for the 23 letters D to Z: m0 gets D:, m22 gets Z:, and m23 to m29 get
    // none.
    for (int i = 0; i < 30; ++i)
        text += "/dev/sd" + std::to_string(i) + " /kestrel-none/m" + std::to_string(i) +
                " ext4 rw 0 0\n";
    WriteFile(dir / "mounts", text);
    DriveTable table = DriveTable::FromMountTable(dir / "mounts");
    ASSERT_EQ(table.Drives().size(), 24u);  // C: plus D: to Z:
    EXPECT_EQ(table.Drives().back().letter, 'Z');
    EXPECT_EQ(table.Drives().back().directory, "/kestrel-none/m22");
}

TEST(DriveTableMounts, UnreadableTableStillHasRoot) {
    TempDir dir;
    EXPECT_EQ(Listing(DriveTable::FromMountTable(dir / "no-such-file")), (Listed{{'C', "/"}}));
}

// ---- path conversion

DriveTable ConversionTable() {
    // The directories overlap on purpose: "/data/sub" lies inside "/data", "/data2" merely starts
    // with the same characters, and "/" contains them all. A plain prefix comparison would pick
    // the wrong drive.
    return DriveTable({{'C', "/"}, {'D', "/data"}, {'E', "/data/sub"}, {'F', "/data2"}});
}

TEST(DriveTableConvert, ToNative) {
    // A drive root converts to the bare directory with no slash added, and for C: at "/" the join
    // must not double the slash: "C:\a\b" gives "/a/b". Forward slashes and drive-relative forms
    // such as "C:a" are no program paths and give the empty string.
    const struct {
        const char* program;
        const char* native;
    } rows[] = {
        // Ordinary paths.
        {"C:\\a\\b", "/a/b"},
        {"D:\\x", "/data/x"},
        {"E:\\y\\z.txt", "/data/sub/y/z.txt"},
        {"d:\\lower", "/data/lower"},
        // Drive roots in both forms.
        {"C:", "/"},
        {"C:\\", "/"},
        {"D:", "/data"},
        {"D:\\", "/data"},
        // Not a drive of the table, or not a program path at all.
        {"G:\\a", ""},
        {"", ""},
        {"C", ""},
        {"C:a", ""},
        {"C:/a", ""},
        {"\\\\server\\share", ""},
        {"/data/x", ""},
    };
    DriveTable table = ConversionTable();
    for (const auto& row : rows) EXPECT_EQ(table.ToNative(row.program), row.native) << row.program;
}

TEST(DriveTableConvert, ToProgram) {
    // For "/data/subway" the directory "/data/sub" matches as text, but the next character is "w"
    // and not a slash, so E: is out and D: takes it with "subway" left over.
    const struct {
        const char* native;
        std::optional<std::string> program;
    } rows[] = {
        // The root drive takes whatever no other drive holds.
        {"/", "C:\\"},
        {"/etc/passwd", "C:\\etc\\passwd"},
        {"/datax", "C:\\datax"},
        // A drive's own directory is its root.
        {"/data", "D:\\"},
        {"/data/", "D:\\"},
        {"/data2", "F:\\"},
        // The longest drive directory wins; boundaries are whole components.
        {"/data/x", "D:\\x"},
        {"/data/sub/q", "E:\\q"},
        {"/data/subway", "D:\\subway"},
        {"/data2/x", "F:\\x"},
        // Not an absolute path.
        {"relative/x", std::nullopt},
        {"", std::nullopt},
    };
    DriveTable table = ConversionTable();
    for (const auto& row : rows) EXPECT_EQ(table.ToProgram(row.native), row.program) << row.native;
}

TEST(DriveTableConvert, PathUnderNoDrive) {
    // Without a drive at "/" nothing catches the remaining paths. "/data2/x" must not fall to D:
    // just because it begins with "/data".
    DriveTable table({{'D', "/data"}});
    EXPECT_EQ(table.ToProgram("/etc"), std::nullopt);
    EXPECT_EQ(table.ToProgram("/data2/x"), std::nullopt);
    EXPECT_EQ(table.ToProgram("/"), std::nullopt);
}

TEST(DriveTableConvert, RoundTrips) {
    DriveTable table = ConversionTable();
    // These paths are chosen to come back unchanged. One like "C:\data\x" would not: it becomes
    // "/data/x", which belongs to D: and returns as "D:\x".
    for (const char* program :
         {"C:\\a\\b", "C:\\datax\\y", "D:\\x\\y z", "E:\\deep\\er\\name.txt", "F:\\q"}) {
        std::string native = table.ToNative(program);
        ASSERT_FALSE(native.empty()) << program;
        EXPECT_EQ(table.ToProgram(native), program) << native;
    }
}

// ---- former bugs

// A CP932 trail byte 0x5C (the second byte of "ソ" and "表") was taken for a separator.
TEST(DriveTableConvert, Cp932TrailBackslashIsNoSeparator) {
    SetActiveCodePageForTesting(CodePage::Cp932);
    DriveTable table({{'C', "/c"}});
    // Each name holds a two-byte character whose second byte equals a backslash. Splitting byte by
    // byte would cut the names in two on the way in, and escaping byte by byte would change them
    // on the way out.
    EXPECT_EQ(table.ToNative("C:\\\x83\x5C\\\x95\x5C.txt"), "/c/\x83\x5C/\x95\x5C.txt");
    EXPECT_EQ(table.ToProgram("/c/\x83\x5C/\x95\x5C.txt"), "C:\\\x83\x5C\\\x95\x5C.txt");
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this reset and
    // later tests see Utf8.
    SetActiveCodePageForTesting(CodePage::Utf8);
}

// A "\" or ":" inside a native name was taken for a separator; the list keeps it as an escape
// that every conversion turns back.
TEST(DriveTableConvert, ReservedBytesOfNamesRoundTrip) {
    struct Row {
        CodePage codePage;
        std::string program;
        std::string native;
    };
    // The second row has a native name that already consists of the escape for a backslash. Each
    // of its three bytes is escaped by itself, giving nine, since otherwise it would come back as
    // a real backslash. Some literals are split because a hex escape swallows following hex
    // digits: "\x9C" directly before "b" would be read as one longer number.
    const Row rows[] = {
        {CodePage::Utf8,
         "C:\\a\xEF\x81\x9C"
         "b\\c\xEF\x80\xBA"
         "d",
         "/c/a\\b/c:d"},
        {CodePage::Utf8, "C:\\\xEF\x83\xAF\xEF\x82\x81\xEF\x82\x9C", "/c/\xEF\x81\x9C"},
        {CodePage::Cp932,
         "C:\\a\xF1\x9C"
         "b\\c\xF0\xBA"
         "d",
         "/c/a\\b/c:d"},
        // a lead byte at the end of a name keeps the separator after it
        {CodePage::Cp932, "C:\\x\xF2\x82\\y", "/c/x\x82/y"},
        {CodePage::Cp932, "C:\\\x95\x5C\\\xF2\x82", "/c/\x95\x5C/\x82"},
    };
    DriveTable table({{'C', "/c"}});
    for (const Row& row : rows) {
        // Set before either conversion, because the same native name "a\b" has a different escape
        // under each code page.
        SetActiveCodePageForTesting(row.codePage);
        EXPECT_EQ(table.ToNative(row.program), row.native) << row.program;
        EXPECT_EQ(table.ToProgram(row.native), row.program) << row.native;
    }
    SetActiveCodePageForTesting(CodePage::Utf8);
}

// ---- table shape

TEST(DriveTableShape, LetterOrderUpperCaseAndFirstOfDuplicates) {
    // Duplicates are found after upper-casing: 'e' comes first and wins, so the later 'E' entry is
    // dropped. Find accepts either case and returns null for a letter without a drive.
    DriveTable table({{'e', "/e"}, {'C', "/c"}, {'D', "/d"}, {'E', "/second-e"}});
    EXPECT_EQ(Listing(table), (Listed{{'C', "/c"}, {'D', "/d"}, {'E', "/e"}}));
    ASSERT_NE(table.Find('e'), nullptr);
    EXPECT_EQ(table.Find('e')->directory, "/e");
    EXPECT_EQ(table.Find('Q'), nullptr);
}

TEST(DriveTableShape, GetDriveListReplacesTheListContent) {
    // The old entry shows that the list is replaced and not appended to; an empty table must clear
    // it as well.
    std::vector<std::string> list = {"stale"};
    GetDriveList(DriveTable({{'F', "/f"}, {'C', "/"}, {'D', "/d"}}), list);
    EXPECT_EQ(list, (std::vector<std::string>{"C:", "D:", "F:"}));
    GetDriveList(DriveTable(), list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace kestrel
