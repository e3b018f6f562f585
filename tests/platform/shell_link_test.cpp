// TShellLink: special folders from the XDG user folders, shortcuts as .desktop files (names,
// numbering, Exec quoting, resolving back), deleting them, and the name helpers.
#include "platform/shell_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "test_support.h"

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// A home folder of its own, with no XDG variables pointing elsewhere.
struct FakeHome {
    // Declared first because home below reads dir.Path() while it is initialised. Members go in
    // reverse order, so the variables are restored while the folder object still exists.
    TempDir dir;
    ScopedEnv home{"HOME", dir.Path()};
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
    // Cleared along with the XDG variables: the "/opt" default expected in
    // OtherFoldersAndBaseVariables would otherwise depend on the environment the tests run in.
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", std::nullopt};
    std::string operator/(std::string_view relative) const { return dir / relative; }
    // Writes where the file is looked for while XDG_CONFIG_HOME is unset or invalid. Nothing here
    // makes .config, so this relies on WriteFile making parent folders.
    void WriteUserDirs(const std::string& text) const {
        WriteFile(dir / ".config/user-dirs.dirs", text);
    }
};

// Switches the active code page for one scope and puts the previous one back. The page is shared
// state, so nested scopes must end in reverse order, as locals do.
class ScopedCodePage {
  public:
    // old_ is initialised before the body runs, so it holds the page from before the switch.
    explicit ScopedCodePage(CodePage page) : old_(ActiveCodePage()) {
        SetActiveCodePageForTesting(page);
    }
    ~ScopedCodePage() { SetActiveCodePageForTesting(old_); }
    ScopedCodePage(const ScopedCodePage&) = delete;  // restores once
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;

  private:
    CodePage old_;
};

