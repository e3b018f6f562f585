// kestrel-find as a user runs it: the built program on fixture drives, through its exit status
// and its output.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_owner.h"
#include "index/search_list.h"
#include "kestrel_version.h"
#include "platform/atomic_file.h"
#include "test_support.h"

extern char** environ;

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended the program
    std::string out, err;
};

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs kestrel-find with the arguments; its output goes through files, so neither stream can
// block the other.
// The environment of this process with `extra` ("NAME=value") added.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env(extra);
    for (char** entry = environ; *entry; ++entry) env.push_back(*entry);
    return env;
}

Outcome RunFind(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
    TempDir streams;
    std::string outPath = streams / "out", errPath = streams / "err";
    args.insert(args.begin(), KESTREL_FIND_PATH);
    std::vector<char*> argv = Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
    pid_t pid = 0;
    Outcome outcome;
    std::vector<std::string> env = Environment(extraEnv);
    std::vector<char*> envp = Argv(env);
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return outcome;
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    outcome.status = StatusOf(waitStatus);
    outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    return outcome;
}

std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

const char* const kListFiles[] = {"sach.txt",      "sachfile.txt",  "sachinfo1.txt",
                                  "sachinfo2.txt", "folderdat.txt", "filedat.txt"};

class KestrelFind : public ::testing::Test {
  protected:
    std::string Drive(char letter) const { return app_ / std::string(1, letter); }

    void UseDrives(const std::string& letters) {
        std::vector<std::pair<char, std::string>> drives;
        for (char letter : letters) {
            MakeDir(Drive(letter));
            drives.emplace_back(letter, Drive(letter));
        }
        testing::WriteDrivesIni(app_.Path(), drives);
    }

    // --update, which must succeed.
    void Update() {
        Outcome update = Find({"--update"});
        ASSERT_EQ(update.status, 0) << update.err;
    }

    Outcome Find(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), {"--appdir", app_.Path()});
        return RunFind(std::move(args), env);
    }

    // The printed paths of a query that must run without an error, in the window's order.
    std::vector<std::string> Paths(std::vector<std::string> args) {
        args.insert(args.begin(), "--sort");
        Outcome outcome = Find(std::move(args));
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.err;
        EXPECT_EQ(outcome.status == 1, outcome.out.empty());
        return OutputLines(outcome.out);
    }

    std::string Data() const { return DataDir(app_.Path()); }

    TempDir app_;
};

// ---- update and query

TEST_F(KestrelFind, UpdateThenQueryPrintsNativePathsByName) {
    UseDrives("C");
    WriteFile(Drive('C') + "/zeta/apple.txt", "a");
    WriteFile(Drive('C') + "/alpha/cherry.txt", "c");
    WriteFile(Drive('C') + "/banana.txt", "b");
    WriteFile(Drive('C') + "/notes.dat", "n");
    Outcome update = Find({"--update"});
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.out, " Folder: 3  File: 4\n");
    EXPECT_NE(update.err.find("C: ドライブのリストを作成中 ∵ "), std::string::npos) << update.err;
    for (const char* name : kListFiles) EXPECT_TRUE(FileExists(Data() + name)) << name;
    EXPECT_EQ(ReadFile(Data() + "folderdat.txt"), "C=3\r\n");
    EXPECT_EQ(ReadFile(Data() + "filedat.txt"), "C=4\r\n");

    Outcome query = Find({"--sort", ".txt"});
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_EQ(query.out, Drive('C') + "/zeta/apple.txt\n" + Drive('C') + "/banana.txt\n" +
                             Drive('C') + "/alpha/cherry.txt\n");
    EXPECT_EQ(Paths({"--program-paths", ".txt"}),
              (std::vector<std::string>{"C:\\zeta\\apple.txt", "C:\\banana.txt",
                                        "C:\\alpha\\cherry.txt"}));
}

