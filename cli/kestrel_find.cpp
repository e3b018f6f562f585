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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "index/drive_check.h"
#include "index/list_builder.h"
#include "index/list_files.h"
#include "platform/data_folder.h"
#include "platform/drives.h"
#include "platform/ini_file.h"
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
    "使い方: kestrel-find [--appdir DIR] --update\n"
    "        kestrel-find [--appdir DIR] [オプション] 検索文字列\n"
    "オプション:\n"
    "  --and  --prefix  --fold  --drives LETTERS  --folders  --no-files\n"
    "  --attr S,H,SH,R  --by-attr  --by-date  --by-size\n"
    "  --date created|updated  --from YYYY-MM-DD  --to YYYY-MM-DD\n"
    "  --size smaller|larger|range  --size-from N[KB|MB]  --size-to N[KB|MB]\n"
    "  --max N  --no-stop  --recycle  --check-exist  --hide-missing\n"
    "  --count  --program-paths\n";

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

extern "C" void StopOnInterrupt(int) {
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
    SearchList live, building;
    LoadDriveCounts(appDir, live);
    std::vector<std::string> driveList;
    GetDriveList(drives, driveList);
    ConsoleBuildHost host;
    {
        TCreateListThread builder(host, flags, drives, driveList, live, building, BuildSettings{});
        builder.Start();
        builder.WaitFor();
    }
    gFlags = nullptr;
    if (flags.BuildCancelled) {
        std::cerr << "kestrel-find: 中止しました。検索リストは変更していません。\n";
        return kExitInterrupted;
    }
    RebuildDriveCounts(live);
    if (!SaveSearchList(appDir, live))
        return Fail("検索リストを保存できません: " + DataDir(appDir));
    // The update itself succeeded; an empty drive is worth a word, not a failure.
    if (std::vector<DriveProblem> missing = DrivesWithoutFolder(drives, driveList);
        !missing.empty())
        std::cerr << "kestrel-find: " << MissingDriveFolderText(missing) << " ("
                  << DrivesIniPath(appDir) << " を確認してください)\n";
    std::cout << ShowListInfo(appDir, live).text << "\n";
    return 0;
}

struct QueryOptions {
    SearchInputs inputs;
    bool count = false;
    bool programPaths = false;
    std::optional<Day> from, to;
    std::optional<uint64_t> sizeFrom, sizeTo;
};

int Query(const std::string& appDir, QueryOptions options, const std::string& text) {
    SearchList list;
    ListDamage damage = ListDamage::None;
    if (!LoadSearchList(appDir, list, &damage)) {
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
    LoadDriveCounts(appDir, list);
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
    EngineFlags flags;
    gFlags = &flags;
    std::signal(SIGINT, StopOnInterrupt);
    // One search, then the process ends: few of the image's pages would be read twice.
    ReadIndexedEntriesThroughFile(true);
    if (options.count) {
        // The rows are counted, not made: the count is the same.
        SearchCount count = CountSearch(list, drives, in, flags);
        gFlags = nullptr;
        std::cout << count.records;
        if (!count.outcome.BelowMaxHits && count.outcome.HitCount > 0)
            std::cout << " < " << count.outcome.HitCount;
        std::cout << "\n";
        return count.records == 0 ? kExitNoHits : kExitHits;
    }
    // The window's own search: the same scan, sort and limits.
    SearchResult result = RunSearch(list, drives, in, flags);
    gFlags = nullptr;
    const ResultRecords& records = result.records;
    std::string out;
    // Hits on drives the table no longer has: no native path names them.
    std::map<char, size_t> unknownDrives;
    size_t printed = 0;
    for (const auto& record : records) {
        std::string path =
            options.programPaths ? record->FullPath() : drives.ToNative(record->FullPath());
        if (path.empty()) {
            ++unknownDrives[record->FullPath().empty() ? '?' : record->FullPath()[0]];
            continue;
        }
        out += path;
        out += '\n';
        ++printed;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    for (const auto& [letter, count] : unknownDrives)
        std::cerr << "kestrel-find: ドライブ " << letter << ": はドライブ表にありません ("
                  << DrivesIniPath(appDir) << " を確認してください)。"
                  << "そのドライブの " << count << " 件は表示しません。\n";
    if (printed == 0 && !unknownDrives.empty()) return kExitError;
    return records.empty() ? kExitNoHits : kExitHits;
}

int Main(int argc, char** argv) {
    // The window's data folder: beside a portable copy, in the XDG data folder for an installed
    // one. --appdir DIR names a portable folder: its data/ is used (and made) whatever exists.
    std::string appDir = DataRoot(ExecutableDir());
    Settings settings;
    bool update = false;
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
            if (!value(v) || !ParseMaxHitsText(v, max)) return Fail("--max の値が不正です");
            in.maxHits = BoundMaxHits(max);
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
        } else if (arg.starts_with("--")) {
            std::cerr << kUsage;
            return Fail("不明なオプションです: " + arg);
        } else if (queryText) {
            return Fail("検索文字列は一つだけ指定してください (複数は / で区切ります)");
        } else {
            queryText = arg;
        }
    }
    MainThreadDispatcher::Instance().BindToCurrentThread();
    if (update) {
        if (queryText) return Fail("--update と検索文字列は同時に指定できません");
        return Update(appDir);
    }
    if (!queryText || queryText->empty()) {
        std::cerr << kUsage;
        return Fail("検索文字列が空です");
    }
    return Query(appDir, options, *queryText);
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
    return kestrel::Main(argc, argv);
}
