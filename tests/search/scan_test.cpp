#include "search/scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "index/list_image.h"
#include "platform/codepage.h"
#include "search/search_thread.h"
#include "test_support.h"

namespace kestrel {
namespace {

const EntryInfo kFile{PackTimeText("2026/12/17 10:00"), PackTimeText("2026/12/17 10:00"), 0x10, 1};
const EntryInfo kFolder{PackTimeText("2026/12/17 10:00"), PackTimeText("2026/12/17 10:00"), 0x20,
                        0};

// A small list: drive roots, folders and files given by path.
class ListMaker {
  public:
    uint32_t Folder(const std::string& path, EntryInfo info = kFolder) {
        if (path.size() == 2)
            list.AppendDriveRoot(path);
        else
            list.AppendFolder(path, info);
        return static_cast<uint32_t>(list.FolderCount() - 1);
    }
    void File(uint32_t folder, const std::string& name, EntryInfo info = kFile) {
        list.AppendFile(folder, name, info);
    }
    SearchList list;
};

struct ScanRun {
    ResultRecords records;
    ScanOutcome outcome;
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& record : records) paths.push_back(record->FullPath());
        return paths;
    }
};

ScanRun Scan(const SearchList& list, const SearchInputs& in, const DriveTable& drives = {}) {
    EngineFlags flags;
    flags.SearchIdle = false;
    ScanRun run;
    run.outcome =
        ScanSearchList(list, PrepareQuery(in), drives, flags, DefaultIcons{7, 9}, run.records);
    EXPECT_FALSE(flags.SearchInProgress.load());
    return run;
}

SearchInputs Inputs(const std::string& text) {
    SearchInputs in;
    in.queryText = text;
    return in;
}

// ---- the limit and the order of the passes

TEST(ScanLimit, FolderHitsFillTheLimitFirst) {
    ListMaker m;
    uint32_t root = m.Folder("C:");
    for (int i = 0; i < 150; ++i) m.Folder("C:\\hit" + std::to_string(i));
    for (int i = 0; i < 30; ++i) m.File(root, "hit" + std::to_string(i) + ".txt");
    SearchInputs in = Inputs("hit");
    in.folders = true;
    in.maxHits = 100;

    ScanRun stopped = Scan(m.list, in);
    EXPECT_EQ(stopped.records.size(), 100u);
    EXPECT_EQ(stopped.outcome.HitCount, 101);
    EXPECT_FALSE(stopped.outcome.BelowMaxHits);
    for (const auto& record : stopped.records) EXPECT_EQ(record->Kind, kKindFolder);

    in.stopAtMax = false;
    ScanRun counted = Scan(m.list, in);
    EXPECT_EQ(counted.records.size(), 100u);
    EXPECT_EQ(counted.outcome.HitCount, 180);
}

TEST(ScanLimit, ExactlyTheLimitIsBelowIt) {
    ListMaker m;
    uint32_t root = m.Folder("C:");
    for (int i = 0; i < 100; ++i) m.File(root, "x" + std::to_string(i));
    SearchInputs in = Inputs("x");
    in.maxHits = 100;
    ScanRun run = Scan(m.list, in);
    EXPECT_EQ(run.records.size(), 100u);
    EXPECT_EQ(run.outcome.HitCount, 100);
    EXPECT_TRUE(run.outcome.BelowMaxHits);
}

// ---- records

TEST(ScanRecords, FieldsOfFolderAndFileHits) {
    ListMaker m;
    m.Folder("C:");
    uint32_t docs = m.Folder("C:\\docs", EntryInfo{PackTimeText("2020/01/02 03:04"),
                                                   PackTimeText("2021/05/06 07:08"), 0x30, 0});
    m.File(docs, "a=b.txt",
           EntryInfo{PackTimeText("2020/01/02 03:04"), PackTimeText("2021/05/06 07:08"), 0x11,
                     5ull << 32});
    SearchInputs in = Inputs("");
    in.queryText = "d";  // "docs" and, in the file pass, nothing; then "b" for the file
    in.folders = true;
    in.system = true;
    ScanRun folder = Scan(m.list, in);
    ASSERT_EQ(folder.records.size(), 1u);
    const LISTDATA& f = *folder.records[0];
    EXPECT_EQ(f.FullPath(), "C:\\docs");
    EXPECT_EQ(f.Name(), "docs");
    EXPECT_EQ(f.Date(), "2021/05/06 07:08");
    EXPECT_EQ(f.Kind, kKindFolder);
    EXPECT_EQ(f.ImageIndex, 7);
    EXPECT_EQ(f.ListIndex, 1);

    in.queryText = "=b";
    in.dateField = DateField::Created;
    ScanRun file = Scan(m.list, in);
    ASSERT_EQ(file.records.size(), 1u);
    const LISTDATA& r = *file.records[0];
    EXPECT_EQ(r.FullPath(), "C:\\docs\\a=b.txt");
    EXPECT_EQ(r.Name(), "a=b.txt");
    EXPECT_EQ(r.Date(), "2020/01/02 03:04");
    EXPECT_EQ(r.SizeKB, 5ull << 32);  // more than 4 TiB keeps its value
    EXPECT_EQ(r.Attr, 0x11);
    EXPECT_EQ(r.Kind, kKindFile);
    EXPECT_EQ(r.ImageIndex, 9);
    EXPECT_EQ(r.OverlayIndex, -1);
    EXPECT_FALSE(r.IconDone);
}

