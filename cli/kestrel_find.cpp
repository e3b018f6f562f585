// kestrel-find: the search list from the command line, over the same engine and files as the
// main window. `--update` builds and saves the list; otherwise one query is run exactly as the
// window runs it and the hits are printed one native path per line, in the window's order.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "index/drive_check.h"
#include "index/list_builder.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_owner.h"
#include "kestrel_version.h"
#include "platform/codepage.h"
#include "platform/data_folder.h"
#include "platform/drives.h"
#include "platform/folder_lock.h"
#include "platform/ini_file.h"
#include "search/path_literals.h"
#include "search/scan.h"
#include "search/search_run.h"
#include "search/settings.h"
#include "search/size_format.h"

namespace kestrel {
namespace {

constexpr int kExitHits = 0;
constexpr int kExitNoHits = 1;
constexpr int kExitError = 2;
constexpr int kExitInterrupted = 130;

const char* const kUsage =
    "使い方: kestrel-find [オプション] 検索文字列\n"
    "        kestrel-find [オプション] --by-attr|--by-date|--by-size [検索文字列]\n"
    "        kestrel-find [--appdir DIR] --update [--wait]\n"
    "検索リストから名前が検索文字列に一致するフォルダとファイルを探し、一件を一行に表示します。\n"
    "検索文字列は \"/\" で複数の語に区切れます。\"*\" か \"?\" を含む語はワイルドカードとして\n"
    "名前全体に一致します。大文字と小文字は区別しません。\n"
    "\n"
    "オプション:\n"
    "  --update                検索リストを作り直して保存する\n"
    "  --wait                  --update でデータフォルダを Kestrel のウィンドウか別の更新が\n"
    "                          使用中のとき、すぐに終わらずに使用が終わるのを待つ\n"
    "  --appdir DIR            DIR/data/ の検索リストと設定を使う\n"
    "  --regex                 検索文字列を一つの正規表現 (RE2 の構文) として名前に照合する\n"
    "  --path                  名前ではなくパス全体に照合する\n"
    "  --and                   複数の語を全て含むものだけを探す\n"
    "  --prefix                名前の先頭から一致するものだけを探す\n"
    "  --fold                  全角と半角、ひらがなとカタカナを区別しない\n"
    "  --drives LETTERS        探すドライブの文字 (複数は続けて書く。省略時は全て)\n"
    "  --folders               フォルダも探す\n"
    "  --no-files              ファイルを探さない\n"
    "  --attr S,H,SH,R         属性で探すときに一致とする属性\n"
    "  --by-attr               名前ではなく属性で探す (検索文字列は不要)\n"
    "  --by-date               名前ではなく日付で探す (検索文字列は不要)\n"
    "  --by-size               名前ではなくサイズで探す (検索文字列は不要)\n"
    "  --date created|updated  日付の条件に作成日時と更新日時のどちらを使うか\n"
    "  --from YYYY-MM-DD       日付の条件の最初の日\n"
    "  --to YYYY-MM-DD         日付の条件の最後の日\n"
    "  --size smaller|larger|range  サイズの条件: 以下、以上、範囲\n"
    "  --size-from N[KB|MB]    サイズの条件の値 (範囲では下限、1～1024)\n"
    "  --size-to N[KB|MB]      範囲の上限 (1～1024)\n"
    "  --max N                 表示する件数の上限 (0 で全て。省略時は設定の件数)\n"
    "  --no-stop               上限に達しても残りを走査する (設定の maxstop=0)\n"
    "  --sort                  ウィンドウと同じ名前順に表示する (省略時は検索リストの順)\n"
    "  --recycle               ごみ箱の中も探す\n"
    "  --check-exist           一致したものが今もあるかを確かめる\n"
    "  --hide-missing          --check-exist でなくなっていたものを表示しない\n"
    "  --count                 一致した件数だけを数字一つで表示する (上限なし)\n"
    "  -0, --null              一件ごとに改行ではなく NUL 文字で区切る (xargs -0 向け)\n"
    "  --program-paths         ネイティブのパスではなくドライブ文字のパス (C:\\...) で表示する\n"
    "  -h, --help              この説明を表示して終わる\n"
    "  --version               版を表示して終わる\n"
    "\n"
    "終了ステータス: 0 一致あり、1 一致なし、2 エラー (--update ではデータフォルダの使用中も)\n";

int Fail(const std::string& message) {
    std::cerr << "kestrel-find: " << message << "\n";
    return kExitError;
}

std::string ExecutableDir() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "./";
    return self.parent_path().string() + "/";
}

Day Today(int offsetDays) {
    std::time_t now = std::time(nullptr) + static_cast<std::time_t>(offsetDays) * 86400;
    std::tm local{};
    localtime_r(&now, &local);
    return Day{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool ParseDay(const std::string& text, Day& day) {
    int year = 0, month = 0, dayOfMonth = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &dayOfMonth, &extra) != 3)
        return false;
    if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > 31) return false;
    day = Day{year, month, dayOfMonth};
    return true;
}

