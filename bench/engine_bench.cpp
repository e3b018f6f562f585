// Engine benchmarks over generated disks: loading and saving the list files, full scans, the
// memory a loaded list holds, the walk of a real tree, and the change journal: loading a list with
// a journal, and making one change durable.
//
// Sizes: lists of 1M entries and a tree of 100k files; KESTREL_BENCH_LARGE=1 adds 10M entries
// and a 1M-file tree. KESTREL_BENCH_ENTRIES and KESTREL_BENCH_WALK_FILES replace the default
// sizes; KESTREL_BENCH_APPDIR=DIR also scans the list saved in DIR/data (as bench/compare does
// for its tree). Scans and the walk use several threads: read the real time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/generator.h"
#include "index/engine_flags.h"
#include "index/list_builder.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_maintenance.h"
#include "index/list_owner.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "search/query.h"
#include "search/scan.h"
#include "view/records.h"

namespace kestrel::bench {
namespace {

size_t EnvSize(const char* name, size_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    return end && *end == '\0' && value > 0 ? static_cast<size_t>(value) : fallback;
}

bool LargeSizes() {
    const char* text = std::getenv("KESTREL_BENCH_LARGE");
    return text && std::string(text) == "1";
}

std::string SizeLabel(size_t count) {
    if (count % 1000000 == 0) return std::to_string(count / 1000000) + "M";
    if (count % 1000 == 0) return std::to_string(count / 1000) + "k";
    return std::to_string(count);
}

// A temporary folder removed with its contents when the program ends.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern + "/";
    }
    ~ScratchDir() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    ScratchDir(const ScratchDir&) = delete;  // owns the folder on disk
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

std::string BenchAppDir() {
    const char* text = std::getenv("KESTREL_BENCH_APPDIR");
    std::string appDir = text ? text : "";
    if (!appDir.empty() && appDir.back() != '/') appDir += '/';
    return appDir;
}

// The application folder holding the six files of a generated list of `entries` entries. The
// list itself is not kept, so that a load measures memory from a process without one.
const std::string& ListFiles(size_t entries) {
    static std::map<size_t, std::unique_ptr<ScratchDir>> folders;
    std::unique_ptr<ScratchDir>& folder = folders[entries];
    if (!folder) {
        folder = std::make_unique<ScratchDir>();
        SearchList list;
        GenerateSearchList(entries, list);
        RebuildDriveCounts(list);
        if (folder->Path().empty() || !SaveSearchList(folder->Path(), list)) {
            std::fprintf(stderr, "engine_bench: cannot write the list files\n");
            std::exit(1);
        }
    }
    return folder->Path();
}

// A copy of the generated list whose every FileNames line has a damaged folder number: `damage`
// in front of it ('0': still the same folder, written unusually; 'x': no number at all, which
// ends the file pass at once). Lists damaged so were several times slower to search and bigger.
const std::string& DamagedListFiles(size_t entries, char damage) {
    static std::map<std::pair<size_t, char>, std::unique_ptr<ScratchDir>> folders;
    std::unique_ptr<ScratchDir>& folder = folders[{entries, damage}];
    if (!folder) {
        folder = std::make_unique<ScratchDir>();
        const std::string from = DataDir(ListFiles(entries));
        const std::string to = DataDir(folder->Path());
        std::error_code error;
        std::filesystem::create_directories(to, error);
        for (const char* name :
             {"sach.txt", "sachinfo1.txt", "sachinfo2.txt", "folderdat.txt", "filedat.txt"})
            std::filesystem::copy_file(from + name, to + name, error);
        std::ifstream in(from + "sachfile.txt", std::ios::binary);
        std::ofstream out(to + "sachfile.txt", std::ios::binary);
        for (std::string line; std::getline(in, line);) out << damage << line << '\n';
        if (!out) {
            std::fprintf(stderr, "engine_bench: cannot write the damaged list\n");
            std::exit(1);
        }
    }
    return folder->Path();
}

// A copy of the six list files without their record and image: what a list of an older version
// is, read from the text at every load (the load of a list that has no image yet).
const std::string& TextOnlyListFiles(size_t entries) {
    static std::map<size_t, std::unique_ptr<ScratchDir>> folders;
    std::unique_ptr<ScratchDir>& folder = folders[entries];
    if (!folder) {
        folder = std::make_unique<ScratchDir>();
        const std::string from = DataDir(ListFiles(entries));
        const std::string to = DataDir(folder->Path());
        std::error_code error;
        std::filesystem::create_directories(to, error);
        for (const char* name : {"sach.txt", "sachfile.txt", "sachinfo1.txt", "sachinfo2.txt",
                                 "folderdat.txt", "filedat.txt"})
            std::filesystem::copy_file(from + name, to + name, error);
        if (error) {
            std::fprintf(stderr, "engine_bench: cannot copy the list files\n");
            std::exit(1);
        }
    }
    return folder->Path();
}

// The application folder of a benchmark's list. entries 0: KESTREL_BENCH_APPDIR; damage 't':
// the text files alone.
std::string AppDirOf(size_t entries, char damage) {
    if (entries == 0) return BenchAppDir();
    if (damage == 't') return TextOnlyListFiles(entries);
    return damage ? DamagedListFiles(entries, damage) : ListFiles(entries);
}

// A loaded list, kept for the scans and the saves.
const SearchList& LoadedList(size_t entries, char damage = 0) {
    static std::map<std::pair<size_t, char>, std::unique_ptr<SearchList>> lists;
    std::unique_ptr<SearchList>& list = lists[{entries, damage}];
    if (!list) {
        list = std::make_unique<SearchList>();
        const std::string appDir = AppDirOf(entries, damage);
        if (!LoadSearchList(appDir, *list)) {
            std::fprintf(stderr, "engine_bench: no list files in %s\n", DataDir(appDir).c_str());
            std::exit(1);
        }
        LoadDriveCounts(appDir, *list);
        list->ShrinkToFit();
    }
    return *list;
}

// A generated tree of `files` files and the drive table that makes it drive C:.
struct Tree {
    ScratchDir folder;
    DriveTable drives;
};
const Tree& TreeOf(size_t files) {
    static std::map<size_t, std::unique_ptr<Tree>> trees;
    std::unique_ptr<Tree>& tree = trees[files];
    if (!tree) {
        tree = std::make_unique<Tree>();
        std::string root = tree->folder.Path() + "C";
        TreeCounts counts;
        std::string error;
        if (tree->folder.Path().empty() || !GenerateTree(root, files, counts, error)) {
            std::fprintf(stderr, "engine_bench: %s\n", error.c_str());
            std::exit(1);
        }
        tree->drives = DriveTable({Drive{'C', root}});
    }
    return *tree;
}

std::string Stored(const char* utf8) {
    return ActiveCodePage() == CodePage::Cp932 ? FromUtf8(utf8) : std::string(utf8);
}

void SetPerEntry(benchmark::State& state, size_t entries, double seconds) {
    double total = static_cast<double>(state.iterations()) * static_cast<double>(entries);
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["ns_per_entry"] = total > 0 ? seconds * 1e9 / total : 0;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// ---- the list files

void LoadBench(benchmark::State& state, size_t entries, char damage = 0) {
    const std::string appDir = AppDirOf(entries, damage);
    size_t before = ResidentBytes();
    size_t after = 0, listBytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        SearchList list;
        if (!LoadSearchList(appDir, list)) {
            state.SkipWithError("the list files are missing");
            break;
        }
        LoadDriveCounts(appDir, list);
        list.ShrinkToFit();
        seconds += Seconds(Clock::now() - start);
        after = std::max(after, ResidentBytes());
        listBytes = list.MemoryBytes();
        entries = list.FolderCount() + list.FileCount();
        benchmark::DoNotOptimize(list);
    }
    if (entries == 0) return;
    SetPerEntry(state, entries, seconds);
    double count = static_cast<double>(entries);
    state.counters["list_bytes_per_entry"] = static_cast<double>(listBytes) / count;
    // The whole process (the benchmark library and heap included) while the list is loaded.
    state.counters["rss_MB"] = static_cast<double>(after) / 1e6;
    state.counters["rss_per_entry"] = static_cast<double>(after) / count;
    state.counters["rss_added_per_entry"] =
        static_cast<double>(after > before ? after - before : 0) / count;
}

void SaveBench(benchmark::State& state, size_t entries) {
    const SearchList& list = LoadedList(entries);
    static ScratchDir target;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!SaveSearchList(target.Path(), list)) state.SkipWithError("cannot save");
        seconds += Seconds(Clock::now() - start);
    }
    SetPerEntry(state, entries, seconds);
}