// ---- entries left out

TEST(ScanFilters, DriveRootsDrivesAndRecycleBin) {
    ListMaker m;
    uint32_t c = m.Folder("C:");
    m.File(c, "r1");
    uint32_t recycled = m.Folder("C:\\Recycled");
    m.File(recycled, "r2");
    uint32_t deep = m.Folder("C:\\Recycled\\sub");
    m.File(deep, "r3");
    m.File(m.Folder("C:\\Recycled2"), "r4");
    m.File(m.Folder("C:\\RECYCLER"), "r5");
    m.File(m.Folder("C:\\$Recycle.Bin"), "r6");
    m.File(m.Folder("C:\\recycled"), "r7");
    m.File(m.Folder("C:\\x\\Recycled"), "r8");
    uint32_t d = m.Folder("D:");
    m.File(d, "r9");
    m.File(m.Folder("E:"), "r10");

    SearchInputs in = Inputs("r");
    in.maxHits = 1000;
    ScanRun run = Scan(m.list, in);
    std::vector<std::string> names;
    for (const auto& record : run.records) names.push_back(record->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"r1", "r5", "r6", "r7", "r8", "r9", "r10"}));

    in.includeRecycleBin = true;
    EXPECT_EQ(Scan(m.list, in).records.size(), 10u);

    in.driveText = "d-e?";  // other characters are harmless
    names.clear();
    for (const auto& record : Scan(m.list, in).records) names.push_back(record->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"r9", "r10"}));

    // Drive roots are never hits, whatever the query.
    in.driveText.clear();
    in.queryText = "c";
    in.folders = true;
    in.files = false;
    for (const auto& record : Scan(m.list, in).records) EXPECT_NE(record->FullPath(), "C:");
}

TEST(ScanFilters, MalformedFileEntriesEndOrSkip) {
    SearchList list;
    list.LoadEntries("C:\r\nC:\\a\r\n\r\nC:\\b\r\n", "",
                     "1=x1\r\n"
                     "2=x2\r\n"  // the removed folder: skipped
                     "3=x3\r\n"
                     "2\r\n"  // no "=", removed folder: skipped
                     "1\r\n"  // no "=", usable folder: ends the pass
                     "1=x4\r\n",
                     "");
    SearchInputs in = Inputs("x");
    in.readOnly = false;
    in.systemHidden = false;
    ScanRun run = Scan(list, in);
    // Entries without info lines read attribute 0, which the default boxes accept.
    EXPECT_EQ(run.Paths(), (std::vector<std::string>{"C:\\a\\x1", "C:\\b\\x3"}));

    SearchList bad;
    bad.LoadEntries("C:\r\n", "", "0=x1\r\nzz=x2\r\n0=x3\r\n", "");
    EXPECT_EQ(Scan(bad, in).Paths(), (std::vector<std::string>{"C:\\x1"}));
    SearchList beyond;
    beyond.LoadEntries("C:\r\n", "", "0=x1\r\n5=x2\r\n0=x3\r\n", "");
    EXPECT_EQ(Scan(beyond, in).Paths(), (std::vector<std::string>{"C:\\x1"}));
}

TEST(ScanFilters, ExistenceCheckHidesOnlyWithBothSettings) {
    testing::TempDir dir;
    testing::WriteFile(dir / "c/here.txt", "x");
    testing::MakeDir(dir / "c/here");
    DriveTable drives({Drive{'C', dir / "c"}});
    ListMaker m;
    uint32_t root = m.Folder("C:");
    m.File(root, "here.txt");
    m.File(root, "gone.txt");
    m.Folder("C:\\here");
    m.Folder("C:\\gonedir");
    SearchInputs in = Inputs("e");
    in.folders = true;
    in.checkExistence = true;
    EXPECT_EQ(Scan(m.list, in, drives).records.size(), 4u);
    in.hideMissing = true;
    ScanRun run = Scan(m.list, in, drives);
    EXPECT_EQ(run.Paths(), (std::vector<std::string>{"C:\\here", "C:\\here.txt"}));
    EXPECT_EQ(run.outcome.HitCount, 2);
}