// Makes a target that counts as a program. The execute bits matter: ResolveForeignLaunchers
// expects a file on PATH without them to be passed over. ASSERT_EQ needs a void function, and a
// failure leaves only this helper; the calling test goes on.
void MakeProgram(const std::string& path) {
    WriteFile(path, "#!/bin/sh\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
}

// Puts an expected list into byte order for comparing with FolderNames. "x(1).desktop" comes
// before "x.desktop" because "(" is 0x28 and "." is 0x2E; upper case likewise sorts before lower
// case.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission bits and drops the file type: 0100755 & 07777 is 0755. The result of stat
// is not checked; st starts zeroed, so a missing file gives 0 and fails the comparison with 0755.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// ---- special folders

TEST(ShellLink, DesktopFromUserDirs) {
    // The C++ escapes come on top of the shell's. The row with shell escapes puts "$HOME/a \"b\"
    // \$c" into the file: the plain $HOME is expanded, while \$ gives a literal dollar sign, so
    // the folder is named: a "b" $c.
    const struct {
        const char* what;
        const char* userDirs;  // nullptr: no file
        std::string expected;  // "~" stands for the home folder
    } rows[] = {
        {"no file", nullptr, "~/Desktop"},
        {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "~/Schreibtisch"},
        {"among comments and other folders",
         "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         "~/デスクトップ"},
        {"absolute, trailing slash dropped", "XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        {"shell escapes inside the quotes", "XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\" \\$c\"\n",
         "~/a \"b\" $c"},
        {"braced home", "XDG_DESKTOP_DIR=\"${HOME}/x\"\n", "~/x"},
        {"the home folder itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "~"},
        {"unquoted, leading blanks, CR LF", "  XDG_DESKTOP_DIR=$HOME/Plain\r\n", "~/Plain"},
        {"last assignment wins",
         "XDG_DESKTOP_DIR=\"$HOME/First\"\nXDG_DESKTOP_DIR=\"$HOME/Second\"\n", "~/Second"},
        // Values the file may not hold fall back to the default.
        {"relative path is invalid", "XDG_DESKTOP_DIR=\"Desktop2\"\n", "~/Desktop"},
        {"unclosed quote", "XDG_DESKTOP_DIR=\"$HOME/Open\n", "~/Desktop"},
        {"another variable's prefix", "XDG_DESKTOP_DIRS=\"$HOME/No\"\n", "~/Desktop"},
        {"HOME as part of a longer word", "XDG_DESKTOP_DIR=\"$HOMEWORK/d\"\n", "~/Desktop"},
        {"blank before =", "XDG_DESKTOP_DIR = \"$HOME/No\"\n", "~/Desktop"},
        {"commented out", "#XDG_DESKTOP_DIR=\"$HOME/No\"\n", "~/Desktop"},
    };
    for (const auto& row : rows) {
        // A new home for each row, so that no user-dirs.dirs of an earlier row is left; the "no
        // file" row depends on that.
        FakeHome home;
        if (row.userDirs) home.WriteUserDirs(row.userDirs);
        std::string expected = row.expected;
        // Only the leading "~" is replaced. For "~" alone substr(1) is empty, so the expected path
        // is the home folder without a trailing slash.
        if (expected.starts_with('~')) expected = home.dir.Path() + expected.substr(1);
        // None of the folders under the home is made, so GetPath has to name a folder whether or
        // not it exists.
        EXPECT_EQ(TShellLink().GetPath(CSIDL_DESKTOP), expected) << row.what;
    }
}

TEST(ShellLink, OtherFoldersAndBaseVariables) {
    FakeHome home;
    // One object serves the whole test, so a path remembered from an earlier call would show up as
    // a wrong answer after the variables change.
    TShellLink link;
    const std::string h = home.dir.Path();
    // Defaults under $HOME.
    EXPECT_EQ(link.GetPath(CSIDL_PERSONAL), h);
    EXPECT_EQ(link.GetPath(CSIDL_SENDTO), h + "/.local/share/kestrel/sendto");
    EXPECT_EQ(link.GetPath(CSIDL_PROGRAMS), h + "/.local/share/applications");
    // Programs and start menu share one folder, so a launcher put in either appears in both.
    EXPECT_EQ(link.GetPath(CSIDL_STARTMENU), h + "/.local/share/applications");
    EXPECT_EQ(link.GetPath(CSIDL_PROGRAM_FILES), "/opt");
    // Folders this system has no stand-in for.
    EXPECT_EQ(link.GetPath(0x0003), "");
    EXPECT_EQ(link.GetPath(-1), "");

    // The variables, read afresh at every call.
    TempDir other;
    // The file lies directly in the folder, without .config: XDG_CONFIG_HOME takes the place of
    // the whole ~/.config path.
    WriteFile(other / "user-dirs.dirs",
              "XDG_DOCUMENTS_DIR=\"$HOME/書類\"\n"
              "XDG_DESKTOP_DIR=\"/elsewhere/desk\"\n");
    {
        ScopedEnv config("XDG_CONFIG_HOME", other.Path());
        ScopedEnv data("XDG_DATA_HOME", other / "data");
        // Given with a trailing slash, which the result expected below no longer has.
        ScopedEnv programs("KESTREL_PROGRAM_FILES", other / "programs/");
        EXPECT_EQ(link.GetPath(CSIDL_DESKTOP), "/elsewhere/desk");
        // $HOME inside the file still means the home folder, not the folder the file was read
        // from.
        EXPECT_EQ(link.GetPath(CSIDL_PERSONAL), h + "/書類");
        EXPECT_EQ(link.GetPath(CSIDL_SENDTO), other / "data/kestrel/sendto");
        EXPECT_EQ(link.GetPath(CSIDL_PROGRAM_FILES), other / "programs");
    }
    // Relative values are invalid and ignored.
    {
        ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
        ScopedEnv data("XDG_DATA_HOME", "relative/data");
        // With the relative value ignored, the lookup goes back to $HOME/.config, which is where
        // this writes. A result of "/Desktop" under the home would mean that the file was not
        // found.
        home.WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/FromDotConfig\"\n");
        EXPECT_EQ(link.GetPath(CSIDL_DESKTOP), h + "/FromDotConfig");
        EXPECT_EQ(link.GetPath(CSIDL_SENDTO), h + "/.local/share/kestrel/sendto");
    }
    // A home given with a trailing slash.
    ScopedEnv slashed("HOME", h + "/");
    // The slash of HOME must not be doubled when $HOME is expanded from the file.
    EXPECT_EQ(link.GetPath(CSIDL_DESKTOP), h + "/FromDotConfig");
    // Removing the file leads the next call to the built-in default, the second place where HOME
    // and a relative part are joined.
    ASSERT_EQ(unlink((h + "/.config/user-dirs.dirs").c_str()), 0);
    EXPECT_EQ(link.GetPath(CSIDL_DESKTOP), h + "/Desktop");
}

// ---- creating shortcuts

TEST(ShellLink, CreateLinkWritesAnExecutableLauncher) {
    FakeHome home;
    const std::string program = home / "opt/My Apps/kestrel";
    MakeProgram(program);
    const std::string desktop = home / "Desktop";  // not there yet: made on demand
    // The last argument is the overwrite flag; NumberedNamesWithoutOverwrite shows what false
    // does.
    const std::string link = TShellLink().CreateLink(program, CSIDL_DESKTOP, "Kestrel", true);
    EXPECT_EQ(link, desktop + "/Kestrel.desktop");
    EXPECT_EQ(ReadFile(link),
              "[Desktop Entry]\nType=Application\nName=Kestrel\n"
              "Exec=\"" +
                  program + "\"\nIcon=kestrel\nTerminal=false\n");
    EXPECT_EQ(ModeOf(link), mode_t(0755));
    // The exact list also shows that no helper file is left beside the launcher. FolderNames
    // reports dot names too, as the ".desktop" row of DeleteLink relies on.
    EXPECT_EQ(testing::FolderNames(desktop), std::vector<std::string>{"Kestrel.desktop"});
}

TEST(ShellLink, CreateLinkToFilesAndFolders) {
    FakeHome home;
    const std::string folder = home / "My Docs";
    MakeDir(folder);
    // The percent sign and the space are there for the URL, which must hold them as %25 and %20,
    // while the Name line and the file name keep them as they are.
    const std::string document = home / "notes 100%.txt";
    WriteFile(document, "text");
    MakeDir(home / "Desktop");
    TShellLink shell;

    // An empty link name takes the name from the target. A folder becomes a Type=Link entry with
    // an icon line; the document below gets the same type without one.
    std::string link = shell.CreateLink(folder, CSIDL_DESKTOP, "", false);
    // The home path goes into the expected URL unencoded, so this holds only while the temporary
    // path has no characters that need encoding.
    EXPECT_EQ(ReadFile(link), "[Desktop Entry]\nType=Link\nName=My Docs\nURL=file://" +
                                  home.dir.Path() + "/My%20Docs\nIcon=folder\n");
    link = shell.CreateLink(document, CSIDL_DESKTOP, "", false);
    EXPECT_EQ(link, home / "Desktop/notes 100%.desktop");
    EXPECT_EQ(ReadFile(link), "[Desktop Entry]\nType=Link\nName=notes 100%\nURL=file://" +
                                  home.dir.Path() + "/notes%20100%25.txt\n");
}

TEST(ShellLink, LinkNames) {
    // The characters are replaced first, then extensions go. A name derived from the target loses
    // one extension, and a second step removes another unless the target is a folder:
    // "archive.tar.gz" becomes "archive.tar", then "archive", while the folder "my.folder" stops
    // at "my". In "v1.0/beta" the slash is already full-width when the name is cut at its dot,
    // which leaves "v1".
    const struct {
        const char* what;
        std::string linkName;
        const char* target;  // relative to home; "dir:" prefix makes a folder
        std::string expected;
    } rows[] = {
        // Characters a name cannot hold become full-width.
        {"slash and colon", "a/b:c", "prog", "a／b：c.desktop"},
        {"all nine", "1/2\"3:4*5<6>7?8\\9|", "prog", "1／2”3：4＊5＜6＞7？8￥9｜.desktop"},
        {"repeated", "a//b", "prog", "a／／b.desktop"},
        // Names derived from the target.
        {"empty name: the target's name", "", "tool.sh", "tool.desktop"},
        {"empty name: extensions removed twice", "", "archive.tar.gz", "archive.desktop"},
        {"empty name of a folder", "", "dir:my.folder", "my.desktop"},
        // The name loses an extension when the target is no folder.
        {"dot in a name for a file", "Kestrel 1.5", "prog", "Kestrel 1.desktop"},
        {"dot in a name for a folder", "Kestrel 1.5", "dir:folder", "Kestrel 1.5.desktop"},
        {"a slash made full-width is no folder", "v1.0/beta", "prog", "v1.desktop"},
    };
    for (const auto& row : rows) {
        FakeHome home;
        std::string target = row.target;
        if (target.starts_with("dir:")) {
            target = home / target.substr(4);
            MakeDir(target);
        } else {
            target = home / target;
            MakeProgram(target);
        }
        MakeDir(home / "Desktop");
        const std::string link =
            TShellLink().CreateLink(target, CSIDL_DESKTOP, row.linkName, false);
        EXPECT_EQ(link, home / ("Desktop/" + row.expected)) << row.what;
        // Checks the disk as well as the returned path: exactly one file, under the expected name.
        EXPECT_EQ(testing::FolderNames(home / "Desktop"), std::vector<std::string>{row.expected})
            << row.what;
    }
}

TEST(ShellLink, NumberedNamesWithoutOverwrite) {
    FakeHome home;
    const std::string first = home / "first", second = home / "second";
    MakeProgram(first);
    MakeProgram(second);
    const std::string folder = home / "out";
    MakeDir(folder);
    TShellLink shell;
    EXPECT_EQ(shell.CreateLink2(first, folder, "x", false), folder + "/x.desktop");
    EXPECT_EQ(shell.CreateLink2(first, folder, "x", false), folder + "/x(1).desktop");
    // The trailing slash of the folder must neither be doubled in the result nor hide the names
    // already taken, so the count goes on to 2.
    EXPECT_EQ(shell.CreateLink2(first, folder + "/", "x", false), folder + "/x(2).desktop");
    // A folder or a dangling symbolic link takes a name as well.
    MakeDir(folder + "/y.desktop");
    // A check that follows links would find nothing here and take y(1) as free. The name itself
    // has to be looked at, so the next shortcut becomes y(2).
    ASSERT_EQ(symlink("/nonexistent", (folder + "/y(1).desktop").c_str()), 0);
    EXPECT_EQ(shell.CreateLink2(first, folder, "y", false), folder + "/y(2).desktop");

    // Overwrite replaces the shortcut of that name and leaves the numbered ones alone.
    EXPECT_EQ(shell.CreateLink2(second, folder, "x", true), folder + "/x.desktop");
    const std::string replaced = ReadFile(folder + "/x.desktop");
    EXPECT_NE(replaced.find("Exec=\"" + second + "\""), std::string::npos) << replaced;
    // x(1) must still start the first program; only x.desktop may have changed to the second.
    const std::string numbered = ReadFile(folder + "/x(1).desktop");
    EXPECT_NE(numbered.find("Exec=\"" + first + "\""), std::string::npos) << numbered;
    EXPECT_EQ(testing::FolderNames(folder), Sorted({"x(1).desktop", "x(2).desktop", "x.desktop",
                                                    "y(1).desktop", "y(2).desktop", "y.desktop"}));
}

TEST(ShellLink, OverwriteReplacesTheFileAtomically) {
    FakeHome home;
    const std::string first = home / "first", second = home / "second";
    MakeProgram(first);
    MakeProgram(second);
    TShellLink shell;
    const std::string link = shell.CreateLink(first, CSIDL_DESKTOP, "K", true);
    ASSERT_FALSE(link.empty());
    const std::string old = ReadFile(link);
    // A second name of the old file keeps the old text when the file is replaced rather than
    // rewritten in place.
    const std::string other = home / "old.desktop";
    // The :: is needed because the local string named link hides the function. Both names lie
    // under the same home, as a hard link cannot cross file systems.
    ASSERT_EQ(::link(link.c_str(), other.c_str()), 0);
    EXPECT_EQ(shell.CreateLink(second, CSIDL_DESKTOP, "K", true), link);
    EXPECT_EQ(ReadFile(other), old);
    EXPECT_NE(ReadFile(link).find(second), std::string::npos);
    // The replacement is a new file, so its mode has to be set again rather than carried over from
    // the old one.
    EXPECT_EQ(ModeOf(link), mode_t(0755));
    EXPECT_EQ(testing::FolderNames(home / "Desktop"), std::vector<std::string>{"K.desktop"});
}

TEST(ShellLink, CreateFailures) {
    FakeHome home;
    const std::string program = home / "prog";
    MakeProgram(program);
    TShellLink shell;
    // No target, or one that does not exist: nothing is written.
    EXPECT_EQ(shell.CreateLink(home / "missing", CSIDL_DESKTOP, "K", true), "");
    EXPECT_EQ(shell.CreateLink("", CSIDL_DESKTOP, "K", true), "");
    // This also passes when Desktop was never made, since a folder that does not exist lists as
    // empty.
    EXPECT_TRUE(testing::FolderNames(home / "Desktop").empty());
    // A folder this system does not know, a missing folder given directly, no folder.
    EXPECT_EQ(shell.CreateLink(program, 0x0003, "K", true), "");
    // Unlike the special folders, which CreateLink makes on demand, a folder passed to CreateLink2
    // has to exist; the next check shows that nothing was made inside it.
    EXPECT_EQ(shell.CreateLink2(program, home / "nowhere", "K", true), "");
    EXPECT_TRUE(testing::FolderNames(home / "nowhere").empty());
    EXPECT_EQ(shell.CreateLink2(program, "", "K", true), "");
    // A folder that cannot be written.
    MakeDir(home / "locked");
    chmod((home / "locked").c_str(), 0555);
    if (access((home / "locked").c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_EQ(shell.CreateLink2(program, home / "locked", "K", true), "");
        EXPECT_TRUE(testing::FolderNames(home / "locked").empty());
    }
    // Gives the write permission back before home goes out of scope. The checks above are EXPECT
    // and not ASSERT, so a failure among them still reaches this line.
    chmod((home / "locked").c_str(), 0755);
}

// ---- the Exec line

TEST(ShellLink, ExecQuoting) {
    // Two layers are written. Quoting puts a backslash before a double quote, backslash, dollar or
    // backtick; the string escape then doubles each backslash. So /a"b becomes /a\"b and then
    // /a\\"b, and one backslash in a path ends as four. A line break is escaped in the second
    // layer only and has a single backslash: \n. A percent sign is doubled instead.
    const struct {
        std::string path;
        std::string written;  // the value as it stands in the file
    } rows[] = {
        {"/opt/k/kestrel", "\"/opt/k/kestrel\""},
        {"/opt/my apps/k", "\"/opt/my apps/k\""},
        {"/a\"b", "\"/a\\\\\"b\""},    // \" after the quoting, \\" after the string escape
        {"/a\\b", "\"/a\\\\\\\\b\""},  // four backslashes stand for one
        {"/a$b", "\"/a\\\\$b\""},
        {"/a`b", "\"/a\\\\`b\""},
        {"/a%b", "\"/a%%b\""},           // not a field code
        {"/a\nb\tc", "\"/a\\nb\\tc\""},  // line breaks cannot stand in a line
        {"/a'b;c&d|e<f>g~h*i?j#k(l)", "\"/a'b;c&d|e<f>g~h*i?j#k(l)\""},
        {"/ツール/k", "\"/ツール/k\""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QuoteExecArgument(row.path), row.written);
        std::string program;
        // Reads the written value back, so QuoteExecArgument and ExecProgram have to undo each
        // other for every row.
        EXPECT_TRUE(ExecProgram(row.written, program)) << row.written;
        EXPECT_EQ(program, row.path);
    }
}

TEST(ShellLink, ExecProgramOfForeignLaunchers) {
    // Only the first argument counts, and what follows it is dropped. An unquoted one ends at a
    // blank, so "firefox %u" gives firefox; a quoted one may hold blanks. The string escape is
    // undone first: \s becomes a space, and four backslashes become two and then one. An empty
    // first argument is a failure, even when it is quoted.
    const struct {
        const char* value;
        bool ok;
        const char* program;
    } rows[] = {
        {"firefox %u", true, "firefox"},
        {"\"/opt/My App/app\" --flag \"%f\"", true, "/opt/My App/app"},
        {"  /usr/bin/x", true, "/usr/bin/x"},
        {"\"100%%\" %F", true, "100%"},
        {"\"/a\\\\\\\\b\"", true, "/a\\b"},
        {"\"/x\\sy\"", true, "/x y"},
        {"\"/unclosed", false, ""},
        {"", false, ""},
        {"   ", false, ""},
        {"\"\"", false, ""},
    };
    for (const auto& row : rows) {
        std::string program;
        EXPECT_EQ(ExecProgram(row.value, program), row.ok) << row.value;
        // After a failure the content of program is left open, so callers must look at the result
        // first.
        if (row.ok) {
            EXPECT_EQ(program, row.program) << row.value;
        }
    }
}

// ---- resolving shortcuts

TEST(ShellLink, ResolveRoundTrips) {
    FakeHome home;
    // Pinned so that the treatment of names does not depend on the page that happens to be active.
    ScopedCodePage utf8(CodePage::Utf8);
    // Names that need the quoting, the URL encoding, or are not UTF-8 at all.
    const std::vector<std::string> names = {
        "plain",    "with space",     "quote\"s",    "back\\slash", "dollar$`tick",
        "per%cent", "hash#and?query", "line\nbreak", "ツール",      "raw\xFF\xFE",
    };
    MakeDir(home / "Desktop");
    TShellLink shell;
    for (size_t i = 0; i < names.size(); ++i) {
        // The same name goes through both encodings: a program is stored on the Exec line, a
        // folder in a file URL.
        for (bool folder : {false, true}) {
            // The prefixes keep the two targets of one name apart, as a file and a folder cannot
            // share a path.
            const std::string target = home / ((folder ? "d-" : "p-") + names[i]);
            if (folder)
                MakeDir(target);
            else
                MakeProgram(target);
            // Both links of a round ask for the same name without overwriting, so the first gets
            // link0.desktop and the second link0(1).desktop. The returned path has to be used, not
            // one built from the name.
            const std::string link =
                shell.CreateLink(target, CSIDL_DESKTOP, "link" + std::to_string(i), false);
            ASSERT_FALSE(link.empty()) << target;
            std::string resolved;
            EXPECT_EQ(shell.GetLinkToPath(link, resolved), kLinkResolved) << target;
            // Invalid UTF-8 cannot stand on an Exec line; it survives only in a URL.
            if (!folder && names[i].starts_with("raw")) continue;
            EXPECT_EQ(resolved, target);
        }
    }
}

TEST(ShellLink, ResolveForeignLaunchers) {
    FakeHome home;
    const std::string bin = home / "bin";
    MakeProgram(bin + "/tool");
    WriteFile(bin + "/notexec", "x");
    // The search has to get past a folder that does not exist and an empty entry before it reaches
    // bin.
    ScopedEnv path("PATH", "/nonexistent::" + bin);
    const std::string target = home / "file.txt";
    WriteFile(target, "x");
    // In the encoded URL, %2e stands for a dot and everything from the question mark on is
    // dropped, so file%2etxt?x#y leads to file.txt. In the CR LF row the Exec of the earlier group
    // must not be taken, nor may the carriage return end up in the path.
    const struct {
        const char* what;
        std::string text;
        // 0 says only that the entry is well formed. A program that is gone or a web URL still
        // gives 0, with the shortcut's own path as the result; kLinkNotAShortcut is for text
        // without a complete entry.
        int result;
        std::string expected;  // empty: the shortcut file itself
    } rows[] = {
        {"program on PATH", "[Desktop Entry]\nType=Application\nExec=tool --x %F\n", 0,
         bin + "/tool"},
        {"not executable on PATH", "[Desktop Entry]\nType=Application\nExec=notexec\n", 0, ""},
        {"program missing", "[Desktop Entry]\nType=Application\nExec=/gone/prog\n", 0, ""},
        {"CR LF, blanks around =, comments, other groups first",
         "# c\r\n[Desktop Action x]\r\nExec=/bin/false\r\n[Desktop Entry]\r\nType = "
         "Application\r\nExec = \"" +
             bin + "/tool\"\r\n",
         0, bin + "/tool"},
        {"first key of a name wins",
         "[Desktop Entry]\nType=Link\nURL=file://" + target + "\nURL=file:///etc\n", 0, target},
        {"localhost URL", "[Desktop Entry]\nType=Link\nURL=file://localhost" + target + "\n", 0,
         target},
        {"encoded URL",
         "[Desktop Entry]\nType=Link\nURL=file://" + home.dir.Path() + "/file%2etxt?x#y\n", 0,
         target},
        {"web URL", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n", 0, ""},
        {"another host", "[Desktop Entry]\nType=Link\nURL=file://other" + target + "\n", 0, ""},
        // Not shortcuts.
        {"plain text", "hello\n", kLinkNotAShortcut, ""},
        {"another group only", "[Other]\nType=Application\nExec=tool\n", kLinkNotAShortcut, ""},
        {"directory entry", "[Desktop Entry]\nType=Directory\nName=x\n", kLinkNotAShortcut, ""},
        {"no type", "[Desktop Entry]\nExec=tool\n", kLinkNotAShortcut, ""},
        {"Exec only in an action",
         "[Desktop Entry]\nType=Application\n[Desktop Action n]\nExec=tool\n", kLinkNotAShortcut,
         ""},
        {"broken quoting", "[Desktop Entry]\nType=Application\nExec=\"tool\n", kLinkNotAShortcut,
         ""},
        {"link without URL", "[Desktop Entry]\nType=Link\n", kLinkNotAShortcut, ""},
        {"group name with other case", "[desktop entry]\nType=Link\nURL=file://" + target,
         kLinkNotAShortcut, ""},
    };
    TShellLink shell;
    for (const auto& row : rows) {
        const std::string file = home / "entry.desktop";
        WriteFile(file, row.text);
        // A value left from before must not survive: resolved is set on every outcome, including
        // the failing ones.
        std::string resolved = "stale";
        EXPECT_EQ(shell.GetLinkToPath(file, resolved), row.result) << row.what;
        EXPECT_EQ(resolved, row.expected.empty() ? file : row.expected) << row.what;
    }
}

TEST(ShellLink, ResolveWhatIsNoShortcutFile) {
    FakeHome home;
    TShellLink shell;
    std::string resolved;
    // A missing file and a folder give the same code, and resolved still receives the path that
    // was passed in.
    EXPECT_EQ(shell.GetLinkToPath(home / "missing.desktop", resolved), kLinkUnreadable);
    EXPECT_EQ(resolved, home / "missing.desktop");
    MakeDir(home / "folder.desktop");
    EXPECT_EQ(shell.GetLinkToPath(home / "folder.desktop", resolved), kLinkUnreadable);
    EXPECT_EQ(resolved, home / "folder.desktop");
    // A large file (a program in the send-to folder) is not read through.
    std::string big = "[Desktop Entry]\nType=Link\nURL=file:///\n";
    // 2 << 20 is 2097152 bytes. The text begins with a complete entry whose URL names the root
    // folder, so it would resolve if it were read; kLinkNotAShortcut therefore comes from the
    // size.
    big.resize(2 << 20, '#');
    WriteFile(home / "big", big);
    EXPECT_EQ(shell.GetLinkToPath(home / "big", resolved), kLinkNotAShortcut);
    EXPECT_EQ(resolved, home / "big");
}

TEST(ShellLink, ResolvedTargetGone) {
    FakeHome home;
    const std::string program = home / "prog";
    MakeProgram(program);
    TShellLink shell;
    const std::string link = shell.CreateLink(program, CSIDL_DESKTOP, "P", true);
    // The program is removed only now, because CreateLink refuses a target that does not exist.
    ASSERT_EQ(unlink(program.c_str()), 0);
    std::string resolved;
    EXPECT_EQ(shell.GetLinkToPath(link, resolved), kLinkResolved);
    // The code alone does not tell that the target is gone; a caller sees it by getting the
    // shortcut's own path back.
    EXPECT_EQ(resolved, link);
}

// ---- deleting shortcuts

TEST(ShellLink, DeleteLink) {
    // Names built from the target are tried before the title, and the first file found ends the
    // search: with both present, kestrel.desktop goes and Kestrel.desktop stays. The target's
    // extension may be replaced (kestrel.bin gives kestrel.desktop) or kept (tool.sh gives
    // tool.sh.desktop). Empty arguments must not combine into the bare name ".desktop".
    const struct {
        const char* what;
        std::vector<std::string> present;
        std::string target;
        std::string name;
        std::vector<std::string> remaining;
    } rows[] = {
        {"named after the executable first, then stop",
         {"kestrel.desktop", "Kestrel.desktop"},
         "/opt/k/kestrel",
         "Kestrel",
         {"Kestrel.desktop"}},
        {"named after the title",
         {"Kestrel.desktop", "other.desktop"},
         "/opt/k/kestrel",
         "Kestrel",
         {"other.desktop"}},
        {"the executable's extension replaced", {"kestrel.desktop"}, "/opt/k/kestrel.bin", "", {}},
        {"a bare target name", {"tool.sh.desktop"}, "tool.sh", "", {}},
        {"none there", {"other.desktop"}, "/opt/k/kestrel", "Kestrel", {"other.desktop"}},
        {"nothing given", {"other.desktop", ".desktop"}, "", "", {".desktop", "other.desktop"}},
        // The target appended to the folder as it is would name a file in a subfolder.
        {"a target path names nothing inside the folder",
         {"opt/k/kestrel.desktop"},
         "/opt/k/kestrel",
         "",
         {"opt"}},
    };
    for (const auto& row : rows) {
        FakeHome home;
        const std::string desktop = home / "Desktop";
        MakeDir(desktop);
        for (const std::string& name : row.present) WriteFile(desktop + "/" + name, "x");
        TShellLink().DeleteLink(CSIDL_DESKTOP, row.target, row.name);
        EXPECT_EQ(testing::FolderNames(desktop), Sorted(row.remaining)) << row.what;
    }
    // A folder of that name is no shortcut.
    FakeHome home;
    MakeDir(home / "Desktop/Kestrel.desktop");
    // The title leads to the folder's name, and the folder has to be left in place.
    TShellLink().DeleteLink(CSIDL_DESKTOP, "/opt/k/kestrel", "Kestrel");
    EXPECT_EQ(testing::FolderNames(home / "Desktop"), std::vector<std::string>{"Kestrel.desktop"});
}

// ---- name helpers

TEST(ShellLink, FileMogChkInUtf8) {
    ScopedCodePage utf8(CodePage::Utf8);
    EXPECT_EQ(TShellLink::FileMogChk("a/b:c"), "a／b：c");
    // In UTF-8 no byte of a multi-byte character equals a backslash, so the one between the two
    // characters is found and replaced. The Shift-JIS test below shows the contrast.
    EXPECT_EQ(TShellLink::FileMogChk("ソ\\ソ"), "ソ￥ソ");
    EXPECT_EQ(TShellLink::FileMogChk(""), "");
    EXPECT_EQ(TShellLink::MogChange("a-b-c", "-", "+"), "a+b+c");
}

TEST(ShellLink, FileMogChkInShiftJis) {
    ScopedCodePage cp932(CodePage::Cp932);
    const std::string so = "\x83\x5C";     // "ソ": its second byte is "\"
    const std::string yen = "\x81\x8F";    // "￥"
    // The second bytes 0x8F and 0x5E are none of the nine replaced characters, so a replacement is
    // not itself changed by a later pass.
    const std::string slash = "\x81\x5E";  // "／"
    // Each forbidden character has its own pass, and a pass ends when its match is the second byte
    // of a character. In the last row the backslash pass meets the 0x5C of the first character and
    // stops, so the real backslash after it stays; the slash pass still runs and replaces its
    // slash.
    const struct {
        const char* what;
        std::string name;
        std::string expected;
    } rows[] = {
        {"a backslash", "a\\b", "a" + yen + "b"},
        {"a slash", "a/b", "a" + slash + "b"},
        {"the trail byte stays", so, so},
        {"the trail byte stops the replacing", so + "\\x", so + "\\x"},
        {"replaced before the trail byte", "\\" + so, yen + so},
        {"other rows still run", so + "\\a/b", so + "\\a" + slash + "b"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TShellLink::FileMogChk(row.name), row.expected) << row.what;

    // Such a name is written as it is.
    FakeHome home;
    const std::string program = home / "prog";
    MakeProgram(program);
    MakeDir(home / "out");
    EXPECT_EQ(TShellLink().CreateLink2(program, home / "out", so, false),
              home / ("out/" + so + ".desktop"));
}

TEST(ShellLink, PathToSetKugiriMog) {
    ScopedCodePage cp932(CodePage::Cp932);
    TempDir dir;
    WriteFile(dir / "file", "x");
    const std::string so = "\x83\x5C";
    MakeDir(dir / so);
    EXPECT_EQ(TShellLink::PathToSetKugiriMog(dir / "file"), dir / "file");
    // This folder was never made: only an existing file keeps its path, and anything else is taken
    // as a folder and gets the separator.
    EXPECT_EQ(TShellLink::PathToSetKugiriMog(dir / "folder"), dir / "folder/");
    EXPECT_EQ(TShellLink::PathToSetKugiriMog(dir / "folder/"), dir / "folder/");
    // The name ends in the byte 0x5C, which must not pass for a separator that is already there,
    // so the slash is still added.
    EXPECT_EQ(TShellLink::PathToSetKugiriMog(dir / so), dir / (so + "/"));
    // Empty stays empty; adding a separator would turn it into the root folder.
    EXPECT_EQ(TShellLink::PathToSetKugiriMog(""), "");
}

}  // namespace
}  // namespace kestrel