// ---- scans

struct ScanCase {
    const char* label;
    const char* term;  // UTF-8
    bool fold;
};
constexpr ScanCase kScanCases[] = {
    {"rare", kRareTerm, false},
    {"common", kCommonTerm, false},
    {"kanji", kKanjiTerm, false},
    {"mixed_case", kMixedCaseTerm, false},
    {"kana_plain", kFoldTerm, false},
    {"kana_folded", kFoldTerm, true},
    // The first keystrokes of a rare word: no index helps, every name is read.
    {"two_letters", "xy", false},
};

// The window's defaults: files only, 1,000 hits, stop at the limit. countAll counts every
// folder and file hit, hidden and system ones too, to the end: what a counting search of a
// file-name index does.
// pairs: with the pair index the window makes after its first search (made before the timing).
void ScanBench(benchmark::State& state, size_t entries, ScanCase scanCase, bool countAll,
               char damage = 0, bool pairs = false) {
    const SearchList& list = LoadedList(entries, damage);
    if (pairs) {
        // Made once per list; the time it took is kept for every case over that list.
        static std::map<const SearchList*, double> madeMs;
        const std::atomic<bool> noStop{false};
        auto start = Clock::now();
        if (!list.FilePairs() && list.MakeFilePairs(noStop))
            madeMs[&list] = Seconds(Clock::now() - start) * 1e3;
        if (!list.FilePairs()) {
            state.SkipWithError("no pair index");
            return;
        }
        state.counters["pairs_made_ms"] = madeMs[&list];
        state.counters["pairs_bytes_per_entry"] =
            static_cast<double>(list.FilePairs()->MemoryBytes()) /
            static_cast<double>(list.FileCount());
    }
    const DriveTable drives(
        {Drive{'C', "/nonexistent/kestrel-bench/C"}, Drive{'D', "/nonexistent/kestrel-bench/D"}});
    SearchInputs inputs;
    inputs.queryText = Stored(scanCase.term);
    inputs.fold = scanCase.fold;
    inputs.maxHits = 1000;
    if (countAll) {
        inputs.folders = true;
        inputs.system = inputs.hidden = inputs.readOnly = true;
        inputs.stopAtMax = false;
    }
    const SearchQuery query = PrepareQuery(inputs);
    EngineFlags flags;
    ResultRecords records;
    ScanOutcome outcome;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        ClearResultList(records);
        flags.SearchIdle = false;
        outcome = ScanSearchList(list, query, drives, flags, DefaultIcons{}, records);
        flags.SearchIdle = true;
        seconds += Seconds(Clock::now() - start);
    }
    size_t total = list.FolderCount() + list.FileCount();
    SetPerEntry(state, total, seconds);
    state.counters["hits"] = static_cast<double>(outcome.HitCount);
    state.counters["records"] = static_cast<double>(records.size());
}