TEST(ScanFilters, CriteriaModes) {
    ListMaker m;
    uint32_t root = m.Folder("C:");
    m.File(root, "plain", EntryInfo{kFile.created, PackTimeText("2026/12/17 10:00"), 0x10, 0});
    m.File(root, "hidden", EntryInfo{kFile.created, PackTimeText("2025/01/01 10:00"), 0x12, 3});
    m.File(root, "old", EntryInfo{kFile.created, PackTimeText("2020/01/01 10:00"), 0x10, 20});
    auto names = [&](const SearchInputs& in) {
        std::vector<std::string> result;
        for (const auto& record : Scan(m.list, in).records) result.push_back(record->Name());
        return result;
    };
    SearchInputs in = Inputs("no such name");
    in.mode = SearchMode::ByAttributes;
    in.readOnly = false;
    in.hidden = true;
    EXPECT_EQ(names(in), (std::vector<std::string>{"hidden"}));
    in.mode = SearchMode::ByDate;  // the date filter is off: every entry
    EXPECT_EQ(names(in), (std::vector<std::string>{"plain", "hidden", "old"}));
    in.dateFilter = true;
    in.dateFrom = Day{2026, 12, 16};
    in.dateTo = Day{2026, 12, 17};
    EXPECT_EQ(names(in), (std::vector<std::string>{"plain"}));
    in.mode = SearchMode::BySize;
    in.sizeFilter = true;
    in.sizeRule = SizeRule::Larger;
    in.sizeLimitKB = 3;
    EXPECT_EQ(names(in), (std::vector<std::string>{"hidden", "old"}));
}

TEST(ScanStop, AStopRequestBeforeTheScanFindsNothing) {
    ListMaker m;
    uint32_t root = m.Folder("C:");
    for (int i = 0; i < 1000; ++i) m.File(root, "x");
    EngineFlags flags;
    flags.SearchIdle = true;
    ResultRecords records;
    ScanSearchList(m.list, PrepareQuery(Inputs("x")), DriveTable(), flags, {}, records);
    EXPECT_TRUE(records.empty());
}

TEST(SearchThread, CompletionRunsOnTheMainThreadWithTheRecords) {
    MainThreadDispatcher::Instance().BindToCurrentThread();
    ListMaker m;
    uint32_t root = m.Folder("C:");
    for (int i = 0; i < 50; ++i) m.File(root, "n" + std::to_string(i));
    struct Host : SearchThreadHost {
        int ended = 0;
        void ScanEnded() override { ++ended; }
    } host;
    EngineFlags flags;
    DriveTable drives;
    ResultRecords records;
    ScanOutcome outcome;
    size_t seen = 0;
    std::thread::id completionThread;
    flags.SearchIdle = false;
    {
        TSearchThread thread(host, m.list, PrepareQuery(Inputs("n")), drives, flags, {}, records,
                             outcome);
        thread.OnTerminate = [&] {
            seen = records.size();
            completionThread = std::this_thread::get_id();
            flags.SearchIdle = true;
        };
        thread.Start();
        thread.WaitFor();
    }
    EXPECT_EQ(seen, 50u);
    EXPECT_EQ(outcome.HitCount, 50);
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(completionThread, std::this_thread::get_id());
    EXPECT_TRUE(flags.SearchIdle.load());
}

// The window's searches: each has a stop flag of its own, and a new one waits on its own thread
// for the scan before it, so a stopped search winds down while the main thread goes on.
TEST(SearchThread, ChainedSearchesStopOnTheirOwnFlags) {
    MainThreadDispatcher::Instance().BindToCurrentThread();
    ListMaker m;
    uint32_t root = m.Folder("C:");
    for (int i = 0; i < 50; ++i) m.File(root, "n" + std::to_string(i));
    struct Host : SearchThreadHost {
        int ended = 0;
        void ScanEnded() override { ++ended; }
    } host;
    EngineFlags flags;
    flags.SearchIdle = false;
    DriveTable drives;
    struct Search {
        ResultRecords records;
        ScanOutcome outcome;
        std::unique_ptr<TSearchThread> thread;
    };
    auto make = [&](const std::string& text, std::shared_ptr<const std::atomic<bool>> after) {
        auto search = std::make_unique<Search>();
        search->thread =
            std::make_unique<TSearchThread>(host, m.list, PrepareQuery(Inputs(text)), drives, flags,
                                            DefaultIcons{}, search->records, search->outcome);
        search->thread->OwnStopFlag = true;
        search->thread->FinishOnThread = true;
        search->thread->After = std::move(after);
        return search;
    };

    // Held behind a token nobody has set: no scan, whatever the time given.
    auto held = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Search> first = make("n1", held);
    first->thread->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(first->thread->ScanDoneToken()->load());
    EXPECT_FALSE(first->thread->Finished());

    // The next search waits for the first; the first is retired: it stops, leaves the shared
    // flags alone and hands nothing to the host.
    std::unique_ptr<Search> second = make("n2", first->thread->ScanDoneToken());
    second->thread->Start();
    first->thread->Retire();
    EXPECT_FALSE(flags.SearchIdle.load());
    held->store(true);
    held->notify_all();
    second->thread->WaitFor();
    first->thread->WaitFor();
    EXPECT_TRUE(first->records.empty());
    EXPECT_EQ(first->outcome.HitCount, 0);
    EXPECT_FALSE(first->thread->FinishedOnThread());
    // "n2", "n20" .. "n29", sorted on the thread.
    ASSERT_EQ(second->records.size(), 11u);
    EXPECT_EQ(second->records.front()->Name(), "n2");
    EXPECT_TRUE(second->thread->FinishedOnThread());
    EXPECT_EQ(second->thread->Caption(), "名前  [ 11 ]");
    EXPECT_EQ(host.ended, 1);
    EXPECT_FALSE(flags.SearchInProgress.load());

    // Stop (the cancel of an update) ends the scan early but still reaches the host.
    std::unique_ptr<Search> third = make("n", second->thread->ScanDoneToken());
    third->thread->Stop();
    third->thread->Start();
    third->thread->WaitFor();
    EXPECT_TRUE(third->records.empty());
    EXPECT_FALSE(third->thread->FinishedOnThread());
    EXPECT_EQ(host.ended, 2);
}