TEST_F(KestrelFind, ExitStatusAndMessages) {
    UseDrives("C");
    WriteFile(Drive('C') + "/apple.txt", "a");
    {
        Outcome noList = Find({"apple"});
        EXPECT_EQ(noList.status, 2);
        EXPECT_NE(noList.err.find("検索リストがありません"), std::string::npos) << noList.err;
        EXPECT_EQ(noList.out, "");
    }
    Update();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;  // part of standard error
    } rows[] = {
        // Hits and no hits.
        {{"apple"}, 0, ""},
        {{"pear"}, 1, ""},
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        // Patterns.
        {{"--regex", "^APP.*txt$"}, 0, ""},
        {{"--regex", "^pple"}, 1, ""},
        {{"regex:le\\.t"}, 0, ""},
        {{"app*"}, 0, ""},
        {{"*pear*"}, 1, ""},
        {{"--path", "--regex", "/C/apple\\.txt$"}, 0, ""},
        {{"--path", "*pear*"}, 1, ""},
        {{"--path", "--and", "C/apple"}, 0, ""},
        {{"--regex", "a("}, 2, "正規表現が正しくありません: 閉じる ) がありません"},
        {{"regex:[z-a]"}, 2, "正規表現が正しくありません"},
        // Errors.
        {{""}, 2, "検索文字列が空です"},
        {{}, 2, "検索文字列が空です"},
        {{"--bogus", "apple"}, 2, "不明なオプションです: --bogus"},
        {{"apple", "pear"}, 2, "検索文字列は一つだけ"},
        {{"--update", "apple"}, 2, "同時に指定できません"},
        {{"--max", "lots", "apple"}, 2, "--max"},
        {{"--attr", "X", "apple"}, 2, "--attr の値が不正です: X"},
        {{"--date", "someday", "apple"}, 2, "--date"},
        {{"--from", "2024-13-01", "apple"}, 2, "--from"},
        {{"--to", "yesterday", "apple"}, 2, "--to"},
        {{"--size", "huge", "apple"}, 2, "--size"},
        {{"--size-from", "0", "apple"}, 2, "--size-from"},
        {{"--size-to", "1025KB", "apple"}, 2, "--size-to"},
        {{"--size-from", "2GB", "apple"}, 2, "--size-from"},
        {{"apple", "--drives"}, 2, "--drives"},
        // Former bugs.
        {{"apple", "--appdir"}, 2, "--appdir"},  // the missing folder was ignored
    };
    for (const auto& row : rows) {
        Outcome outcome = Find(row.args);
        std::string label = ::testing::PrintToString(row.args);
        EXPECT_EQ(outcome.status, row.status) << label << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(row.message), std::string::npos) << label << "\n" << outcome.err;
        if (row.status == 2) {
            EXPECT_EQ(outcome.out, "") << label;
        }
    }
}