// ---- memory after a search

// A fresh load (mapped from the image when there is one), then one search for "a" with 100,000
// hits as the window makes it: the resident memory then, mapped pages that were read included.
void MemoryBench(benchmark::State& state, size_t entries) {
    const std::string appDir = AppDirOf(entries, 0);
    const DriveTable drives({Drive{'C', "/nonexistent/kestrel-bench/C"}});
    SearchInputs inputs;
    inputs.queryText = "a";
    inputs.maxHits = 100000;
    const SearchQuery query = PrepareQuery(inputs);
    size_t before = ResidentBytes();
    size_t after = 0;
    bool mapped = false;
    for (auto _ : state) {
        SearchList list;
        if (!LoadSearchList(appDir, list)) {
            state.SkipWithError("the list files are missing");
            break;
        }
        mapped = list.MappedImage();
        EngineFlags flags;
        ResultRecords records;
        flags.SearchIdle = false;
        ScanSearchList(list, query, drives, flags, DefaultIcons{}, records);
        ClearResultList(records);
        after = std::max(after, ResidentBytes());
    }
    const double count = static_cast<double>(entries);
    state.counters["mapped"] = mapped ? 1 : 0;
    state.counters["rss_per_entry"] = static_cast<double>(after) / count;
    state.counters["rss_added_per_entry"] =
        static_cast<double>(after > before ? after - before : 0) / count;
}