// ---- the fast scan against the entry-by-entry scan

const std::atomic<bool> kNoStop{false};

const char* const kWords[] = {
    "report", "Report", "data",    "ファイル", "ﾌｧｲﾙ",     "ふぁいる", "画像", "ＲＥＰＯＲＴ",
    "a",      "b",      "my file", "資料",     "x=y",      "ー",       "表示", "ﾃｽﾄ",
    "テスト", "がぞう", "ｶﾞｿﾞｳ",   ".txt",     "Recycled", "ａ"};

SearchList RandomList(std::mt19937& random, size_t files) {
    SearchList list;
    std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> small(0, 99);
    auto name = [&] {
        std::string text;
        int parts = 1 + small(random) % 3;
        for (int p = 0; p < parts; ++p) text += kWords[word(random)];
        return text;
    };
    auto info = [&](bool folder) {
        EntryInfo e;
        e.created = PackTimeText(small(random) < 50 ? "2026/12/17 10:00" : "2019/03/04 05:06");
        e.written = PackTimeText(small(random) < 50 ? "2026/12/16 23:59" : "2024/02/29 12:00");
        static const uint8_t kAttrs[] = {0x10, 0x12, 0x14, 0x16, 0x11, 0x13, 0x08, 0x20, 0x30};
        e.attr = kAttrs[small(random) % std::size(kAttrs)];
        if (folder) e.attr |= 0x20;
        e.sizeKB =
            folder ? 0
                   : static_cast<uint64_t>(small(random)) * (small(random) < 5 ? 1ull << 33 : 1);
        return e;
    };
    for (const char* drive : {"C:", "D:", "E:"}) {
        list.AppendDriveRoot(drive);
        std::vector<std::string> paths{drive};
        size_t driveFiles = files / 3;
        for (size_t i = 0; i < driveFiles; ++i) {
            if (small(random) < 4) {
                std::string parent = paths[static_cast<size_t>(small(random)) % paths.size()];
                std::string path = parent + "\\" + name();
                if (small(random) < 3) path = std::string(drive) + "\\Recycled\\" + name();
                list.AppendFolder(path, info(true));
                paths.push_back(path);
            }
            list.AppendFile(static_cast<uint32_t>(list.FolderCount() - 1), name(), info(false));
        }
    }
    // A few removed folders.
    for (int i = 0; i < 5; ++i)
        list.EmptyFolder(1 + static_cast<size_t>(small(random)) % (list.FolderCount() - 1));
    return list;
}

void ExpectSameScan(const SearchList& list, const SearchInputs& in, const std::string& label,
                    const DriveTable& drives = {}) {
    EngineFlags flags;
    flags.SearchIdle = false;
    ResultRecords fast, simple;
    SearchQuery q = PrepareQuery(in);
    ScanOutcome a = ScanSearchList(list, q, drives, flags, {}, fast);
    ScanOutcome b = ScanSearchListSimple(list, q, drives, flags, {}, simple);
    ASSERT_EQ(a.HitCount, b.HitCount) << label;
    ASSERT_EQ(a.BelowMaxHits, b.BelowMaxHits) << label;
    ASSERT_EQ(fast.size(), simple.size()) << label;
    for (size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i]->FullPath(), simple[i]->FullPath()) << label << " record " << i;
        ASSERT_EQ(fast[i]->Kind, simple[i]->Kind) << label;
        ASSERT_EQ(fast[i]->Date(), simple[i]->Date()) << label;
        ASSERT_EQ(fast[i]->SizeKB, simple[i]->SizeKB) << label;
    }
}

