// TShellLink: special folders from the XDG user folders, shortcuts as .desktop files (names,
// numbering, Exec quoting, resolving back), deleting them, and the name helpers.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "controls/shell_link.h"
#include "platform/codepage.h"
#include "test_support.h"

using kestrel::TShellLink;
using kestrel::testing::MakeDir;
using kestrel::testing::ReadFile;
using kestrel::testing::ScopedEnv;
using kestrel::testing::TempDir;
using kestrel::testing::WriteFile;

namespace {

// A home folder of its own, with no XDG variables pointing elsewhere.
struct FakeHome {
    // Declared first because the ScopedEnv below takes its path. Members are destroyed in reverse
    // order, so the environment is restored before the folder goes.
    TempDir dir;
    ScopedEnv home{"HOME", dir.Path()};
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", std::nullopt};
    std::string operator/(std::string_view relative) const { return dir / relative; }
    void WriteUserDirs(const std::string& text) const {
        WriteFile(dir / ".config/user-dirs.dirs", text);
    }
};

// Switches the process-wide code page for one scope. A failing QCOMPARE or QVERIFY returns from
// the test function at once, so the old page has to come back through a destructor; a plain call
// at the end of the test would be skipped and later tests would run under the wrong page.
class ScopedCodePage {
  public:
    explicit ScopedCodePage(kestrel::CodePage page) : old_(kestrel::ActiveCodePage()) {
        kestrel::SetActiveCodePageForTesting(page);
    }
    ~ScopedCodePage() { kestrel::SetActiveCodePageForTesting(old_); }

  private:
    kestrel::CodePage old_;
};

// A QCOMPARE that fails in here returns only from this helper: the running test is marked as
// failed, but its next statements still run. The macro's bare return is also why the helper is
// void. The execute bits matter to the callers, since a target without them gets a different kind
// of shortcut.
void MakeProgram(const std::string& path) {
    WriteFile(path, "#!/bin/sh\n");
    QCOMPARE(chmod(path.c_str(), 0755), 0);
}

// The names in a folder, sorted; hidden ones included (a left-over temporary file would be one).
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    // createFailures relies on this when it asks for the names in a folder that was never made.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir returns entries in no fixed order. Sorting goes by byte value, so capitals come
    // before small letters and "x(1).desktop" before "x.desktop", as "(" is 0x28 and "." is 0x2E.
    std::sort(names.begin(), names.end());
    return names;
}

// Puts an expected list into the same byte order that Names uses, so that a table may list its
// files in whatever order reads best.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops the file
// type, so the result can be compared with a plain octal mode. stat follows symbolic links.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Turns text into a QString so that a failing QCOMPARE prints it legibly. The bytes are read as
// UTF-8 and invalid ones become replacement characters, so different invalid strings can look
// equal; tables whose exact bytes matter compare std::string inside QVERIFY2 instead.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Each private slot is run by Qt Test as a separate test. The class has no data members, so
// nothing is carried from one slot to the next; a test that needs files or variables sets up its
// own FakeHome, TempDir or ScopedCodePage on the stack.
class ShellLinkTest : public QObject {
    Q_OBJECT

  private slots:
    // ---- special folders