// A list file cut to nothing searched silently (no hits), and one that was a FIFO read as no
// list at all: a damaged list is called damaged, with the update named.
TEST_F(KestrelFind, DamagedListIsCalledDamaged) {
    UseDrives("C");
    WriteFile(Drive('C') + "/apple.txt", "a");
    Update();
    ASSERT_EQ(truncate((Data() + "sachfile.txt").c_str(), 0), 0);
    Outcome cut = Find({"apple"});
    EXPECT_EQ(cut.status, 1) << cut.err;  // what the damaged files hold: no hits
    EXPECT_NE(cut.err.find("一致しません"), std::string::npos) << cut.err;
    EXPECT_NE(cut.err.find("--update"), std::string::npos) << cut.err;
    ASSERT_EQ(unlink((Data() + "sachfile.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((Data() + "sachfile.txt").c_str(), 0600), 0);
    Outcome fifo = Find({"apple"});
    EXPECT_EQ(fifo.status, 2);
    EXPECT_NE(fifo.err.find("壊れています"), std::string::npos) << fifo.err;
    EXPECT_EQ(fifo.err.find("ありません"), std::string::npos) << fifo.err;
}

// ---- former bugs

// A drive whose folder is missing used to be listed empty without a word, and a hit on a drive
// that left the table printed an empty line with a success status.
TEST_F(KestrelFind, DrivesThatPointNowhereOrLeftTheTableAreReported) {
    UseDrives("CD");
    WriteFile(Drive('C') + "/notes.txt", "c");
    WriteFile(Drive('D') + "/notes.md", "d");
    Update();
    // D: leaves the table; E: points at a folder that is not there.
    const std::string gone = app_ / "gone";
    testing::WriteDrivesIni(app_.Path(), {{'C', Drive('C')}, {'E', gone}});
    Outcome query = Find({"notes"});
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_EQ(query.out, Drive('C') + "/notes.txt\n");
    EXPECT_NE(query.err.find("ドライブ D: はドライブ表にありません"), std::string::npos)
        << query.err;
    // The drive table is named by its whole path, not one relative to nothing.
    const std::string table = "(" + Data() + "drives.ini を確認してください)";
    EXPECT_NE(query.err.find(table), std::string::npos) << query.err;
    Outcome onlyD = Find({"notes.md"});
    EXPECT_EQ(onlyD.status, 2);
    EXPECT_EQ(onlyD.out, "");

    Outcome update = Find({"--update"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_NE(update.err.find("ドライブ E: のフォルダ「" + gone + "」がありません"),
              std::string::npos)
        << update.err;
    EXPECT_EQ(update.err.find("ドライブ C: のフォルダ"), std::string::npos) << update.err;
    EXPECT_NE(update.err.find(table), std::string::npos) << update.err;
}

TEST_F(KestrelFind, UpdateWithoutDrivesIsAnError) {
    testing::WriteDrivesIni(app_.Path(), {});
    Outcome update = Find({"--update"});
    EXPECT_EQ(update.status, 2);
    EXPECT_NE(update.err.find("ドライブがありません"), std::string::npos) << update.err;
    EXPECT_FALSE(FileExists(Data() + "sach.txt"));
}

// A NUL byte cuts a path short at every system call: such a drive (and a relative one) is
// refused by name and never walked, while the other drives are.
TEST_F(KestrelFind, UpdateRefusesDrivesItCannotOpenAsWritten) {
    WriteFile(Drive('C') + "/notes.txt", "c");
    WriteFile(Drive('D') + "/d.txt", "d");
    WriteFile(Data() + "drives.ini", "[drives]\nC=" + Drive('C') + "\nD=" + Drive('D') +
                                         std::string("\0/x", 3) + "\nE=relative\n");
    Outcome update = Find({"--update"});
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_NE(update.err.find("ドライブ D: のフォルダ「" + Drive('D') + "\\0/x」は使えません"),
              std::string::npos)
        << update.err;
    EXPECT_NE(update.err.find("ドライブ E: のフォルダ「relative」は使えません"), std::string::npos)
        << update.err;
    EXPECT_EQ(update.err.find("ドライブ C:"), std::string::npos) << update.err;
    EXPECT_EQ(Paths({"--program-paths", "txt"}), std::vector<std::string>{"C:\\notes.txt"});
    // With no drive left the update is an error that says why.
    WriteFile(Data() + "drives.ini", "[drives]\nC=" + Drive('C') + std::string("\0", 1) + "\n");
    Outcome none = Find({"--update"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("ドライブ C: のフォルダ"), std::string::npos) << none.err;
}

TEST_F(KestrelFind, JapaneseNamesInUtf8) {
    UseDrives("C");
    WriteFile(Drive('C') + "/日本語.txt", "");
    WriteFile(Drive('C') + "/にほん.txt", "");
    Update();
    EXPECT_EQ(Paths({"日本"}), std::vector<std::string>{Drive('C') + "/日本語.txt"});
    EXPECT_EQ(Paths({"--program-paths", "ほん"}), std::vector<std::string>{"C:\\にほん.txt"});
}

TEST_F(KestrelFind, JapaneseNamesInCp932) {
    // ソ (83 5C) ends in the byte of "\", and 5C after a lead byte is no separator.
    UseDrives("C");
    const std::vector<std::string> cp932 = {"KESTREL_CODEPAGE=932"};
    WriteFile(Drive('C') + "/\x83\x5C.txt", "");
    WriteFile(Drive('C') + "/\x82\xA0\x82\xA2.txt", "");  // あい
    ASSERT_EQ(Find({"--update"}, cp932).status, 0);
    Outcome so = Find({"--program-paths", "\x83\x5C"}, cp932);
    EXPECT_EQ(so.status, 0) << so.err;
    EXPECT_EQ(so.out, "C:\\\x83\x5C.txt\n");
    Outcome ai = Find({"\x82\xA2"}, cp932);
    EXPECT_EQ(ai.out, Drive('C') + "/\x82\xA0\x82\xA2.txt\n");
    // The trail byte of ソ is not a "\" to search for.
    EXPECT_EQ(Find({"\\"}, cp932).status, 1);
}

// ---- the hit limit

// The options of the limit, the count and the output against a model of what they mean: --count
// is every hit whatever the limit; otherwise at most --max N paths (all of them for 0), or the
// settings' limit (bounded as the window bounds it) without --max; each path ends in a newline,
// or in a NUL with -0.
TEST_F(KestrelFind, LimitCountAndSeparatorAgainstAModel) {
    UseDrives("C");
    constexpr int64_t kHits = 150;
    for (int i = 0; i < kHits; ++i) WriteFile(Drive('C') + "/many/hit" + std::to_string(i), "");
    Update();
    struct Row {
        std::string settings;  // data/searchdata.ini
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"", {"hit"}},
        {"", {"--max", "100", "hit"}},
        {"", {"--max", "5", "hit"}},
        {"", {"--max", "1", "hit"}},
        {"", {"--max", "0", "hit"}},
        {"", {"--max", "1,000", "hit"}},
        {"", {"--max", "99999999999", "hit"}},
        {"", {"--max", "149", "--no-stop", "hit"}},
        {"", {"--max", "3", "-0", "hit"}},
        {"", {"--null", "hit"}},
        {"", {"--max", "7", "--sort", "hit"}},
        {"", {"--count", "hit"}},
        {"", {"--count", "--max", "5", "hit"}},
        {"", {"--count", "hit149"}},
        {"", {"--count", "nothing"}},
        {"", {"--max", "2", "nothing"}},
        {"[DATA]\r\nmax=100\r\n", {"hit"}},
        {"[DATA]\r\nmax=5\r\n", {"hit"}},
        {"[DATA]\r\nmax=100\r\nmaxstop=0\r\n", {"hit"}},
        {"[DATA]\r\nmax=100\r\n", {"--max", "120", "hit"}},
        {"[DATA]\r\nmax=100\r\n", {"--count", "hit"}},
        {"[OTHER]\r\nmax=100\r\n", {"hit"}},
    };
    // The model: what each row must print.
    auto model = [&](const Row& row, bool& count, int64_t& lines, char& separator) {
        int64_t settingsMax = 1000;
        if (row.settings.starts_with("[DATA]")) {
            const size_t at = row.settings.find("max=") + 4;
            settingsMax = std::stoll(row.settings.substr(at));
        }
        const std::string query = row.args.back();
        const int64_t hits = query == "hit" ? kHits : query == "hit149" ? 1 : 0;
        count = false;
        separator = '\n';
        int64_t limit = std::clamp<int64_t>(settingsMax, 100, 100000);
        for (size_t i = 0; i < row.args.size(); ++i) {
            const std::string& arg = row.args[i];
            if (arg == "--count") count = true;
            if (arg == "-0" || arg == "--null") separator = '\0';
            if (arg == "--max") {
                std::string digits;
                for (char c : row.args[i + 1])
                    if (c != ',') digits += c;
                limit = std::stoll(digits);
                if (limit == 0) limit = std::numeric_limits<int64_t>::max();
            }
        }
        lines = count ? hits : std::min(hits, limit);
    };
    const std::string all = Find({"--max", "0", "hit"}).out;
    for (const Row& row : rows) {
        WriteFile(Data() + "searchdata.ini", row.settings);
        bool count = false;
        int64_t lines = 0;
        char separator = '\n';
        model(row, count, lines, separator);
        const std::string label = row.settings + ::testing::PrintToString(row.args);
        Outcome outcome = Find(row.args);
        EXPECT_EQ(outcome.status, lines > 0 ? 0 : 1) << label << outcome.err;
        if (count) {
            EXPECT_EQ(outcome.out, std::to_string(lines) + "\n") << label;
            continue;
        }
        EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), separator), lines) << label;
        if (lines > 0) {
            EXPECT_EQ(outcome.out.back(), separator) << label;
        }
        if (separator == '\0') {
            EXPECT_EQ(outcome.out.find('\n'), std::string::npos) << label;
        }
        // In list order the first N hits are a prefix of them all; sorted, the same paths.
        std::string printed = outcome.out;
        std::replace(printed.begin(), printed.end(), '\0', '\n');
        const bool sorted = std::find(row.args.begin(), row.args.end(), "--sort") != row.args.end();
        std::vector<std::string> got = OutputLines(printed);
        std::vector<std::string> first = OutputLines(all);
        first.resize(std::min(first.size(), got.size()));
        if (sorted) {
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) || got.size() < 2) << label;
            std::sort(got.begin(), got.end());
            std::sort(first.begin(), first.end());
        }
        EXPECT_EQ(got, first) << label;
    }
    const Outcome negative = Find({"--max", "-1", "hit"});
    EXPECT_EQ(negative.status, 2);
    EXPECT_NE(negative.err.find("--max の値が不正です"), std::string::npos) << negative.err;
}