class ScanDifferential : public ::testing::TestWithParam<CodePage> {
  protected:
    void SetUp() override {
        SetActiveCodePageForTesting(GetParam());
        SetScanChunkSizesForTesting(97, 1013);  // many chunk borders with a small list
    }
    void TearDown() override {
        SetScanChunkSizesForTesting(0, 0);
        SetActiveCodePageForTesting(CodePage::Utf8);
    }
};

// The random list in the code page under test: in CP932 the words are taken as their CP932
// bytes.
SearchList RandomListInCodePage(std::mt19937& random, size_t files) {
    SearchList list = RandomList(random, files);
    if (ActiveCodePage() != CodePage::Cp932) return list;
    SearchList converted;
    for (size_t i = 0; i < list.FolderCount(); ++i)
        converted.AppendFolderLines(FromUtf8(std::string(list.FolderPath(i))),
                                    list.FolderInfoLine(i));
    for (size_t k = 0; k < list.FileCount(); ++k)
        converted.AppendFileLines(FromUtf8(list.FileLine(k)), list.FileInfoLine(k));
    return converted;
}

// Every query in six random variants of the options: terms, folding, passes, limits, drives,
// attributes, dates, sizes and the criteria modes.
// pathSearch: the terms and patterns are tested against the whole native paths the drive table
// gives.
void ExpectSameScans(const SearchList& list, std::mt19937& random,
                     const std::vector<const char*>& queries, bool pathSearch = false,
                     const DriveTable& drives = {}) {
    auto text = [](const std::string& utf8) {
        return ActiveCodePage() == CodePage::Cp932 ? FromUtf8(utf8) : utf8;
    };
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> maxChoice(0, 2);
    const int32_t maxes[] = {100, 1000, 100000};
    int round = 0;
    for (const char* query : queries) {
        for (int variant = 0; variant < 6; ++variant, ++round) {
            SearchInputs in = Inputs(text(query));
            in.allTerms = coin(random);
            in.prefix = !in.allTerms && coin(random);
            in.fold = coin(random);
            in.folders = coin(random);
            in.files = !in.folders || coin(random);
            in.maxHits = maxes[maxChoice(random)];
            in.stopAtMax = coin(random);
            in.includeRecycleBin = coin(random);
            in.driveText = variant == 3 ? "ce" : "";
            in.hidden = variant == 4;
            in.dateFilter = variant == 5;
            in.dateFrom = Day{2026, 12, 16};
            in.dateTo = Day{2026, 12, 17};
            in.sizeFilter = variant == 2;
            in.sizeRule = SizeRule::Larger;
            in.sizeLimitKB = 50;
            if (variant == 1) in.mode = static_cast<SearchMode>(1 + round % 3);
            in.pathSearch = pathSearch;
            ExpectSameScan(list, in, std::string(query) + " variant " + std::to_string(variant),
                           drives);
        }
    }
}

TEST_P(ScanDifferential, FastScanEqualsEntryByEntryScan) {
    std::mt19937 random(20261217);
    SearchList list = RandomListInCodePage(random, 30000);
    ExpectSameScans(list, random,
                    {"report", "a",       "ふぁいる", "ﾌｧｲﾙ", "画像", "Ｒ",   "a/b",  "/a",
                     "x=y",    "my file", "ー",       "表",   "zzz",  "t",    ".txt", "がぞう",
                     "a//b",   "re",      "x=",       "=y",   "ep",   "my f", ".",    "ta"});
}

// One- to four-byte terms over names from empty to several hundred bytes: occurrences at a
// name's start and end, across two names, dense and rare, on both sides of chunk borders.
TEST_P(ScanDifferential, ShortTermsOverShortAndLongNames) {
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> length(0, 300), letter(0, 5), rare(0, 199);
    SearchList list;
    list.AppendDriveRoot("C:");
    for (int k = 0; k < 12000; ++k) {
        std::string name;
        for (int n = k % 7 == 0 ? length(random) : length(random) % 24; n > 0; --n)
            name += "abBAq."[letter(random)];
        // "x" and "y" are rare, and "xy" rarer still; some names end in "x", some start in "y".
        if (rare(random) < 3) name.insert(name.size() / 2, "xY");
        if (rare(random) < 4) name += "x";
        if (rare(random) < 4) name.insert(0, "y");
        list.AppendFile(0, name, EntryInfo{});
    }
    // Then again with the pair index, which lets through only the blocks with "x" or "xy".
    for (bool pairs : {false, true}) {
        if (pairs) {
            ASSERT_TRUE(list.MakeFilePairs(kNoStop));
        }
        const size_t filtered = BlockFilteredPassesForTesting();
        for (const char* query :
             {"a", "b", "ab", "ba", "q.", "abab", "x", "xy", "yx", "y", "xya", "xy/q", "xy/yx"})
            for (bool stopAtMax : {false, true})
                for (bool allTerms : {false, true}) {
                    SearchInputs in = Inputs(query);
                    in.maxHits = 500;
                    in.stopAtMax = stopAtMax;
                    in.allTerms = allTerms;
                    ExpectSameScan(list, in, query + std::string(pairs ? " pairs" : ""));
                }
        EXPECT_EQ(BlockFilteredPassesForTesting() > filtered, pairs);
    }
}