// "N", "NKB" or "NMB" as the window's up-down (1..1024) and unit box give it.
bool ParseSize(const std::string& text, uint64_t& kilobytes) {
    std::string digits = text;
    uint64_t unit = SizeUnitFactor(0);
    auto endsWith = [&](const char* suffix) {
        size_t length = std::strlen(suffix);
        return digits.size() > length &&
               strcasecmp(digits.c_str() + digits.size() - length, suffix) == 0;
    };
    if (endsWith("MB")) {
        unit = SizeUnitFactor(1);
        digits.resize(digits.size() - 2);
    } else if (endsWith("KB")) {
        digits.resize(digits.size() - 2);
    }
    int64_t position = 0;
    if (!ParseInteger(digits, position) || position < 1 || position > 1024) return false;
    kilobytes = static_cast<uint64_t>(position) * unit;
    return true;
}

// The builder's owner on the command line: progress to standard error, nothing else to show.
class ConsoleBuildHost : public ListBuilderHost {
  public:
    void SetProgressCaption(const std::string& text) override { std::cerr << text << "\n"; }
    void ReloadSearchList() override {}
};

// The signal may be handled on any thread of the process, so the pointer is atomic too.
std::atomic<EngineFlags*> gFlags{nullptr};
static_assert(std::atomic<EngineFlags*>::is_always_lock_free);
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void StopOnInterrupt(int) {
    gInterrupted.store(true);
    // An atomic store is safe in a signal handler: the walk sees it at its next entry.
    if (EngineFlags* flags = gFlags.load()) {
        flags->BuilderIdle.store(true);
        flags->SearchIdle.store(true);
    }
}