// ---- stop latency

// How long a scan runs on after its stop request: the scan runs on a thread of its own as in
// the window, the request comes at a varying moment while it runs, and the time is taken from
// setting SearchIdle to the scan's return. Stops that came after the scan had ended are not
// counted.
struct StopCase {
    const char* label;
    const char* query;
    bool allTerms;
    int64_t maxHits;
};
constexpr StopCase kStopCases[] = {
    {"rare", kRareTerm, false, 1000},               // the vector search, no hits
    {"a_limit_100000", "a", false, 100000},         // many hits and their records
    {"two_terms_and", "zq/xylophone", true, 1000},  // the entry-by-entry test
};

void StopBench(benchmark::State& state, size_t entries, StopCase stopCase) {
    const SearchList& list = LoadedList(entries);
    const DriveTable drives({Drive{'C', "/nonexistent/kestrel-bench/C"}});
    SearchInputs inputs;
    inputs.queryText = stopCase.query;
    inputs.allTerms = stopCase.allTerms;
    inputs.maxHits = stopCase.maxHits;
    inputs.stopAtMax = false;
    const SearchQuery query = PrepareQuery(inputs);
    std::vector<double> latencies;
    int delayMicroseconds = 200;
    for (auto _ : state) {
        EngineFlags flags;
        ResultRecords records;
        std::atomic<bool> ended{false};
        flags.SearchIdle = false;
        std::thread scan([&] {
            ScanSearchList(list, query, drives, flags, DefaultIcons{}, records);
            ended = true;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        const bool running = !ended.load();
        auto start = Clock::now();
        flags.SearchIdle = true;
        scan.join();
        double seconds = Seconds(Clock::now() - start);
        if (running) latencies.push_back(seconds);
        // Moments spread over the scan: 0.2 ms to about 20 ms after its start.
        delayMicroseconds = delayMicroseconds * 3 / 2;
        if (delayMicroseconds > 20000) delayMicroseconds = 200;
        state.SetIterationTime(seconds);
    }
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1e3;
    state.counters["max_ms"] = latencies.back() * 1e3;
    state.counters["stops"] = static_cast<double>(latencies.size());
}

// ---- the walk

// The walk of drive C: of `drives`. The CPU column is the whole process's (every thread, user
// and system time), to set against the real time.
void WalkDrive(benchmark::State& state, const DriveTable& drives) {
    size_t entries = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        SearchList list;
        EngineFlags flags;
        flags.BuilderIdle = false;
        list.AppendDriveRoot("C:");
        WalkFolder(drives, "C:", list, flags);
        seconds += Seconds(Clock::now() - start);
        entries = list.FolderCount() + list.FileCount();
    }
    SetPerEntry(state, entries, seconds);
}

void WalkBench(benchmark::State& state, size_t files) {
    WalkDrive(state, TreeOf(files).drives);
}

// The tree that drive C: of KESTREL_BENCH_APPDIR names.
void WalkAppTreeBench(benchmark::State& state) {
    static const DriveTable drives = DriveTable::Load(BenchAppDir());
    if (drives.Find('C') == nullptr) {
        state.SkipWithError("no drive C: in the drive table of KESTREL_BENCH_APPDIR");
        return;
    }
    WalkDrive(state, drives);
}

// ---- the change journal

// A folder with the same set as ListFiles(entries) (hard links) and a journal of `changes`
// records bound to it: removals of files spread over the list, one in a hundred a folder.
const std::string& JournaledListFiles(size_t entries, size_t changes) {
    static std::map<std::pair<size_t, size_t>, std::unique_ptr<ScratchDir>> folders;
    std::unique_ptr<ScratchDir>& folder = folders[{entries, changes}];
    if (!folder) {
        folder = std::make_unique<ScratchDir>();
        const std::string from = DataDir(ListFiles(entries));
        const std::string to = DataDir(folder->Path());
        std::error_code error;
        std::filesystem::create_directories(to, error);
        for (const auto& entry : std::filesystem::directory_iterator(from, error))
            std::filesystem::create_hard_link(entry.path(), to + entry.path().filename().string(),
                                              error);
        SearchList list;
        uint64_t generation = 0;
        if (!LoadSearchList(folder->Path(), list, nullptr, &generation) || generation == 0) {
            std::fprintf(stderr, "engine_bench: cannot read the list for its journal\n");
            std::exit(1);
        }
        std::mt19937_64 random(changes);
        std::vector<JournalRecord> records;
        for (size_t i = 0; i < changes; ++i) {
            if (i % 100 == 99) {
                const size_t f = random() % list.FolderCount();
                if (!list.FolderPath(f).empty())
                    records.push_back(
                        {JournalRecordType::RemoveFolder, std::string(list.FolderPath(f)), {}});
            } else {
                records.push_back({JournalRecordType::RemoveFile,
                                   FileEntryPath(list, random() % list.FileCount()),
                                   {}});
            }
        }
        JournalWriter writer(folder->Path());
        // In batches of a hundred, as a second of busy changes would write them.
        bool ok = writer.Open(generation);
        for (size_t at = 0; ok && at < records.size(); at += 100)
            ok = writer.Append(std::vector<JournalRecord>(
                records.begin() + static_cast<std::ptrdiff_t>(at),
                records.begin() + static_cast<std::ptrdiff_t>(std::min(at + 100, records.size()))));
        if (!ok) {
            std::fprintf(stderr, "engine_bench: cannot write the journal\n");
            std::exit(1);
        }
    }
    return folder->Path();
}

// A start: the list (its image) and the journal bound to it, applied.
void JournalLoadBench(benchmark::State& state, size_t entries, size_t changes) {
    const std::string appDir = JournaledListFiles(entries, changes);
    size_t removed = 0;
    for (auto _ : state) {
        SearchList list;
        JournalApplied applied;
        if (!LoadJournaledList(appDir, list, nullptr, nullptr, &applied)) {
            state.SkipWithError("the list files are missing");
            break;
        }
        removed = applied.removed;
        benchmark::DoNotOptimize(list);
    }
    state.counters["records"] = static_cast<double>(changes);
    state.counters["entries_removed"] = static_cast<double>(removed);
}

// One trash through the list's owner: from the change call until its batch is on the disk
// (fdatasync returned; the journal thread posts its result right after), and how long the call
// itself holds the main thread while it changes the live list. The coalescing time is set to 0:
// the first change after a quiet second is written at once, as every one here.
void TrashDurableBench(benchmark::State& state, size_t entries) {
    const std::string appDir = JournaledListFiles(entries, 0);
    std::atomic<Clock::rep> durableAt{0};  // set on the journal thread
    ListOwner owner(appDir, [&](std::function<void()>) {
        durableAt = Clock::now().time_since_epoch().count();
    });
    if (!owner.Load()) {
        state.SkipWithError("the list files are missing");
        return;
    }
    owner.SetCoalesceMillisecondsForTesting(0);
    owner.SetFoldRecordsForTesting(~uint64_t{0});
    std::mt19937_64 random(1);
    double callSeconds = 0;
    for (auto _ : state) {
        const size_t k = random() % owner.List().FileCount();
        const std::vector<RowEntry> rows = {
            {FileEntryPath(owner.List(), k), 1, static_cast<int32_t>(k)}};
        const auto start = Clock::now();
        const ListOwner::ChangeResult result = owner.RemoveRows(rows);
        const auto returned = Clock::now();
        owner.Flush();
        if (result.removed != 1) state.SkipWithError("the trash removed no entry");
        state.SetIterationTime(
            Seconds(Clock::time_point(Clock::duration(durableAt.load())) - start));
        callSeconds += Seconds(returned - start);
    }
    state.counters["call_ms"] =
        benchmark::Counter(callSeconds * 1e3 / static_cast<double>(state.iterations()));
}

void Register() {
    std::vector<size_t> listSizes = {EnvSize("KESTREL_BENCH_ENTRIES", 1000000)};
    std::vector<size_t> treeSizes = {EnvSize("KESTREL_BENCH_WALK_FILES", 100000)};
    if (LargeSizes()) {
        listSizes.push_back(10000000);
        treeSizes.push_back(1000000);
    }
    std::vector<std::pair<std::string, size_t>> lists;
    for (size_t n : listSizes) lists.emplace_back(SizeLabel(n), n);
    if (!BenchAppDir().empty()) lists.emplace_back("tree", 0);

    // Loads first: they measure memory before any other list is held.
    for (const auto& [label, n] : lists)
        benchmark::RegisterBenchmark(("Load/" + label).c_str(),
                                     [n = n](benchmark::State& s) { LoadBench(s, n); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (size_t n : listSizes)
        benchmark::RegisterBenchmark(("Save/" + SizeLabel(n)).c_str(),
                                     [n](benchmark::State& s) { SaveBench(s, n); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();

    for (const auto& [label, n] : lists)
        for (const ScanCase& scanCase : kScanCases)
            for (bool countAll : {false, true}) {
                std::string name = "Scan/" + label + "/" + scanCase.label +
                                   (countAll ? "/count_all" : "/limit_1000");
                benchmark::RegisterBenchmark(name.c_str(),
                                             [n = n, scanCase, countAll](benchmark::State& s) {
                                                 ScanBench(s, n, scanCase, countAll);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }

    // Damaged lists against the sound one of the first size.
    for (char damage : {'0', 'x'}) {
        const size_t n = listSizes.front();
        const std::string label = SizeLabel(n) + "_damaged_" + damage;
        benchmark::RegisterBenchmark(("Load/" + label).c_str(),
                                     [n, damage](benchmark::State& s) { LoadBench(s, n, damage); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const ScanCase& scanCase : {kScanCases[0], kScanCases[1], kScanCases[5]})
            for (bool countAll : {false, true}) {
                std::string name = "Scan/" + label + "/" + scanCase.label +
                                   (countAll ? "/count_all" : "/limit_1000");
                benchmark::RegisterBenchmark(name.c_str(),
                                             [n, scanCase, countAll, damage](benchmark::State& s) {
                                                 ScanBench(s, n, scanCase, countAll, damage);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
    }

    for (size_t n : listSizes) {
        benchmark::RegisterBenchmark(("LoadText/" + SizeLabel(n)).c_str(),
                                     [n](benchmark::State& s) { LoadBench(s, n, 't'); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("MemoryAfterSearch/" + SizeLabel(n)).c_str(),
                                     [n](benchmark::State& s) { MemoryBench(s, n); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        for (const StopCase& stopCase : kStopCases)
            benchmark::RegisterBenchmark(
                ("Stop/" + SizeLabel(n) + "/" + stopCase.label).c_str(),
                [n, stopCase](benchmark::State& s) { StopBench(s, n, stopCase); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(60);
    }

    for (size_t n : listSizes) {
        for (size_t changes : {size_t{0}, size_t{100000}})
            benchmark::RegisterBenchmark(
                ("JournalLoad/" + SizeLabel(n) + "/" + std::to_string(changes)).c_str(),
                [n, changes](benchmark::State& s) { JournalLoadBench(s, n, changes); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("TrashDurable/" + SizeLabel(n)).c_str(),
                                     [n](benchmark::State& s) { TrashDurableBench(s, n); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(10)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }

    for (size_t n : treeSizes)
        benchmark::RegisterBenchmark(("Walk/" + SizeLabel(n) + "_files").c_str(),
                                     [n](benchmark::State& s) { WalkBench(s, n); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    if (!BenchAppDir().empty())
        benchmark::RegisterBenchmark("Walk/tree", WalkAppTreeBench)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();

    // Last: the pair index, once made, stays with the loaded list for every later scan of it.
    for (const auto& [label, n] : lists)
        for (const ScanCase& scanCase : kScanCases)
            for (bool countAll : {false, true}) {
                std::string name = "ScanPairs/" + label + "/" + scanCase.label +
                                   (countAll ? "/count_all" : "/limit_1000");
                benchmark::RegisterBenchmark(name.c_str(),
                                             [n = n, scanCase, countAll](benchmark::State& s) {
                                                 ScanBench(s, n, scanCase, countAll, 0, true);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
}

}  // namespace
}  // namespace kestrel::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kestrel::bench::Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