// The random lists with their pair index: the file pass reads only the blocks of names it lets
// through, and finds what the plain scan finds (folding and patterns scan every block).
TEST_P(ScanDifferential, PairIndexedScanEqualsEntryByEntryScan) {
    std::mt19937 random(20261222);
    SearchList list = RandomListInCodePage(random, 30000);
    ASSERT_TRUE(list.MakeFilePairs(kNoStop));
    ASSERT_NE(list.FilePairs(), nullptr);
    const size_t filtered = BlockFilteredPassesForTesting();
    ExpectSameScans(
        list, random,
        {"report", "a",     "ふぁいる", "ﾌｧｲﾙ", "画像", "Ｒ", "a/b",     "/a",  "x=y",  "zzz",
         "ー",     "表",    "t",        ".txt", "a//b", "re", "x=",      "ep",  "my f", "REP",
         "ta",     "*.txt", "regex:^a", "q",    "zq",   "Z",  "資料/zz", "a/zz"});
    EXPECT_GT(BlockFilteredPassesForTesting(), filtered) << "the pair index was never used";
}

// A folder number that names no folder ends the file pass: with the pair index, whose blocks
// are passed over without reading their folder numbers, the pass ends at the same entry.
TEST_P(ScanDifferential, PairIndexedScanEndsThePassWhereThePlainScanDoes) {
    for (size_t ender : {size_t{0}, size_t{1500}, size_t{5000}, size_t{9999}}) {
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\d", kFolder);
        for (size_t k = 0; k < 10000; ++k) {
            const std::string name = k % 997 == 0 ? "xy" + std::to_string(k) : "ab";
            list.AppendFile(k == ender ? 7 : static_cast<uint32_t>(k % 2), name, kFile);
        }
        ASSERT_TRUE(list.MakeFilePairs(kNoStop));
        for (const char* query : {"xy", "x", "b", "zz"})
            for (bool stopAtMax : {false, true}) {
                SearchInputs in = Inputs(query);
                in.maxHits = 3;
                in.stopAtMax = stopAtMax;
                ExpectSameScan(list, in, query + (" ending at " + std::to_string(ender)));
            }
    }
}

// ---- the trigram index of a mapped image against the entry-by-entry scan

// The list written as its image and mapped back: name searches are then narrowed down by the
// image's trigram index, and the names are read in place.
SearchList Mapped(const SearchList& list, const testing::TempDir& dir) {
    const std::string path = dir / "sachlist.img";
    EXPECT_TRUE(WriteListImage(path, list, ListImageStamp{}));
    SearchList mapped;
    EXPECT_EQ(MapListImage(path, ListImageStamp{}, mapped), ImageLoad::Loaded);
    EXPECT_NE(mapped.FileGrams(), nullptr);
    EXPECT_NE(mapped.FolderGrams(), nullptr);
    return mapped;
}

// Both ways of reading the entries an indexed search tests: in the mapping, and through the
// image file (as kestrel-find does).
TEST_P(ScanDifferential, IndexedScanEqualsEntryByEntryScan) {
    std::mt19937 random(20261219);
    testing::TempDir dir;
    const SearchList list = Mapped(RandomListInCodePage(random, 30000), dir);
    for (bool throughFile : {false, true}) {
        ReadIndexedEntriesThroughFile(throughFile);
        const size_t indexedBefore = IndexedPassesForTesting();
        // Terms of three bytes and more (the index narrows them down), shorter ones (it
        // cannot), trigrams no name holds, terms that cross words, several terms with and
        // without "AND", empty terms, and upper case, which the index folds as the query does.
        ExpectSameScans(
            list, random,
            {"report",   "REPORT",  "ort",          "a",        "re",          "ふぁいる",
             "ファイル", "ﾌｧｲﾙ",    "画像",         "x=y",      "my file",     "zzz",
             "xyz",      ".txt",    "tdata",        "資料画像", "report/data", "report/a",
             "a/data",   "/report", "report//data", "report/",  "ta/ortd",     "ＲＥＰＯＲＴ",
             "ー表示"});
        EXPECT_GT(IndexedPassesForTesting(), indexedBefore) << "the index was never used";
    }
    ReadIndexedEntriesThroughFile(false);
}