    void desktopFromUserDirs() {
        // The literals carry C++ escaping on top of the shell's. The escapes row puts "$HOME/a
        // \"b\" \$c" into the file, and reading it must drop the backslashes and leave the last $
        // as an ordinary character, giving a "b" $c under the home folder. Rows that expect
        // ~/Desktop show that a rejected line acts as if it were absent.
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
            // A new home for each row, so that a user-dirs file written for one row cannot decide
            // the result of the next.
            FakeHome home;
            if (row.userDirs) home.WriteUserDirs(row.userDirs);
            std::string expected = row.expected;
            // Only the first character is exchanged: "~/x" becomes the home path plus "/x", and
            // "~" alone becomes the home path without a trailing slash. "/srv/desk" has no "~" and
            // stays as it is.
            if (expected.starts_with('~')) expected = home.dir.Path() + expected.substr(1);
            QVERIFY2(TShellLink().GetPath(kestrel::CSIDL_DESKTOP) == expected,
                     (std::string(row.what) + ": " + TShellLink().GetPath(kestrel::CSIDL_DESKTOP))
                         .c_str());
        }
    }

    void otherFoldersAndBaseVariables() {
        FakeHome home;
        TShellLink link;
        const std::string h = home.dir.Path();
        // Defaults under $HOME.
        QCOMPARE(Q(link.GetPath(kestrel::CSIDL_PERSONAL)), Q(h));
        // These defaults hold only because FakeHome clears XDG_DATA_HOME; with it set, the part up
        // to "share" is replaced, as the block further down shows.
        QCOMPARE(Q(link.GetPath(kestrel::CSIDL_SENDTO)), Q(h + "/.local/share/kestrel/sendto"));
        QCOMPARE(Q(link.GetPath(kestrel::CSIDL_PROGRAMS)), Q(h + "/.local/share/applications"));
        QCOMPARE(Q(link.GetPath(kestrel::CSIDL_STARTMENU)), Q(h + "/.local/share/applications"));
        // The only default here that does not depend on the home folder. KESTREL_PROGRAM_FILES
        // replaces it when set.
        QCOMPARE(Q(link.GetPath(kestrel::CSIDL_PROGRAM_FILES)), QStringLiteral("/opt"));
        // Folders this system has no stand-in for.
        QCOMPARE(Q(link.GetPath(0x0003)), QString());
        // An unknown number gives an empty path, and a negative one must not be treated
        // differently.
        QCOMPARE(Q(link.GetPath(-1)), QString());

        // The variables, read afresh at every call.
        TempDir other;
        // The file stands directly in the folder that XDG_CONFIG_HOME names, without a ".config"
        // level. $HOME inside it still means the fake home and not the folder holding the file,
        // which is why the documents path below begins with h.
        WriteFile(other / "user-dirs.dirs",
                  "XDG_DOCUMENTS_DIR=\"$HOME/書類\"\n"
                  "XDG_DESKTOP_DIR=\"/elsewhere/desk\"\n");
        {
            // The same link object as above is asked again under changed variables, so a path
            // remembered from the first calls would show up as a mismatch. The old values return
            // at the closing brace.
            ScopedEnv config("XDG_CONFIG_HOME", other.Path());
            ScopedEnv data("XDG_DATA_HOME", other / "data");
            ScopedEnv programs("KESTREL_PROGRAM_FILES", other / "programs/");
            QCOMPARE(Q(link.GetPath(kestrel::CSIDL_DESKTOP)), QStringLiteral("/elsewhere/desk"));
            QCOMPARE(Q(link.GetPath(kestrel::CSIDL_PERSONAL)), Q(h + "/書類"));
            QCOMPARE(Q(link.GetPath(kestrel::CSIDL_SENDTO)), Q(other / "data/kestrel/sendto"));
            // The variable was given with a trailing slash, and the path comes back without it.
            QCOMPARE(Q(link.GetPath(kestrel::CSIDL_PROGRAM_FILES)), Q(other / "programs"));
        }
        // Relative values are invalid and ignored.
        {
            // The user-dirs file is written to the default .config folder. Getting FromDotConfig
            // back therefore shows that the relative value was passed over in favour of the
            // default, and not merely that reading failed.
            ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
            ScopedEnv data("XDG_DATA_HOME", "relative/data");
            home.WriteUserDirs("XDG_DESKTOP_DIR=\"$HOME/FromDotConfig\"\n");
            QCOMPARE(Q(link.GetPath(kestrel::CSIDL_DESKTOP)), Q(h + "/FromDotConfig"));
            QCOMPARE(Q(link.GetPath(kestrel::CSIDL_SENDTO)), Q(h + "/.local/share/kestrel/sendto"));
        }
        // A home given with a trailing slash.
        ScopedEnv slashed("HOME", h + "/");
        // Joining the folder to a home that ends in a slash must not leave "//" in the path.
        QCOMPARE(Q(link.GetPath(kestrel::CSIDL_DESKTOP)), Q(h + "/FromDotConfig"));
        // With the file gone the same object has to fall back to the built-in name, so neither the
        // file's text nor the path found in it may be kept between calls.
        unlink((h + "/.config/user-dirs.dirs").c_str());
        QCOMPARE(Q(link.GetPath(kestrel::CSIDL_DESKTOP)), Q(h + "/Desktop"));
    }

    // ---- creating shortcuts

    void createLinkWritesAnExecutableLauncher() {
        FakeHome home;
        const std::string program = home / "opt/My Apps/kestrel";
        MakeProgram(program);
        const std::string desktop = home / "Desktop";  // not there yet: made on demand
        const std::string link =
            TShellLink().CreateLink(program, kestrel::CSIDL_DESKTOP, "Kestrel", true);
        QCOMPARE(Q(link), Q(desktop + "/Kestrel.desktop"));
        // The whole text is compared, so the order of the keys and the final line break are part
        // of what is fixed here. A change to the launcher format has to be made in this string
        // too.
        QCOMPARE(Q(ReadFile(link)), Q("[Desktop Entry]\nType=Application\nName=Kestrel\n"
                                      "Exec=\"" +
                                      program + "\"\nIcon=kestrel\nTerminal=false\n"));
        QCOMPARE(ModeOf(link), mode_t(0755));
        // Names also lists hidden entries, so a single name means that writing the launcher left
        // no temporary file beside it.
        QCOMPARE(Names(desktop), std::vector<std::string>{"Kestrel.desktop"});
    }

    void createLinkToFilesAndFolders() {
        FakeHome home;
        const std::string folder = home / "My Docs";
        MakeDir(folder);
        // The blank and the percent sign are there for the URL: they must come out as %20 and %25,
        // while the Name line keeps them unencoded.
        const std::string document = home / "notes 100%.txt";
        WriteFile(document, "text");
        MakeDir(home / "Desktop");
        TShellLink shell;

        // A folder, like a file that is not executable, has nothing to run, so the shortcut is of
        // type Link with a file URL and no Exec line. Only the folder gets an Icon line.
        std::string link = shell.CreateLink(folder, kestrel::CSIDL_DESKTOP, "", false);
        QCOMPARE(Q(ReadFile(link)), Q("[Desktop Entry]\nType=Link\nName=My Docs\nURL=file://" +
                                      home.dir.Path() + "/My%20Docs\nIcon=folder\n"));
        link = shell.CreateLink(document, kestrel::CSIDL_DESKTOP, "", false);
        QCOMPARE(Q(link), Q(home / "Desktop/notes 100%.desktop"));
        QCOMPARE(Q(ReadFile(link)), Q("[Desktop Entry]\nType=Link\nName=notes 100%\nURL=file://" +
                                      home.dir.Path() + "/notes%20100%25.txt\n"));
    }

    void linkNames() {
        // An empty name can lose two extensions: "archive.tar.gz" first gives "archive.tar" as the
        // target's name, and then loses ".tar" because the target is no folder. "my.folder" goes
        // through the first step only. A dot in a given name counts as an extension too, so
        // "Kestrel 1.5" becomes "Kestrel 1" for a file but stays whole for a folder.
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
        // Each row needs an empty desktop: with overwrite off, a shortcut left by an earlier row
        // could push a name to its "(1)" form.
        for (const auto& row : rows) {
            FakeHome home;
            std::string target = row.target;
            if (target.starts_with("dir:")) {
                // Skips the four characters of "dir:", leaving the path relative to home.
                target = home / target.substr(4);
                MakeDir(target);
            } else {
                target = home / target;
                MakeProgram(target);
            }
            MakeDir(home / "Desktop");
            const std::string link =
                TShellLink().CreateLink(target, kestrel::CSIDL_DESKTOP, row.linkName, false);
            QVERIFY2(link == home / ("Desktop/" + row.expected),
                     (row.what + (": " + link)).c_str());
            // Checks the folder itself besides the returned path: exactly one file, under exactly
            // that name.
            QVERIFY2(Names(home / "Desktop") == std::vector<std::string>{row.expected}, row.what);
        }
    }

    void numberedNamesWithoutOverwrite() {
        FakeHome home;
        const std::string first = home / "first", second = home / "second";
        MakeProgram(first);
        MakeProgram(second);
        const std::string folder = home / "out";
        MakeDir(folder);
        TShellLink shell;
        // The plain name is used first and counting starts at 1, giving x, x(1), x(2). The third
        // call passes the folder with a trailing slash, which must neither double the slash nor
        // hide the names already taken.
        QCOMPARE(Q(shell.CreateLink2(first, folder, "x", false)), Q(folder + "/x.desktop"));
        QCOMPARE(Q(shell.CreateLink2(first, folder, "x", false)), Q(folder + "/x(1).desktop"));
        QCOMPARE(Q(shell.CreateLink2(first, folder + "/", "x", false)),
                 Q(folder + "/x(2).desktop"));
        // A folder or a dangling symbolic link takes a name as well.
        MakeDir(folder + "/y.desktop");
        // The link's target does not exist, so an existence check that follows links would report
        // the name as free. The name counts as taken only if the link itself is looked at.
        QCOMPARE(symlink("/nonexistent", (folder + "/y(1).desktop").c_str()), 0);
        QCOMPARE(Q(shell.CreateLink2(first, folder, "y", false)), Q(folder + "/y(2).desktop"));

        // Overwrite replaces the shortcut of that name and leaves the numbered ones alone.
        QCOMPARE(Q(shell.CreateLink2(second, folder, "x", true)), Q(folder + "/x.desktop"));
        QVERIFY(ReadFile(folder + "/x.desktop").find("Exec=\"" + second + "\"") !=
                std::string::npos);
        QVERIFY(ReadFile(folder + "/x(1).desktop").find("Exec=\"" + first + "\"") !=
                std::string::npos);
        // Six entries: three shortcuts named x, the folder and the symbolic link that blocked the
        // first two y names, and y(2). Overwriting x added nothing and removed nothing.
        QCOMPARE(Names(folder), Sorted({"x(1).desktop", "x(2).desktop", "x.desktop", "y(1).desktop",
                                        "y(2).desktop", "y.desktop"}));
    }

    void overwriteReplacesTheFileAtomically() {
        FakeHome home;
        const std::string first = home / "first", second = home / "second";
        MakeProgram(first);
        MakeProgram(second);
        TShellLink shell;
        const std::string link = shell.CreateLink(first, kestrel::CSIDL_DESKTOP, "K", true);
        // Stops here if nothing was created, as the steps below read and hard-link this file.
        QVERIFY(!link.empty());
        const std::string old = ReadFile(link);
        // A second name of the old file keeps the old text when the file is replaced rather
        // than rewritten in place.
        const std::string other = home / "old.desktop";
        // The leading :: is needed because the local string named link hides the function. After
        // the call both names refer to one file, so rewriting it in place would change the text
        // seen through either name.
        QCOMPARE(::link(link.c_str(), other.c_str()), 0);
        QCOMPARE(Q(shell.CreateLink(second, kestrel::CSIDL_DESKTOP, "K", true)), Q(link));
        QCOMPARE(Q(ReadFile(other)), Q(old));
        QVERIFY(ReadFile(link).find(second) != std::string::npos);
        // The replacement is a new file, so its execute bits have to be set again and are not
        // inherited from the old one.
        QCOMPARE(ModeOf(link), mode_t(0755));
        QCOMPARE(Names(home / "Desktop"), std::vector<std::string>{"K.desktop"});
    }

    void createFailures() {
        FakeHome home;
        const std::string program = home / "prog";
        MakeProgram(program);
        TShellLink shell;
        // No target, or one that does not exist: nothing is written.
        QCOMPARE(Q(shell.CreateLink(home / "missing", kestrel::CSIDL_DESKTOP, "K", true)),
                 QString());
        QCOMPARE(Q(shell.CreateLink("", kestrel::CSIDL_DESKTOP, "K", true)), QString());
        // Passes whether the desktop folder is empty or was never made, since Names gives an empty
        // list for both.
        QVERIFY(Names(home / "Desktop").empty());
        // A folder this system does not know, a missing folder given directly, no folder.
        QCOMPARE(Q(shell.CreateLink(program, 0x0003, "K", true)), QString());
        // CreateLink makes a missing special folder on demand, but CreateLink2 takes the folder as
        // given and fails when it is not there. The next line checks that it put nothing there.
        QCOMPARE(Q(shell.CreateLink2(program, home / "nowhere", "K", true)), QString());
        QVERIFY(Names(home / "nowhere").empty());
        QCOMPARE(Q(shell.CreateLink2(program, "", "K", true)), QString());
        // A folder that cannot be written.
        MakeDir(home / "locked");
        chmod((home / "locked").c_str(), 0555);
        if (access((home / "locked").c_str(), W_OK) != 0) {  // root writes anyway
            QCOMPARE(Q(shell.CreateLink2(program, home / "locked", "K", true)), QString());
            QVERIFY(Names(home / "locked").empty());
        }
        // Removing entries from a folder needs write permission on it, so the usual mode is back
        // before home goes out of scope.
        chmod((home / "locked").c_str(), 0755);
    }

    // ---- the Exec line

    void execQuoting() {
        // Two layers of escaping are applied. For /a"b the argument quoting gives \" and the
        // string escape then doubles the backslash, so the file holds \\" in that place. A
        // backslash becomes two and then four. Line breaks and tabs belong to the string escape
        // alone and so have a single backslash. A percent sign is doubled because Exec reads %x as
        // a field code.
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
            QCOMPARE(Q(kestrel::QuoteExecArgument(row.path)), Q(row.written));
            std::string program;
            // Reads the expected text back, and not the function's own output, so writer and
            // reader are each held to the table and must undo the same two layers.
            QVERIFY(kestrel::ExecProgram(row.written, program));
            QCOMPARE(Q(program), Q(row.path));
        }
    }

    void execProgramOfForeignLaunchers() {
        // Only the first word of the value counts; flags and field codes after it are ignored.
        // Four backslashes in the file shrink to two by the string escape and to one by the
        // quoting, and \s stands for a blank. A value with no program, whether blank, empty quotes
        // or an unclosed quote, is refused.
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
            QVERIFY2(kestrel::ExecProgram(row.value, program) == row.ok, row.value);
            // The program is compared only after success, so what the output holds after a refusal
            // is left open.
            if (row.ok) QCOMPARE(Q(program), QString::fromUtf8(row.program));
        }
    }

    // ---- resolving shortcuts

    void resolveRoundTrips() {
        FakeHome home;
        // The page is fixed so that the result does not depend on the environment the tests are
        // started in.
        ScopedCodePage utf8(kestrel::CodePage::Utf8);
        // Names that need the quoting, the URL encoding, or are not UTF-8 at all.
        const std::vector<std::string> names = {
            "plain",    "with space",     "quote\"s",    "back\\slash", "dollar$`tick",
            "per%cent", "hash#and?query", "line\nbreak", "ツール",      "raw\xFF\xFE",
        };
        MakeDir(home / "Desktop");
        TShellLink shell;
        for (size_t i = 0; i < names.size(); ++i) {
            for (bool folder : {false, true}) {
                // The prefixes keep the program and the folder made from one name apart, as both
                // stand in the same home. They also cover both ways back: programs return through
                // the Exec line, folders through a file URL.
                const std::string target = home / ((folder ? "d-" : "p-") + names[i]);
                if (folder)
                    MakeDir(target);
                else
                    MakeProgram(target);
                // Both passes for one i ask for the same name without overwriting, so with i = 0
                // the program gets link0.desktop and the folder link0(1).desktop. The returned
                // path has to be used; it cannot be built from i.
                const std::string link = shell.CreateLink(target, kestrel::CSIDL_DESKTOP,
                                                          "link" + std::to_string(i), false);
                QVERIFY2(!link.empty(), target.c_str());
                std::string resolved;
                // Checked for the raw-byte program as well: its shortcut still counts as resolved,
                // and only the path comparison below is skipped for it.
                QCOMPARE(shell.GetLinkToPath(link, resolved), kestrel::kLinkResolved);
                // Invalid UTF-8 cannot stand on an Exec line; it survives only in a URL.
                if (!folder && names[i].starts_with("raw")) continue;
                QVERIFY2(resolved == target, (target + " -> " + resolved).c_str());
            }
        }
    }

    void resolveForeignLaunchers() {
        FakeHome home;
        const std::string bin = home / "bin";
        MakeProgram(bin + "/tool");
        WriteFile(bin + "/notexec", "x");
        // The search must get past a missing folder and an empty entry before it reaches bin.
        ScopedEnv path("PATH", "/nonexistent::" + bin);
        const std::string target = home / "file.txt";
        WriteFile(target, "x");
        // Two outcomes can leave the shortcut's own path in the output. With result 0 the file is
        // a proper shortcut whose target is not a usable local file; with kLinkNotAShortcut the
        // file itself was not accepted. In the encoded row, ?x#y is cut off and %2e decoded, so
        // file%2etxt?x#y finds file.txt. Unlike in the user-dirs file, the first of two equal keys
        // counts.
        const struct {
            const char* what;
            std::string text;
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
            {"plain text", "hello\n", kestrel::kLinkNotAShortcut, ""},
            {"another group only", "[Other]\nType=Application\nExec=tool\n",
             kestrel::kLinkNotAShortcut, ""},
            {"directory entry", "[Desktop Entry]\nType=Directory\nName=x\n",
             kestrel::kLinkNotAShortcut, ""},
            {"no type", "[Desktop Entry]\nExec=tool\n", kestrel::kLinkNotAShortcut, ""},
            {"Exec only in an action",
             "[Desktop Entry]\nType=Application\n[Desktop Action n]\nExec=tool\n",
             kestrel::kLinkNotAShortcut, ""},
            {"broken quoting", "[Desktop Entry]\nType=Application\nExec=\"tool\n",
             kestrel::kLinkNotAShortcut, ""},
            {"link without URL", "[Desktop Entry]\nType=Link\n", kestrel::kLinkNotAShortcut, ""},
            {"group name with other case", "[desktop entry]\nType=Link\nURL=file://" + target,
             kestrel::kLinkNotAShortcut, ""},
        };
        TShellLink shell;
        for (const auto& row : rows) {
            const std::string file = home / "entry.desktop";
            WriteFile(file, row.text);
            // A value that matches no expected result, so a path on which GetLinkToPath leaves the
            // output untouched fails the comparison below.
            std::string resolved = "stale";
            QVERIFY2(shell.GetLinkToPath(file, resolved) == row.result, row.what);
            QVERIFY2(resolved == (row.expected.empty() ? file : row.expected),
                     (std::string(row.what) + ": " + resolved).c_str());
        }
    }

    void resolveWhatIsNoShortcutFile() {
        FakeHome home;
        TShellLink shell;
        std::string resolved;
        // kLinkUnreadable is for what cannot be read as a file, a missing path or a folder;
        // kLinkNotAShortcut is for a file that was looked at and refused. In both cases the output
        // is the path that was passed in.
        QCOMPARE(shell.GetLinkToPath(home / "missing.desktop", resolved), kestrel::kLinkUnreadable);
        QCOMPARE(Q(resolved), Q(home / "missing.desktop"));
        MakeDir(home / "folder.desktop");
        QCOMPARE(shell.GetLinkToPath(home / "folder.desktop", resolved), kestrel::kLinkUnreadable);
        QCOMPARE(Q(resolved), Q(home / "folder.desktop"));
        // A large file (a program in the send-to folder) is not read through.
        std::string big = "[Desktop Entry]\nType=Link\nURL=file:///\n";
        // Pads the text to 2 << 20 = 2097152 bytes. The start is a well-formed link and the
        // padding is one long comment line, so only the size can be the reason for the refusal.
        big.resize(2 << 20, '#');
        WriteFile(home / "big", big);
        QCOMPARE(shell.GetLinkToPath(home / "big", resolved), kestrel::kLinkNotAShortcut);
        QCOMPARE(Q(resolved), Q(home / "big"));
    }

    void resolvedTargetGone() {
        FakeHome home;
        const std::string program = home / "prog";
        MakeProgram(program);
        TShellLink shell;
        const std::string link = shell.CreateLink(program, kestrel::CSIDL_DESKTOP, "P", true);
        // The program has to exist while the shortcut is made, because CreateLink refuses a
        // missing target, and so it is removed only afterwards.
        unlink(program.c_str());
        std::string resolved;
        // A vanished target is not an error: the result is still kLinkResolved, and the caller
        // sees the difference only in the output, which is the shortcut's own path.
        QCOMPARE(shell.GetLinkToPath(link, resolved), kestrel::kLinkResolved);
        QCOMPARE(Q(resolved), Q(link));
    }

    // ---- deleting shortcuts

    void deleteLink() {
        // At most one file goes per call. /opt/k/kestrel is tried as kestrel.desktop first, and
        // the title is tried only if that is not there. An extension is replaced, so kestrel.bin
        // also leads to kestrel.desktop, while a bare tool.sh can match tool.sh.desktop. With
        // nothing given, the file named just ".desktop" must survive.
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
            {"the executable's extension replaced",
             {"kestrel.desktop"},
             "/opt/k/kestrel.bin",
             "",
             {}},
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
            // Nothing is read back from the call; what it did is judged only by the names left in
            // the folder.
            TShellLink().DeleteLink(kestrel::CSIDL_DESKTOP, row.target, row.name);
            QVERIFY2(Names(desktop) == Sorted(row.remaining), row.what);
        }
        // A folder of that name is no shortcut.
        FakeHome home;
        MakeDir(home / "Desktop/Kestrel.desktop");
        TShellLink().DeleteLink(kestrel::CSIDL_DESKTOP, "/opt/k/kestrel", "Kestrel");
        QCOMPARE(Names(home / "Desktop"), std::vector<std::string>{"Kestrel.desktop"});
    }

    // ---- name helpers

    void fileMogChkInUtf8() {
        ScopedCodePage utf8(kestrel::CodePage::Utf8);
        QCOMPARE(Q(TShellLink::FileMogChk("a/b:c")), QStringLiteral("a／b：c"));
        // In UTF-8 no byte of ソ equals a backslash, so the real backslash between the two is
        // replaced and both letters stay whole. The Shift JIS test below shows where this differs.
        QCOMPARE(Q(TShellLink::FileMogChk("ソ\\ソ")), QStringLiteral("ソ￥ソ"));
        QCOMPARE(Q(TShellLink::FileMogChk("")), QString());
        QCOMPARE(Q(TShellLink::MogChange("a-b-c", "-", "+")), QStringLiteral("a+b+c"));
    }

    void fileMogChkInShiftJis() {
        ScopedCodePage cp932(kestrel::CodePage::Cp932);
        // Encoded as 0x83 0x5C, so a search by single bytes finds a backslash inside the letter.
        const std::string so = "\x83\x5C";     // "ソ": its second byte is "\"
        const std::string yen = "\x81\x8F";    // "￥"
        const std::string slash = "\x81\x5E";  // "／"
        // Each character is replaced in a pass of its own, and a pass ends when its next match is
        // a trail byte. In so + "\\x" the first 0x5C found belongs to the letter, so the real
        // backslash after it stays; with the backslash in front, it is replaced before the letter
        // is reached. The slash pass is separate and still runs in the last row.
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
            QVERIFY2(TShellLink::FileMogChk(row.name) == row.expected, row.what);

        // Such a name is written as it is.
        FakeHome home;
        // The path is plain ASCII, so the only Shift JIS bytes in this check are in the link name.
        const std::string program = home / "prog";
        MakeProgram(program);
        MakeDir(home / "out");
        QCOMPARE(Q(TShellLink().CreateLink2(program, home / "out", so, false)),
                 Q(home / ("out/" + so + ".desktop")));
    }

    void pathToSetKugiriMog() {
        ScopedCodePage cp932(kestrel::CodePage::Cp932);
        TempDir dir;
        WriteFile(dir / "file", "x");
        const std::string so = "\x83\x5C";
        // A folder whose name ends in the byte 0x5C. Comparing just the last byte would take it
        // for a closing separator and add none, but the expected result has the slash.
        MakeDir(dir / so);
        QCOMPARE(Q(TShellLink::PathToSetKugiriMog(dir / "file")), Q(dir / "file"));
        // Nothing called "folder" exists here, and the slash is added all the same; only the
        // existing plain file above is left without one. A path that already ends in a slash gets
        // no second, and an empty path stays empty and does not turn into the root folder.
        QCOMPARE(Q(TShellLink::PathToSetKugiriMog(dir / "folder")), Q(dir / "folder/"));
        QCOMPARE(Q(TShellLink::PathToSetKugiriMog(dir / "folder/")), Q(dir / "folder/"));
        QVERIFY(TShellLink::PathToSetKugiriMog(dir / so) == dir / (so + "/"));
        QCOMPARE(Q(TShellLink::PathToSetKugiriMog("")), QString());
    }
};

// Supplies main() and runs the slots. Because the Q_OBJECT class is defined in a .cpp file, the
// moc output has to be included below it; without that include the class's meta-object code would
// be missing at link time.
QTEST_MAIN(ShellLinkTest)
#include "shell_link_test.moc"