// Every option the program takes says on a line of its own what it does; --version is the
// project's version.
TEST_F(KestrelFind, HelpAndVersion) {
    const Outcome help = Find({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("終了ステータス: 0 一致あり、1 一致なし、2 エラー"), std::string::npos);
    const std::vector<std::string> lines = OutputLines(help.out);
    for (const char* option :
         {"--update",       "--appdir",  "--regex",    "--path",          "--and",
          "--prefix",       "--fold",    "--drives",   "--folders",       "--no-files",
          "--attr",         "--by-attr", "--by-date",  "--by-size",       "--date",
          "--from",         "--to",      "--size",     "--size-from",     "--size-to",
          "--max",          "--no-stop", "--sort",     "--recycle",       "--check-exist",
          "--hide-missing", "--count",   "-0, --null", "--program-paths", "-h, --help",
          "--version"}) {
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
            return text.starts_with(std::string("  ") + option + " ");
        });
        ASSERT_NE(line, lines.end()) << option;
        // Its words after the option and its value.
        EXPECT_NE(line->find("  ", 2 + std::strlen(option)), std::string::npos) << *line;
        EXPECT_GT(line->size(), 26u) << *line;
    }
    const Outcome version = Find({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kestrel-find ") + kKestrelVersion + "\n");
}

// The criteria searches test no name, so they need no query; a name search still does.
TEST_F(KestrelFind, CriteriaSearchesNeedNoQuery) {
    UseDrives("C");
    WriteFile(Drive('C') + "/small", "");
    WriteFile(Drive('C') + "/big", "");
    ASSERT_EQ(truncate((Drive('C') + "/big").c_str(), 3 << 20), 0);
    Update();
    EXPECT_EQ(Paths({"--by-size", "--size", "larger", "--size-from", "2MB"}),
              std::vector<std::string>{Drive('C') + "/big"});
    EXPECT_EQ(Paths({"--by-attr", "--attr", "H"}), std::vector<std::string>{});
    EXPECT_EQ(Find({"--count", "--by-date", "--from", "2000-01-01"}).out, "2\n");
    EXPECT_EQ(Find({"--size", "larger"}).status, 2);
}

// ---- query options

TEST_F(KestrelFind, DrivesFoldersAndRecycleBin) {
    UseDrives("CD");
    WriteFile(Drive('C') + "/same.txt", "");
    WriteFile(Drive('D') + "/same.txt", "");
    MakeDir(Drive('C') + "/match_dir");
    WriteFile(Drive('C') + "/match.txt", "");
    WriteFile(Drive('C') + "/Recycled/match_trash.txt", "");
    Update();
    const std::string c = Drive('C'), d = Drive('D');
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    } rows[] = {
        // Drives.
        {{"same"}, {c + "/same.txt", d + "/same.txt"}},
        {{"--drives", "D", "same"}, {d + "/same.txt"}},
        {{"--drives", "dc", "same"}, {c + "/same.txt", d + "/same.txt"}},
        {{"--drives", "E", "same"}, {}},
        // Folders and files.
        {{"match"}, {c + "/match.txt"}},
        {{"--folders", "match"}, {c + "/match_dir", c + "/match.txt"}},  // folders first
        {{"--folders", "--no-files", "match"}, {c + "/match_dir"}},
        // The recycle bin.
        {{"--recycle", "match"}, {c + "/match.txt", c + "/Recycled/match_trash.txt"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Paths(row.args), row.paths) << ::testing::PrintToString(row.args);
}

TEST_F(KestrelFind, Attributes) {
    UseDrives("C");
    WriteFile(Drive('C') + "/plain_hit", "");
    WriteFile(Drive('C') + "/.hidden_hit", "");
    WriteFile(Drive('C') + "/ro_hit", "");
    chmod((Drive('C') + "/ro_hit").c_str(), 0444);
    Update();
    const std::string c = Drive('C');
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    } rows[] = {
        // Name search: entries without attributes always pass.
        {{"hit"}, {c + "/plain_hit", c + "/ro_hit"}},
        {{"--attr", "H", "hit"}, {c + "/.hidden_hit", c + "/plain_hit"}},
        {{"--attr", "h,r", "hit"}, {c + "/.hidden_hit", c + "/plain_hit", c + "/ro_hit"}},
        {{"--attr", "SH", "hit"}, {c + "/plain_hit"}},
        // Attribute search: the name is not looked at.
        {{"--by-attr", "--attr", "H", "zzz"}, {c + "/.hidden_hit"}},
        {{"--by-attr", "zzz"}, {c + "/ro_hit"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Paths(row.args), row.paths) << ::testing::PrintToString(row.args);
}

TEST_F(KestrelFind, SizesAndDates) {
    UseDrives("C");
    const std::string c = Drive('C');
    const struct {
        const char* name;
        off_t bytes;
        long long written;  // noon UTC: the same day in nearly every time zone
    } files[] = {
        {"/item_small", 100, 1592222400},     // 1 KB, 2020-06-15
        {"/item_mid", 4000, 1677672000},      // 3 KB, 2023-03-01
        {"/item_big", 3 << 20, 1677672000},   // 3072 KB, 2023-03-01
        {"/other_big", 5 << 20, 1592222400},  // 5120 KB, 2020-06-15
    };
    for (const auto& file : files) {
        WriteFile(c + file.name, "");
        ASSERT_EQ(truncate((c + file.name).c_str(), file.bytes), 0);
        testing::SetTimes(c + file.name, file.written);
    }
    Update();
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> paths;
    } rows[] = {
        // Sizes with the name.
        {{"--size", "smaller", "--size-from", "3", "item"}, {c + "/item_mid", c + "/item_small"}},
        {{"--size", "larger", "--size-from", "3MB", "item"}, {c + "/item_big"}},
        {{"--size", "range", "--size-from", "2KB", "--size-to", "4", "item"}, {c + "/item_mid"}},
        // Size search: the name is not looked at.
        {{"--by-size", "--size", "larger", "--size-from", "3MB", "zzz"},
         {c + "/item_big", c + "/other_big"}},
        // Dates of the last write, with the name.
        {{"--from", "2020-01-01", "--to", "2020-12-31", "item"}, {c + "/item_small"}},
        {{"--from", "2023-03-01", "--to", "2023-03-01", "item"},
         {c + "/item_big", c + "/item_mid"}},
        {{"--date", "updated", "--from", "2023-03-02", "--to", "2030-01-01", "item"}, {}},
        // Date search: the name is not looked at.
        {{"--by-date", "--from", "2020-06-15", "--to", "2020-06-15", "zzz"},
         {c + "/item_small", c + "/other_big"}},
        // Creation is the time the fixture was made, years after these.
        {{"--date", "created", "--from", "2020-01-01", "--to", "2023-12-31", "item"}, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Paths(row.args), row.paths) << ::testing::PrintToString(row.args);
}

TEST_F(KestrelFind, CheckExistence) {
    UseDrives("C");
    WriteFile(Drive('C') + "/gone.txt", "");
    WriteFile(Drive('C') + "/kept.txt", "");
    Update();
    ASSERT_EQ(unlink((Drive('C') + "/gone.txt").c_str()), 0);
    const std::string c = Drive('C');
    EXPECT_EQ(Paths({".txt"}), (std::vector<std::string>{c + "/gone.txt", c + "/kept.txt"}));
    EXPECT_EQ(Paths({"--check-exist", ".txt"}),
              (std::vector<std::string>{c + "/gone.txt", c + "/kept.txt"}));
    EXPECT_EQ(Paths({"--check-exist", "--hide-missing", ".txt"}),
              std::vector<std::string>{c + "/kept.txt"});
}

// ---- interrupting an update

// Ctrl-C during --update: either the walk stopped and the previous list files are untouched,
// or it had already finished and the new list is complete. Never a mix.
TEST_F(KestrelFind, InterruptedUpdateLeavesAWholeList) {
    UseDrives("CD");
    for (char drive : {'C', 'D'})
        for (int f = 0; f < 100; ++f)
            for (int i = 0; i < 100; ++i)
                WriteFile(Drive(drive) + "/f" + std::to_string(f) + "/" + std::to_string(i), "");
    Update();
    std::vector<std::string> previous;
    for (const char* name : kListFiles) previous.push_back(ReadFile(Data() + name));
    for (int i = 0; i < 500; ++i) WriteFile(Drive('C') + "/new/" + std::to_string(i), "");

    std::vector<std::string> args = {KESTREL_FIND_PATH, "--appdir", app_.Path(), "--update"};
    std::vector<char*> argv = Argv(args);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    // The progress line comes once the handler is in place and the walk has begun.
    std::string err;
    char buffer[4096];
    while (err.find("ドライブのリストを作成中") == std::string::npos) {
        ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0) break;
        err.append(buffer, static_cast<size_t>(count));
    }
    kill(pid, SIGINT);
    for (ssize_t count; (count = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        err.append(buffer, static_cast<size_t>(count));
    close(pipeFds[0]);
    int waitStatus = 0;
    ASSERT_EQ(waitpid(pid, &waitStatus, 0), pid);
    int status = StatusOf(waitStatus);

    std::set<std::string> expectedNames(std::begin(kListFiles), std::end(kListFiles));
    expectedNames.insert("sachlist.manifest");  // the record of the saved set
    expectedNames.insert("sachlist.img");       // and its image
    std::set<std::string> names;
    DIR* dir = opendir(Data().c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.insert(entry->d_name);
    closedir(dir);
    names.erase("drives.ini");
    names.erase("kestrel.lock");  // the writer's lock stays, empty, for the next holder
    EXPECT_EQ(names, expectedNames) << "temporary files left";

    if (status == 130) {
        EXPECT_NE(err.find("中止しました"), std::string::npos) << err;
        for (size_t i = 0; i < std::size(kListFiles); ++i)
            EXPECT_EQ(ReadFile(Data() + kListFiles[i]), previous[i]) << kListFiles[i];
    } else {
        ASSERT_EQ(status, 0) << err;
        SearchList list;
        ASSERT_TRUE(LoadSearchList(app_.Path(), list));
        LoadDriveCounts(app_.Path(), list);
        EXPECT_EQ(list.FolderCount(), 2u + 200u + 1u);
        EXPECT_EQ(list.FileCount(), 20000u + 500u);
        EXPECT_EQ(list.FolderDriveCounts, (std::vector<std::string>{"C=102", "D=101"}));
        EXPECT_EQ(list.FileDriveCounts, (std::vector<std::string>{"C=10500", "D=10000"}));
    }
}

// ---- the change journal

// The changes the window journals between full saves are part of the list every query loads;
// an --update starts from them and leaves a whole new set without a journal.
TEST_F(KestrelFind, QueriesSeeJournaledChangesAndUpdateFoldsThem) {
    UseDrives("C");
    WriteFile(Drive('C') + "/keep/apple.txt", "a");
    WriteFile(Drive('C') + "/keep/banana.txt", "b");
    WriteFile(Drive('C') + "/gone/cherry.txt", "c");
    Update();
    ASSERT_EQ(Paths({"--program-paths", ".txt"}).size(), 3u);
    {
        // The owner's results are taken by Flush; nothing needs to run them later.
        ListOwner owner(app_.Path(), [](std::function<void()>) {});
        ASSERT_TRUE(owner.Load());
        EXPECT_EQ(owner.RemoveRows({{"C:\\keep\\banana.txt", 1, -1}}).removed, 1u);
        EXPECT_EQ(owner.RemoveMissing("C:\\gone", 0).removed, 2u);
        owner.Flush();
        EXPECT_EQ(ReadJournal(app_.Path()).RecordCount(), 2u);
    }
    EXPECT_EQ(Paths({"--program-paths", ".txt"}), std::vector<std::string>{"C:\\keep\\apple.txt"});
    EXPECT_EQ(Find({"--count", "--folders", "gone"}).out, "0\n");

    // A journal bound to another set is not this list's.
    const std::string journal = ReadFile(JournalPath(app_.Path()));
    uint64_t generation = 0;
    SearchList list;
    ASSERT_TRUE(LoadSearchList(app_.Path(), list, nullptr, &generation));
    WriteFile(
        JournalPath(app_.Path()),
        EncodeJournalHeader(generation - 1) +
            EncodeJournalBatch(generation - 1, 1, {{JournalRecordType::RemoveFolder, "C:", {}}}));
    EXPECT_EQ(Paths({"--program-paths", ".txt"}).size(), 3u);
    WriteFile(JournalPath(app_.Path()), journal);

    // The update walks the disk again, based on the set it loaded.
    Update();
    EXPECT_FALSE(FileExists(JournalPath(app_.Path())));
    EXPECT_EQ(Paths({"--program-paths", ".txt"}).size(), 3u);
    SearchList updated;
    uint64_t updatedGeneration = 0;
    ASSERT_TRUE(LoadSearchList(app_.Path(), updated, nullptr, &updatedGeneration));
    EXPECT_GT(updatedGeneration, generation);
}

}  // namespace
}  // namespace kestrel