// Path search, through the plain scan (a list in memory has no index) and the scan the index of
// the names narrows down (terms and literals in folder paths, in names and across the "/"
// between them), reading the entries in the mapping and through the image file. One drive's
// folder holds a term itself, one is the root.
TEST_P(ScanDifferential, PathSearchEqualsEntryByEntryScan) {
    std::mt19937 random(20261222);
    testing::TempDir dir;
    const SearchList plain = RandomListInCodePage(random, 6000);
    const SearchList mapped = Mapped(plain, dir);
    const DriveTable drives({Drive{'C', "/mnt/Data"}, Drive{'D', "/"}, Drive{'E', "/srv/report"}});
    const std::vector<const char*> queries = {"report",
                                              "REPORT",
                                              "mnt",
                                              "data",
                                              "srv/a",
                                              "t.t",
                                              "ファイル",
                                              "a",
                                              "ta/my",
                                              "画像",
                                              "zzz",
                                              "regex:/report[^/]*/",
                                              "regex:^/srv/report/.*\\.txt$",
                                              "regex:data/[^/]*ファイル",
                                              "regex:ort/rep",
                                              "regex:e/a",
                                              "regex:ata/re",
                                              "regex:(report|data)/x=y",
                                              "regex:/資料/",
                                              "regex:^/srv",
                                              "regex:t/$",
                                              "*.txt",
                                              "*report*/*data*",
                                              "/mnt/*/a*",
                                              "*/画像*"};
    ExpectSameScans(plain, random, queries, true, drives);
    for (bool throughFile : {false, true}) {
        ReadIndexedEntriesThroughFile(throughFile);
        const size_t indexedBefore = IndexedPassesForTesting();
        ExpectSameScans(mapped, random, queries, true, drives);
        EXPECT_GT(IndexedPassesForTesting(), indexedBefore) << "the index was never used";
    }
    ReadIndexedEntriesThroughFile(false);
}

// A scan that gives back the image's pages behind it (as kestrel-find's does) finds the same, and
// the entries read the same afterwards; a list changed since it was mapped holds arrays of its
// own, which must be left alone.
TEST_P(ScanDifferential, ScansThatGiveBackPagesFindTheSame) {
    std::mt19937 random(20261223);
    testing::TempDir dir;
    SearchList plain = RandomListInCodePage(random, 30000);
    SearchList mapped = Mapped(plain, dir);
    const DriveTable drives({Drive{'C', "/mnt/Data"}, Drive{'D', "/"}, Drive{'E', "/srv"}});
    auto expectEntriesOf = [&](const SearchList& list, const char* label) {
        ASSERT_EQ(list.FileCount(), plain.FileCount()) << label;
        for (size_t k = 0; k < plain.FileCount(); ++k) {
            ASSERT_EQ(list.FileLine(k), plain.FileLine(k)) << label << " file " << k;
            ASSERT_EQ(list.FileInfoLine(k), plain.FileInfoLine(k)) << label << " file " << k;
        }
    };
    ReleaseScannedPages(true);
    ExpectSameScans(mapped, random, {"report", "a", "ファイル", "zzz"});
    ExpectSameScans(mapped, random, {"data", "regex:/report[^/]*/"}, true, drives);
    expectEntriesOf(mapped, "mapped");
    mapped.ReleaseMappedFiles(0, mapped.FileCount());
    expectEntriesOf(mapped, "mapped, all given back");
    // Owned copies of the changed arrays, the others still mapped.
    for (SearchList* list : {&plain, &mapped}) {
        list->EmptyFolder(3);
        list->EraseFiles({0, 10, 11, 500});
    }
    mapped.ReleaseMappedFiles(0, mapped.FileCount());
    expectEntriesOf(mapped, "changed");
    ExpectSameScans(mapped, random, {"report", "a"});
    ReleaseScannedPages(false);
}

// A mapped list's pair index is made from the image file: the same index as the list's in
// memory, and the scans it narrows find what the plain scan finds.
TEST_P(ScanDifferential, PairIndexOfAMappedList) {
    std::mt19937 random(20261223);
    testing::TempDir dir;
    SearchList text = RandomListInCodePage(random, 30000);
    const SearchList list = Mapped(text, dir);
    ASSERT_TRUE(text.MakeFilePairs(kNoStop));
    ASSERT_TRUE(list.MakeFilePairs(kNoStop));
    ASSERT_NE(list.FilePairs(), nullptr);
    EXPECT_EQ(list.FilePairs()->FirstUncounted(), text.FilePairs()->FirstUncounted());
    std::vector<uint64_t> fromImage, fromMemory;
    for (const char* term : {"a", "re", "x=", "q", "zz", "資料", "Ｒ"}) {
        list.FilePairs()->MayHold(term, fromImage);
        text.FilePairs()->MayHold(term, fromMemory);
        EXPECT_EQ(fromImage, fromMemory) << term;
    }
    const size_t filtered = BlockFilteredPassesForTesting();
    ExpectSameScans(list, random, {"a", "re", "t", "ta", "x=", "zq", "ー", "a/zz"});
    EXPECT_GT(BlockFilteredPassesForTesting(), filtered);
}