// A folder as a message names it, without the trailing "/".
std::string_view Folder(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

int Update(const std::string& appDir) {
    // Before the walk, which may take minutes, rather than at the save.
    if (!DataFolderUsable(DataDir(appDir)))
        return Fail("データフォルダ「" + std::string(Folder(DataDir(appDir))) +
                    "」に書き込めません");
    DriveTable drives = DriveTable::Load(appDir);
    if (drives.Drives().empty()) {
        const std::string refused = MissingDriveFolderText(DrivesWithoutFolder(drives, {}));
        return Fail("ドライブがありません (" + DrivesIniPath(appDir) + " を確認してください)" +
                    (refused.empty() ? std::string() : "\n" + refused));
    }
    EngineFlags flags;
    gFlags = &flags;
    std::signal(SIGINT, StopOnInterrupt);
    std::signal(SIGTERM, StopOnInterrupt);
    // The list is saved through its owner, based on the set loaded now: a set another program
    // saves meanwhile is never overwritten.
    ListOwner owner(appDir, [](std::function<void()> call) {
        MainThreadDispatcher::Instance().Post(std::move(call));
    });
    owner.Load();
    SearchList building;
    std::vector<std::string> driveList;
    GetDriveList(drives, driveList);
    ConsoleBuildHost host;
    {
        TCreateListThread builder(host, flags, drives, driveList, owner.BeginLiveBuild(), building,
                                  BuildSettings{});
        builder.Start();
        builder.WaitFor();
    }
    gFlags = nullptr;
    if (flags.BuildCancelled) {
        owner.EndLiveBuild(/*completed=*/false);
        std::cerr << "kestrel-find: 中止しました。検索リストは変更していません。\n";
        return kExitInterrupted;
    }
    owner.EndLiveBuild(/*completed=*/true);
    owner.Flush();
    if (owner.NewerOnDisk())
        return Fail(
            "検索リストを保存しませんでした。更新中に別のプログラムがより新しい検索リストを"
            "保存しています: " +
            DataDir(appDir));
    if (owner.SaveOwed()) return Fail("検索リストを保存できません: " + DataDir(appDir));
    // The update itself succeeded; an empty drive is worth a word, not a failure.
    if (std::vector<DriveProblem> missing = DrivesWithoutFolder(drives, driveList);
        !missing.empty())
        std::cerr << "kestrel-find: " << MissingDriveFolderText(missing) << " ("
                  << DrivesIniPath(appDir) << " を確認してください)\n";
    std::cout << ShowListInfo(appDir, owner.List()).text << "\n";
    return 0;
}

// The update changes the folder's list, so it takes the folder's writer lock, which a window
// holds for its whole life: refused at once while another holds it, or waited for with --wait.
// 0 once the lock is held (or the folder has none to take), else the exit status.
int TakeUpdateLock(const std::string& appDir, bool wait, FolderLock& lock) {
    const std::string folder = DataDir(appDir);
    // A fresh install's folder is made first, so that its lock can be taken; Update says so
    // when the folder cannot be made or written.
    DataFolderUsable(folder);
    if (lock.TryAcquire(folder) != FolderLock::State::Busy) return 0;
    const std::string named = "データフォルダ「" + std::string(Folder(folder)) + "」";
    if (!wait)
        return Fail(named +
                    "は Kestrel のウィンドウか別の kestrel-find --update が使用中です。"
                    "使用が終わるまで待つには --wait を付けてください");
    // Caught before the message: whoever reads it may interrupt at once.
    std::signal(SIGINT, StopOnInterrupt);
    std::signal(SIGTERM, StopOnInterrupt);
    std::cerr << "kestrel-find: " << named << "の使用が終わるのを待っています...\n";
    if (lock.Acquire(folder, [] { return gInterrupted.load(); }) == FolderLock::State::Busy) {
        std::cerr << "kestrel-find: 中止しました。検索リストは変更していません。\n";
        return kExitInterrupted;
    }
    return 0;
}

struct QueryOptions {
    SearchInputs inputs;
    bool count = false;
    bool programPaths = false;
    bool sort = false;
    char separator = '\n';
    std::optional<int64_t> max;  // --max: 0 for every hit
    std::optional<Day> from, to;
    std::optional<uint64_t> sizeFrom, sizeTo;
};

// Prints paths as they come, in blocks, and remembers the hits no native path names.
class PathPrinter {
  public:
    PathPrinter(const DriveTable& drives, bool programPaths, char separator)
        : drives_(drives), programPaths_(programPaths), separator_(separator) {}
    ~PathPrinter() { Flush(); }

    void Print(std::string_view programPath) {
        if (programPaths_) {
            out_ += programPath;
        } else {
            std::string native = drives_.ToNative(programPath);
            if (native.empty()) {
                ++unknownDrives_[programPath.empty() ? '?' : programPath[0]];
                return;
            }
            out_ += native;
        }
        Printed();
    }
    // A native path made already.
    void PrintNative(std::string_view nativePath) {
        out_ += nativePath;
        Printed();
    }
    void Printed() {
        out_ += separator_;
        ++printed_;
        if (out_.size() >= kBlock) Flush();
    }
    void Flush() {
        std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }
    // Says which drives' hits were left out; false when every hit was.
    bool Report(const std::string& drivesIni) const {
        for (const auto& [letter, count] : unknownDrives_)
            std::cerr << "kestrel-find: ドライブ " << letter << ": はドライブ表にありません ("
                      << drivesIni << " を確認してください)。"
                      << "そのドライブの " << count << " 件は表示しません。\n";
        return printed_ > 0 || unknownDrives_.empty();
    }

  private:
    static constexpr size_t kBlock = size_t{1} << 16;
    const DriveTable& drives_;
    const bool programPaths_;
    const char separator_;
    std::string out_;
    // Hits on drives the table no longer has: no native path names them.
    std::map<char, size_t> unknownDrives_;
    size_t printed_ = 0;
};

// Hits printed from the image file rather than the mapping when fewer than one in this many
// files is one.
constexpr size_t kSparseShare = 4096;
// Files printed between two releases of their pages.
constexpr size_t kReleaseFiles = size_t{1} << 16;

int Query(const std::string& appDir, QueryOptions options, const std::string& text) {
    SearchList list;
    ListDamage damage = ListDamage::None;
    // The changes journaled since the set was saved belong to the list as much as the set.
    if (!LoadJournaledList(appDir, list, &damage)) {
        if (damage == ListDamage::Unreadable)
            return Fail(
                "検索リストのファイルが壊れています（通常のファイルでないか、読み込めませ"
                "ん）: " +
                DataDir(appDir) + "\nkestrel-find --update で作り直してください");
        return Fail("検索リストがありません。先に kestrel-find --update で作成してください");
    }
    if (damage == ListDamage::Unverified)
        std::cerr << "kestrel-find: 検索リストのファイルが最後に保存した内容と一致しません。壊れて"
                     "いる可能性があります: "
                  << DataDir(appDir)
                  << "\nkestrel-find: kestrel-find --update で作り直してください。\n";
    DriveTable drives = DriveTable::Load(appDir);

    SearchInputs& in = options.inputs;
    in.queryText = text;
    if (options.from || options.to) {
        in.dateFilter = true;
        in.dateFrom = options.from.value_or(Today(-1));
        in.dateTo = options.to.value_or(Today(0));
    }
    if (options.sizeFrom || options.sizeTo) {
        in.sizeFilter = true;
        in.sizeLimitKB = options.sizeFrom.value_or(1);
        in.sizeRangeEndKB = options.sizeTo.value_or(1);
    }
    if (options.count) {
        // Every hit is counted and none is kept.
        in.maxHits = 0;
        in.stopAtMax = false;
    } else if (options.max) {
        const int64_t max = *options.max;
        in.maxHits = max == 0 || max > std::numeric_limits<int32_t>::max()
                         ? std::numeric_limits<int32_t>::max()
                         : static_cast<int32_t>(max);
    }
    const SearchQuery query = PrepareQuery(in);
    if (!query.patternError.empty()) return Fail(query.patternError);

    EngineFlags flags;
    gFlags = &flags;
    std::signal(SIGINT, StopOnInterrupt);
    // One search, then the process ends: few of the image's pages would be read twice.
    ReadIndexedEntriesThroughFile(true);
    ReleaseScannedPages(true);
    flags.SearchIdle = false;  // set again by an interrupt
    if (options.count) {
        size_t records = 0;
        ScanOutcome outcome = CountSearchList(list, query, drives, flags, records);
        gFlags = nullptr;
        std::cout << outcome.HitCount << "\n";
        return outcome.HitCount == 0 ? kExitNoHits : kExitHits;
    }
    PathPrinter printer(drives, options.programPaths, options.separator);
    size_t hits = 0;
    if (options.sort) {
        // The window's own search: the same scan, sort and limits.
        SearchResult result = RunSearch(list, drives, in, flags);
        gFlags = nullptr;
        for (const auto& record : result.records) printer.Print(record->FullPath());
        hits = result.records.size();
    } else {
        // In list order: the entry numbers of the hits, each path made as it is printed.
        ScanEntries entries = ScanSearchListEntries(list, query, drives, flags);
        gFlags = nullptr;
        std::string path;
        auto print = [&](auto& source, bool mapped) {
            for (uint32_t i : entries.folders) printer.Print(source.FolderPath(i));
            size_t released = 0;
            // The files of a folder come together: its native path is made once for them.
            uint32_t lastFolder = kNoFolderNumber;
            std::string folderNative;
            for (uint32_t k : entries.files) {
                const uint32_t folder = source.FileFolder(k);
                if (!options.programPaths && folder != lastFolder) {
                    lastFolder = folder;
                    if (!NativeFolderPath(drives, source.FolderPath(folder), folderNative))
                        folderNative.clear();
                    else if (folderNative.back() != '/')
                        folderNative += '/';
                }
                if (!options.programPaths && !folderNative.empty()) {
                    path.assign(folderNative).append(ToNativeName(source.FileName(k)));
                    printer.PrintNative(path);
                } else {
                    // The program path, or a drive the table lacks, which the printer reports.
                    path.assign(source.FolderPath(folder))
                        .append(1, '\\')
                        .append(source.FileName(k));
                    printer.Print(path);
                }
                // Printed from the mapping: the pages of the files printed are not read again.
                if (mapped && k >= released + kReleaseFiles) {
                    list.ReleaseMappedFiles(released, k);
                    released = k;
                }
            }
        };
        if (entries.files.size() * kSparseShare < list.FileCount()) {
            // Few hits: each read from the image file, not by touching pages of the mapping
            // that would each cost more than the read.
            SearchList::SparseReader reader(list);
            print(reader, false);
        } else {
            print(list, true);
        }
        hits = entries.folders.size() + entries.files.size();
    }
    printer.Flush();
    if (!printer.Report(DrivesIniPath(appDir))) return kExitError;
    return hits == 0 ? kExitNoHits : kExitHits;
}

int Main(int argc, char** argv) {
    // The window's data folder: beside a portable copy, in the XDG data folder for an installed
    // one. --appdir DIR names a portable folder: its data/ is used (and made) whatever exists.
    std::string appDir = DataRoot(ExecutableDir());
    Settings settings;
    bool update = false;
    bool wait = false;
    std::optional<std::string> queryText;
    QueryOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);

    // The settings file gives the defaults, so --appdir is read first.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--appdir") appDir = args[i + 1];
    if (!appDir.empty() && appDir.back() != '/') appDir += '/';
    settings = ReadSettings(appDir);
    SearchInputs& in = options.inputs;
    ApplySearchSettings(settings, in);

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--appdir") {
            if (!value(v)) return Fail("--appdir にはフォルダが必要です");
        } else if (arg == "--update") {
            update = true;
        } else if (arg == "--wait") {
            wait = true;
        } else if (arg == "--and") {
            in.allTerms = true;
        } else if (arg == "--prefix") {
            in.prefix = true;
        } else if (arg == "--fold") {
            in.fold = true;
        } else if (arg == "--drives") {
            if (!value(in.driveText)) return Fail("--drives にはドライブ文字が必要です");
        } else if (arg == "--folders") {
            in.folders = true;
        } else if (arg == "--no-files") {
            in.files = false;
        } else if (arg == "--attr") {
            if (!value(v)) return Fail("--attr には S,H,SH,R の組み合わせが必要です");
            in.system = in.hidden = in.systemHidden = in.readOnly = false;
            size_t start = 0;
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string item =
                    v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                for (char& c : item)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (item == "S")
                    in.system = true;
                else if (item == "H")
                    in.hidden = true;
                else if (item == "SH")
                    in.systemHidden = true;
                else if (item == "R")
                    in.readOnly = true;
                else if (!item.empty())
                    return Fail("--attr の値が不正です: " + item);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (arg == "--by-attr") {
            in.mode = SearchMode::ByAttributes;
        } else if (arg == "--by-date") {
            in.mode = SearchMode::ByDate;
        } else if (arg == "--by-size") {
            in.mode = SearchMode::BySize;
        } else if (arg == "--date") {
            if (!value(v) || (v != "created" && v != "updated"))
                return Fail("--date には created か updated を指定してください");
            in.dateField = v == "created" ? DateField::Created : DateField::Updated;
        } else if (arg == "--from" || arg == "--to") {
            Day day;
            if (!value(v) || !ParseDay(v, day)) return Fail(arg + " の日付が不正です (YYYY-MM-DD)");
            (arg == "--from" ? options.from : options.to) = day;
        } else if (arg == "--size") {
            if (!value(v)) return Fail("--size には smaller, larger, range のどれかが必要です");
            if (v == "smaller")
                in.sizeRule = SizeRule::Smaller;
            else if (v == "larger")
                in.sizeRule = SizeRule::Larger;
            else if (v == "range")
                in.sizeRule = SizeRule::Range;
            else
                return Fail("--size の値が不正です: " + v);
        } else if (arg == "--size-from" || arg == "--size-to") {
            uint64_t kilobytes = 0;
            if (!value(v) || !ParseSize(v, kilobytes))
                return Fail(arg + " のサイズが不正です (1～1024 に KB か MB)");
            (arg == "--size-from" ? options.sizeFrom : options.sizeTo) = kilobytes;
        } else if (arg == "--max") {
            int64_t max = 0;
            if (!value(v) || !ParseMaxHitsText(v, max) || max < 0)
                return Fail("--max の値が不正です (0 以上の整数、0 で全て)");
            options.max = max;
        } else if (arg == "--sort") {
            options.sort = true;
        } else if (arg == "-0" || arg == "--null") {
            options.separator = '\0';
        } else if (arg == "--regex") {
            in.regex = true;
        } else if (arg == "--path") {
            in.pathSearch = true;
        } else if (arg == "--no-stop") {
            in.stopAtMax = false;
        } else if (arg == "--recycle") {
            in.includeRecycleBin = true;
        } else if (arg == "--check-exist") {
            in.checkExistence = true;
        } else if (arg == "--hide-missing") {
            in.hideMissing = true;
        } else if (arg == "--count") {
            options.count = true;
        } else if (arg == "--program-paths") {
            options.programPaths = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "kestrel-find " << kKestrelVersion << "\n";
            return 0;
        } else if (arg == "--") {
            for (++i; i < args.size(); ++i) {
                if (queryText)
                    return Fail("検索文字列は一つだけ指定してください (複数は / で区切ります)");
                queryText = args[i];
            }
        } else if (arg.starts_with("--")) {
            std::cerr << kUsage;
            return Fail("不明なオプションです: " + arg);
        } else if (queryText) {
            return Fail("検索文字列は一つだけ指定してください (複数は / で区切ります)");
        } else {
            queryText = arg;
        }
    }
    if (wait && !update) return Fail("--wait は --update と一緒に指定してください");
    MainThreadDispatcher::Instance().BindToCurrentThread();
    if (update) {
        if (queryText) return Fail("--update と検索文字列は同時に指定できません");
        FolderLock lock;
        if (const int refused = TakeUpdateLock(appDir, wait, lock)) return refused;
        return Update(appDir);
    }
    // The criteria searches test no name: they need no query.
    if (in.mode == SearchMode::ByName && (!queryText || queryText->empty())) {
        std::cerr << kUsage;
        return Fail("検索文字列が空です");
    }
    return Query(appDir, options, queryText.value_or(std::string()));
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