// The index stands for the names as they were written: a list changed since it was mapped
// searches every entry again, and finds the same as the plain scan.
TEST_P(ScanDifferential, AChangedMappedListNoLongerUsesTheIndex) {
    std::mt19937 random(20261220);
    testing::TempDir dir;
    SearchList list = Mapped(RandomListInCodePage(random, 6000), dir);
    list.EmptyFolder(3);
    EXPECT_EQ(list.FolderGrams(), nullptr);
    EXPECT_NE(list.FileGrams(), nullptr);
    list.EraseFiles({0, 10, 11, 500});
    EXPECT_EQ(list.FileGrams(), nullptr);
    ExpectSameScans(list, random, {"report", "ファイル", "data/x=y"});
}

// A folder number that names no folder ends the file pass and a line without "=" ends it
// when its folder is usable: the index must not find the hits after either.
TEST_P(ScanDifferential, IndexedScanEndsThePassWhereThePlainScanDoes) {
    const std::string root = "yyyy/mm/dd hh:nnyyyy/mm/dd hh:nn00";
    const std::string info = "2024/01/02 03:042024/05/06 07:0810";
    const std::string folders = "C:\r\nC:\\Recycled\r\nC:\\report\r\n";
    const std::string folderInfos = root + "\r\n" + info + "\r\n" + info + "\r\n";
    for (const char* ender :
         {"9=report ended.txt", "x=report ended.txt", "report ended", "1=report not an end", "0"}) {
        std::string names = "0=report 1.txt\r\n2=report 2.txt\r\n" + std::string(ender) +
                            "\r\n0=report after.txt\r\n2=my report.txt\r\n";
        std::string infos;
        for (int k = 0; k < 5; ++k) infos += info + "1\r\n";
        SearchList text;
        text.LoadEntries(folders, folderInfos, names, infos);
        testing::TempDir dir;
        const SearchList list = Mapped(text, dir);
        for (bool stopAtMax : {false, true}) {
            SearchInputs in = Inputs("report");
            in.folders = true;
            in.stopAtMax = stopAtMax;
            in.maxHits = 3;
            for (bool throughFile : {false, true}) {
                ReadIndexedEntriesThroughFile(throughFile);
                const size_t indexedBefore = IndexedPassesForTesting();
                ExpectSameScan(list, in, ender);
                EXPECT_GT(IndexedPassesForTesting(), indexedBefore) << ender;
            }
            ReadIndexedEntriesThroughFile(false);
        }
    }
}

// Folder numbers written "07" or "+7" name folder 7 all the same; the lines are kept as they
// came for the save, and the scan must find what it finds in the sound list.
TEST_P(ScanDifferential, DamagedFolderNumbersScanLikeSoundOnes) {
    std::mt19937 random(20261218);
    SearchList sound = RandomList(random, 9000);
    SearchList damaged;
    for (size_t i = 0; i < sound.FolderCount(); ++i)
        damaged.AppendFolderLines(sound.FolderPath(i), sound.FolderInfoLine(i));
    for (size_t k = 0; k < sound.FileCount(); ++k)
        damaged.AppendFileLines((k % 2 ? "0" : "+") + sound.FileLine(k), sound.FileInfoLine(k));
    for (const char* query : {"report", "a", "ふぁいる", "x=y", "zzz"}) {
        for (bool fold : {false, true}) {
            SearchInputs in = Inputs(query);
            in.fold = fold;
            in.maxHits = 100000;
            ResultRecords soundRecords, damagedRecords;
            EngineFlags flags;
            flags.SearchIdle = false;
            SearchQuery q = PrepareQuery(in);
            ScanOutcome a = ScanSearchList(sound, q, DriveTable(), flags, {}, soundRecords);
            ScanOutcome b = ScanSearchList(damaged, q, DriveTable(), flags, {}, damagedRecords);
            EXPECT_EQ(a.HitCount, b.HitCount) << query;
            ASSERT_EQ(soundRecords.size(), damagedRecords.size()) << query;
            for (size_t i = 0; i < soundRecords.size(); ++i)
                EXPECT_EQ(soundRecords[i]->FullPath(), damagedRecords[i]->FullPath()) << query;
            ExpectSameScan(damaged, in, std::string("damaged ") + query);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, ScanDifferential,
                         ::testing::Values(CodePage::Utf8, CodePage::Cp932), [](const auto& info) {
                             return info.param == CodePage::Utf8 ? std::string("Utf8")
                                                                 : std::string("Cp932");
                         });

}  // namespace
}  // namespace kestrel
