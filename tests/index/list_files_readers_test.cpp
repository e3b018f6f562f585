// Loads while other threads and programs save the list: every load is the whole set of one save,
// its drive-run tables and its generation included, whichever path it reads (the image, the
// text files, the text files because the image is missing or stale), and two programs saving
// at once never leave a mixed set or one older than the last save that completed.
//
// Each loop runs for KESTREL_READER_LOOP_SECONDS (1 by default; longer for a thorough run) and
// at least until it has seen a few saves and loads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "index/content_hash.h"
#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "test_support.h"

extern char** environ;

namespace kestrel {
namespace {

using testing::MakeDir;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Clock = std::chrono::steady_clock;

// Set in a child started by these tests: the folder to save in, and which loop to run.
constexpr const char* kChildDirVariable = "KESTREL_TEST_READERS_CHILD_DIR";
constexpr const char* kChildRoleVariable = "KESTREL_TEST_READERS_CHILD_ROLE";
// The child's report: one line per completed save, "generation variant".
constexpr int kReportFd = 3;

std::chrono::milliseconds LoopTime() {
    const char* text = std::getenv("KESTREL_READER_LOOP_SECONDS");
    const double seconds = text ? std::atof(text) : 0;
    return std::chrono::milliseconds(seconds > 0 ? static_cast<int64_t>(seconds * 1000) : 1000);
}

// Two lists in which every one of the six files differs: other drive, other names, other
// times, sizes and attributes, other drive runs.
SearchList ReaderTestList(int variant) {
    SearchList list;
    const std::string root = variant == 0 ? "C:" : "D:";
    const int folders = 150 + 50 * variant;
    const int files = 12000 + 3000 * variant;
    EntryInfo info{PackTimeText(variant == 0 ? "2024/01/02 03:04" : "2025/06/07 08:09"),
                   PackTimeText(variant == 0 ? "2024/05/06 07:08" : "2025/10/11 12:13"), 0x20, 0};
    list.AppendDriveRoot(root);
    for (int i = 1; i < folders; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "%s\\folder%04d%c", root.c_str(), i, 'a' + variant);
        list.AppendFolder(path, info);
    }
    info.attr = variant == 0 ? 0x10 : 0x14;
    for (int k = 0; k < files; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "file%06d%c.txt", k, 'a' + variant);
        info.sizeKB = static_cast<uint64_t>((k + variant) % 9) + 1;
        list.AppendFile(static_cast<uint32_t>(k % folders), name, info);
    }
    RebuildDriveCounts(list);
    return list;
}

// Every line of the six lists, hashed; the count tables by themselves as well.
struct SetHashes {
    uint64_t whole = 0;
    uint64_t counts = 0;
};

SetHashes HashSet(const SearchList& list) {
    ContentHash whole, counts;
    for (SearchList::ListText which :
         {SearchList::ListText::FolderPaths, SearchList::ListText::FolderInfos,
          SearchList::ListText::FileNames, SearchList::ListText::FileInfos}) {
        for (const std::string& piece : list.Text(which)) whole.Add(piece);
        whole.Add("|");
    }
    for (const auto* table : {&list.FolderDriveCounts, &list.FileDriveCounts}) {
        for (const std::string& line : *table) {
            counts.Add(line);
            counts.Add("\n");
        }
        counts.Add("|");
    }
    whole.Add(std::to_string(counts.Value()));
    return {whole.Value(), counts.Value()};
}

// Which of the two lists a load holds: 0 or 1, or -1 for a mix (or anything else).
struct KnownLists {
    SetHashes hashes[2];
    explicit KnownLists(const SetHashes& first, const SetHashes& second) : hashes{first, second} {}
    int Whole(const SearchList& list) const {
        const uint64_t h = HashSet(list).whole;
        return h == hashes[0].whole ? 0 : h == hashes[1].whole ? 1 : -1;
    }
    int Counts(const SearchList& list) const {
        const uint64_t h = HashSet(list).counts;
        return h == hashes[0].counts ? 0 : h == hashes[1].counts ? 1 : -1;
    }
};

// What the loads of one loop found.
struct Tally {
    int loads = 0;
    int mixed = 0;            // neither list whole
    int wrongGeneration = 0;  // a whole list, but the generation of the other one
    int failed = 0;           // no list at all, though one is always there
    int damageReported = 0;   // told the user the files differ from their record
    void Add(const Tally& other) {
        loads += other.loads;
        mixed += other.mixed;
        wrongGeneration += other.wrongGeneration;
        failed += other.failed;
        damageReported += other.damageReported;
    }
    std::string Text() const {
        return std::to_string(loads) + " loads, " + std::to_string(mixed) + " mixed, " +
               std::to_string(wrongGeneration) + " of the other generation, " +
               std::to_string(failed) + " failed, " + std::to_string(damageReported) +
               " reported damaged";
    }
};

// A single saver alternates the lists, so a generation's parity tells its list: (generation,
// variant) of any one save of the loop fixes all of them.
struct GenerationRule {
    std::atomic<uint64_t> firstGeneration{0};
    std::atomic<int> firstVariant{-1};
    // -1 while no save is known yet.
    int VariantOf(uint64_t generation) const {
        const int first = firstVariant.load();
        if (first < 0) return -1;
        return static_cast<int>((static_cast<uint64_t>(first) + generation - firstGeneration) % 2);
    }
};

enum class LoadKind { Image, Text, CountsOnly, CheckOnly };

// One load of the kind, checked against the two lists and the generation rule.
void LoadOnce(const std::string& appDir, LoadKind kind, const KnownLists& known,
              const GenerationRule& rule, Tally& tally) {
    SearchList list;
    ++tally.loads;
    if (kind == LoadKind::CheckOnly) {
        // Between two renames of a save the set before it is the whole one; never anything else.
        const ListSetSource source = CheckListSet(appDir);
        if (source != ListSetSource::Saved && source != ListSetSource::Previous) ++tally.mixed;
        return;
    }
    if (kind == LoadKind::CountsOnly) {
        LoadDriveCounts(appDir, list);
        if (known.Counts(list) < 0) ++tally.mixed;
        return;
    }
    ListDamage damage = ListDamage::None;
    uint64_t generation = 0;
    const bool loaded = kind == LoadKind::Image ? LoadSearchList(appDir, list, &damage, &generation)
                                                : ReloadSearchListFromText(appDir, list);
    if (!loaded) {
        ++tally.failed;
        return;
    }
    if (damage != ListDamage::None) ++tally.damageReported;
    const int variant = known.Whole(list);
    if (variant < 0) {
        ++tally.mixed;
        return;
    }
    if (kind == LoadKind::Image && rule.VariantOf(generation) != variant) ++tally.wrongGeneration;
}

// Runs each body on a thread of its own, again and again, until the loop time has passed, each
// has run `least` times and alsoUntil holds, or, on a machine too busy for that, for at most a
// minute.
void RunThreads(const std::vector<std::function<void()>>& bodies,
                const std::vector<int>& least = {}, const std::function<bool()>& alsoUntil = {}) {
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> rounds(bodies.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] {
            while (!stop.load()) {
                bodies[i]();
                ++rounds[i];
            }
        });
    const auto start = Clock::now();
    const auto enough = [&] {
        for (size_t i = 0; i < bodies.size(); ++i)
            if (rounds[i].load() < (i < least.size() ? least[i] : 0)) return false;
        return !alsoUntil || alsoUntil();
    };
    while (Clock::now() - start < LoopTime() ||
           (!enough() && Clock::now() - start < std::chrono::minutes(1)))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread& thread : threads) thread.join();
}

// ---- threads of one program

// A saver thread alternates the two lists while reader threads load them in every way a program
// does; in two of the runs another thread keeps taking the image away or putting a stale one in
// its place, so that the loads read the text files and write the image anew under the saves.
TEST(ListFilesReaders, ThreadsLoadingUnderSavesSeeOneWholeSet) {
    const SearchList lists[2] = {ReaderTestList(0), ReaderTestList(1)};
    const KnownLists known(HashSet(lists[0]), HashSet(lists[1]));
    ASSERT_NE(known.hashes[0].whole, known.hashes[1].whole);
    ASSERT_NE(known.hashes[0].counts, known.hashes[1].counts);

    // An image of another set: sound, but naming other files.
    TempDir elsewhere;
    ASSERT_TRUE(SaveSearchList(elsewhere.Path(), lists[1]));
    const std::string staleImage = ReadFile(DataDir(elsewhere.Path()) + "sachlist.img");
    ASSERT_FALSE(staleImage.empty());

    enum class Spoiler { None, RemoveImage, StaleImage };
    const struct Run {
        const char* what;
        std::vector<LoadKind> readers;
        Spoiler spoiler;
    } runs[] = {
        {"image",
         {LoadKind::Image, LoadKind::Image, LoadKind::CountsOnly, LoadKind::CheckOnly},
         Spoiler::None},
        {"text", {LoadKind::Text, LoadKind::Text, LoadKind::Image}, Spoiler::None},
        {"image removed", {LoadKind::Image, LoadKind::Image}, Spoiler::RemoveImage},
        {"image stale", {LoadKind::Image, LoadKind::Text}, Spoiler::StaleImage},
    };
    for (const Run& run : runs) {
        TempDir app;
        const std::string image = DataDir(app.Path()) + "sachlist.img";
        GenerationRule rule;
        uint64_t generation = 0;
        ASSERT_EQ(SaveSearchListOver(app.Path(), lists[0], kAnyGeneration, &generation),
                  SaveOutcome::Saved);
        rule.firstGeneration = generation;
        rule.firstVariant = 0;

        std::vector<Tally> tallies(run.readers.size());
        int saves = 0;
        int failedSaves = 0;
        std::vector<std::function<void()>> bodies;
        bodies.push_back([&] {
            const int variant = (saves + 1) % 2;
            uint64_t saved = 0;
            if (SaveSearchListOver(app.Path(), lists[variant], kAnyGeneration, &saved) !=
                    SaveOutcome::Saved ||
                rule.VariantOf(saved) != variant)
                ++failedSaves;
            ++saves;
        });
        for (size_t r = 0; r < run.readers.size(); ++r)
            bodies.push_back(
                [&, r] { LoadOnce(app.Path(), run.readers[r], known, rule, tallies[r]); });
        int spoiled = 0;
        if (run.spoiler != Spoiler::None)
            bodies.push_back([&] {
                if (run.spoiler == Spoiler::RemoveImage) {
                    unlink(image.c_str());
                } else {
                    WriteFileAtomically(image, staleImage);
                }
                ++spoiled;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
        RunThreads(bodies, std::vector<int>(1 + run.readers.size(), 8));

        Tally all;
        for (const Tally& tally : tallies) all.Add(tally);
        std::printf("%s: %s; %d saves, image spoiled %d times\n", run.what, all.Text().c_str(),
                    saves, spoiled);
        EXPECT_EQ(failedSaves, 0) << run.what;
        EXPECT_EQ(all.mixed, 0) << run.what;
        EXPECT_EQ(all.wrongGeneration, 0) << run.what;
        EXPECT_EQ(all.failed, 0) << run.what;
        EXPECT_EQ(all.damageReported, 0) << run.what;

        // Whatever image the loads wrote last mirrors the set it names: the next load maps it
        // or reads the text, and either way finds the last save's list.
        SearchList last;
        uint64_t lastGeneration = 0;
        ASSERT_TRUE(LoadSearchList(app.Path(), last, nullptr, &lastGeneration)) << run.what;
        EXPECT_EQ(known.Whole(last), saves % 2) << run.what;
        EXPECT_EQ(rule.VariantOf(lastGeneration), known.Whole(last)) << run.what;
    }
}

// Whether a save could take the save lock now (it is free of loads and saves).
bool SaveLockFree(const std::string& dataRoot) {
    const int fd = open(DataDir(dataRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A load that meets a save every time it looks, in the middle of its reads: it looks again, and
// at last reads while saves wait for it, so it still loads one whole set, the last one saved.
// The last row is a save that fails halfway and puts the previous files back under a record of
// their generation (as a save does when a rename fails): the set looks as before, but the load
// read a file of the undone save meanwhile.
TEST(ListFilesReaders, ALoadThatKeepsMeetingSavesReadsOneWholeSet) {
    const SearchList lists[2] = {ReaderTestList(0), ReaderTestList(1)};
    const KnownLists known(HashSet(lists[0]), HashSet(lists[1]));
    const struct Row {
        const char* what;
        LoadKind kind;
        int saveAfter;  // the file after whose read a save comes in
        bool undone;    // that save is undone after the next file
    } rows[] = {
        {"image", LoadKind::Image, -1, false},
        {"text", LoadKind::Text, 1, false},
        {"drive runs", LoadKind::CountsOnly, 4, false},
        {"undone save", LoadKind::Text, 0, true},
    };
    for (const Row& row : rows) {
        TempDir app;
        const std::string data = DataDir(app.Path());
        uint64_t generation = 0;
        ASSERT_EQ(SaveSearchListOver(app.Path(), lists[0], kAnyGeneration, &generation),
                  SaveOutcome::Saved);
        GenerationRule rule;
        rule.firstGeneration = generation;
        rule.firstVariant = 0;
        // For the undone save: the files of the set as they are, to be put back.
        TempDir kept;
        const char* const names[] = {"sach.txt",      "sachfile.txt",  "sachinfo1.txt",
                                     "sachinfo2.txt", "folderdat.txt", "filedat.txt"};
        const std::string record = ReadFile(data + "sachlist.manifest");
        for (const char* name : names)
            ASSERT_EQ(link((data + name).c_str(), (kept / name).c_str()), 0) << name;

        int saves = 0, waited = 0, undone = 0;
        uint64_t lastGeneration = generation;
        SetLoadHookForTesting([&](int file) {
            if (row.undone) {
                if (file == row.saveAfter && saves == 0) {
                    ASSERT_TRUE(SaveSearchList(app.Path(), lists[1]));
                    ++saves;
                } else if (file == row.saveAfter + 1 && saves == 1 && undone == 0) {
                    for (const char* name : names) {
                        const std::string temp = data + name + ".undo";
                        ASSERT_EQ(link((kept / name).c_str(), temp.c_str()), 0);
                        ASSERT_EQ(rename(temp.c_str(), (data + name).c_str()), 0);
                    }
                    ASSERT_TRUE(WriteFileAtomically(data + "sachlist.manifest", record));
                    ++undone;
                }
                return;
            }
            if (file != row.saveAfter) return;
            if (!SaveLockFree(app.Path())) {
                ++waited;
                return;
            }
            ++saves;
            ASSERT_EQ(
                SaveSearchListOver(app.Path(), lists[saves % 2], kAnyGeneration, &lastGeneration),
                SaveOutcome::Saved);
        });
        Tally tally;
        LoadOnce(app.Path(), row.kind, known, rule, tally);
        SetLoadHookForTesting({});
        std::printf("%s: %s; %d saves met, %d waited for\n", row.what, tally.Text().c_str(), saves,
                    waited);
        EXPECT_EQ(tally.mixed, 0) << row.what;
        EXPECT_EQ(tally.wrongGeneration, 0) << row.what;
        EXPECT_EQ(tally.failed, 0) << row.what;
        EXPECT_EQ(tally.damageReported, 0) << row.what;
        if (row.undone) {
            EXPECT_EQ(undone, 1) << row.what;
            continue;
        }
        EXPECT_GE(saves, 1) << row.what;
        // The last look held the lock: the save it would have met had to wait.
        EXPECT_EQ(waited, 1) << row.what;
        // And it read the last save's list.
        SearchList loaded;
        uint64_t loadedGeneration = 0;
        ASSERT_TRUE(LoadSearchList(app.Path(), loaded, nullptr, &loadedGeneration));
        EXPECT_EQ(loadedGeneration, lastGeneration) << row.what;
        EXPECT_EQ(known.Whole(loaded), saves % 2) << row.what;
    }
}

// A file bound to the set (as the change journal is) read within the load: when a save comes in
// between, the load reads it again with the set it reads again, and what its last read found
// belongs to the set loaded.
TEST(ListFilesReaders, AFileBoundToTheSetIsReadWithIt) {
    const SearchList lists[2] = {ReaderTestList(0), ReaderTestList(1)};
    for (bool text : {false, true}) {
        TempDir app;
        const std::string companion = DataDir(app.Path()) + "companion";
        // Saves the list and then, as a second step, the file bound to its generation.
        auto save = [&](int variant) {
            uint64_t generation = 0;
            ASSERT_EQ(SaveSearchListOver(app.Path(), lists[variant], kAnyGeneration, &generation),
                      SaveOutcome::Saved);
            ASSERT_TRUE(WriteFileAtomically(companion, std::to_string(generation)));
        };
        save(0);
        int saves = 0;
        SetLoadHookForTesting([&](int file) {
            if (file == (text ? 1 : -1) && saves++ == 0) save(1);
        });
        std::vector<std::pair<uint64_t, std::string>> reads;
        SearchList list;
        uint64_t generation = 0;
        const auto alsoRead = [&](uint64_t of) { reads.emplace_back(of, ReadFile(companion)); };
        const bool loaded = text ? ReloadSearchListFromText(app.Path(), list, &generation, alsoRead)
                                 : LoadSearchList(app.Path(), list, nullptr, &generation, alsoRead);
        SetLoadHookForTesting({});
        ASSERT_TRUE(loaded) << text;
        ASSERT_EQ(reads.size(), 2u) << text;
        EXPECT_EQ(reads.back().first, generation) << text;
        EXPECT_EQ(reads.back().second, std::to_string(generation)) << text;
        EXPECT_EQ(HashSet(list).whole, HashSet(lists[1]).whole) << text;
    }
}

// ---- other programs

// In a child: "saver" saves the two lists in turn; "rival0" and "rival1" each load the list and
// save their own over the generation they loaded. Each completed save is reported as
// "generation variant" on kReportFd; a save refused for a newer set as "newer".
class ChildLoop : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* appDir = std::getenv(kChildDirVariable);
        const char* role = std::getenv(kChildRoleVariable);
        if (!appDir || !role) return;
        const std::string app = appDir;
        const std::string name = role;
        const SearchList lists[2] = {ReaderTestList(0), ReaderTestList(1)};
        auto report = [](const std::string& line) {
            if (write(kReportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                _exit(3);
        };
        if (name == "saver") {
            for (int round = 0;; ++round) {
                uint64_t generation = 0;
                if (SaveSearchListOver(app, lists[round % 2], kAnyGeneration, &generation) !=
                    SaveOutcome::Saved)
                    _exit(4);
                report(std::to_string(generation) + " " + std::to_string(round % 2) + "\n");
            }
        }
        const int variant = name == "rival0" ? 0 : 1;
        for (;;) {
            SearchList loaded;
            uint64_t basedOn = 0;
            LoadSearchList(app, loaded, nullptr, &basedOn);
            uint64_t generation = 0;
            switch (SaveSearchListOver(app, lists[variant], basedOn, &generation)) {
                case SaveOutcome::Saved:
                    report(std::to_string(generation) + " " + std::to_string(variant) + "\n");
                    break;
                case SaveOutcome::NewerOnDisk:
                    report("newer\n");
                    break;
                case SaveOutcome::Failed:
                    _exit(4);
            }
        }
    }
};
const ::testing::Environment* const gChildLoop = ::testing::AddGlobalTestEnvironment(new ChildLoop);

// A child of this test program running one of the loops, reporting into a file.
class Child {
  public:
    Child(const std::string& appDir, const std::string& role, const std::string& reportPath) {
        const int report =
            open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (report < 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, report, kReportFd);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // A test must be selected for the environment to be set up; it never gets to run.
        std::string filter = "--gtest_filter=ListFilesReaders.*";
        char* argv[] = {const_cast<char*>("engine_tests"), filter.data(), nullptr};
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) variables.push_back(*e);
        variables.push_back(std::string(kChildDirVariable) + "=" + appDir);
        variables.push_back(std::string(kChildRoleVariable) + "=" + role);
        std::vector<char*> env;
        for (std::string& variable : variables) env.push_back(variable.data());
        env.push_back(nullptr);
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(report);
    }
    ~Child() { Kill(); }
    Child(const Child&) = delete;  // waits for its process once
    Child& operator=(const Child&) = delete;
    bool Started() const { return pid_ > 0; }
    // True when the child was still running (it was killed, not ended by a failure).
    bool Kill() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

  private:
    pid_t pid_ = -1;
};

// The report's lines: completed saves as (generation, variant), and how many were refused.
struct Report {
    std::vector<std::pair<uint64_t, int>> saves;
    int newer = 0;
};

Report ReadReport(const std::string& path) {
    Report report;
    const std::string text = ReadFile(path);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line == "newer") {
            ++report.newer;
            continue;
        }
        unsigned long long generation = 0;
        int variant = -1;
        if (std::sscanf(line.c_str(), "%llu %d", &generation, &variant) == 2)
            report.saves.emplace_back(generation, variant);
    }
    return report;
}

// Waits (a minute at most) until the report holds a completed save.
bool WaitForFirstSave(const std::string& reportPath) {
    const auto start = Clock::now();
    while (ReadReport(reportPath).saves.empty()) {
        if (Clock::now() - start > std::chrono::minutes(1)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Another program saves the two lists in turn while threads of this one load them; at the end
// it is killed, in the middle of a save or not, and the next load still finds one whole list.
TEST(ListFilesReaders, LoadsUnderAnotherProgramsSavesSeeOneWholeSet) {
    if (std::getenv(kChildDirVariable)) return;
    const SearchList lists[2] = {ReaderTestList(0), ReaderTestList(1)};
    const KnownLists known(HashSet(lists[0]), HashSet(lists[1]));
    TempDir app, reports;
    const std::string reportPath = reports / "saver";
    Child saver(app.Path(), "saver", reportPath);
    ASSERT_TRUE(saver.Started());
    ASSERT_TRUE(WaitForFirstSave(reportPath));
    GenerationRule rule;
    const Report first = ReadReport(reportPath);
    rule.firstGeneration = first.saves[0].first;
    rule.firstVariant = first.saves[0].second;

    const LoadKind kinds[] = {LoadKind::Image, LoadKind::Text, LoadKind::CountsOnly};
    std::vector<Tally> tallies(std::size(kinds));
    std::vector<std::function<void()>> bodies;
    for (size_t r = 0; r < std::size(kinds); ++r)
        bodies.push_back([&, r] { LoadOnce(app.Path(), kinds[r], known, rule, tallies[r]); });
    RunThreads(bodies, std::vector<int>(std::size(kinds), 8),
               [&] { return ReadReport(reportPath).saves.size() >= 4; });
    const int savesDuring = static_cast<int>(ReadReport(reportPath).saves.size());
    EXPECT_TRUE(saver.Kill()) << "the saving program failed";

    Tally all;
    for (const Tally& tally : tallies) all.Add(tally);
    std::printf("%s; %d saves by the other program\n", all.Text().c_str(), savesDuring);
    EXPECT_GE(savesDuring, 2);
    EXPECT_EQ(all.mixed, 0);
    EXPECT_EQ(all.wrongGeneration, 0);
    EXPECT_EQ(all.failed, 0);
    EXPECT_EQ(all.damageReported, 0);
    Tally after;
    LoadOnce(app.Path(), LoadKind::Image, known, rule, after);
    EXPECT_EQ(after.mixed + after.wrongGeneration + after.failed + after.damageReported, 0)
        << after.Text();
}

// Two programs save their own lists, each over the generation it loaded, while a third one
// saving too is killed at random moments and started again, and this one loads. Every load is
// one whole list, no two completed saves share a generation, and the set left at the end is the
// last completed save's (or a newer one that a kill kept out of its report), whole.
TEST(ListFilesReaders, TwoSavingProgramsLeaveTheLastWholeSet) {
    if (std::getenv(kChildDirVariable)) return;
    const SearchList lists[2] = {ReaderTestList(0), ReaderTestList(1)};
    const KnownLists known(HashSet(lists[0]), HashSet(lists[1]));
    TempDir app, reports;
    const std::string reportPaths[3] = {reports / "rival0", reports / "rival1", reports / "killed"};
    Child first(app.Path(), "rival0", reportPaths[0]);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForFirstSave(reportPaths[0]));
    Child second(app.Path(), "rival1", reportPaths[1]);
    ASSERT_TRUE(second.Started());

    std::vector<std::pair<uint64_t, int>> loads;  // generation, variant
    Tally tally;
    std::mt19937 random(20261218);
    int kills = 0;
    std::unique_ptr<Child> killed;
    std::vector<std::function<void()>> bodies;
    bodies.push_back([&] {
        SearchList list;
        uint64_t generation = 0;
        ListDamage damage = ListDamage::None;
        ++tally.loads;
        if (!LoadSearchList(app.Path(), list, &damage, &generation)) {
            ++tally.failed;
            return;
        }
        if (damage != ListDamage::None) ++tally.damageReported;
        const int variant = known.Whole(list);
        if (variant < 0) ++tally.mixed;
        loads.emplace_back(generation, variant);
    });
    bodies.push_back([&] {
        if (killed) {
            if (!killed->Kill()) ++tally.failed;
            ++kills;
        }
        killed =
            std::make_unique<Child>(app.Path(), kills % 2 ? "rival0" : "rival1", reportPaths[2]);
        std::uniform_int_distribution<int> delay(0, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    });
    RunThreads(bodies, {8, 8}, [&] {
        return ReadReport(reportPaths[0]).saves.size() + ReadReport(reportPaths[1]).saves.size() >=
               4;
    });
    // Each ends at a moment of its own.
    for (Child* child : {killed.get(), &second, &first}) {
        std::uniform_int_distribution<int> delay(0, 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        EXPECT_TRUE(child->Kill()) << "a saving program failed";
    }

    std::map<uint64_t, int> savedAs;
    int duplicates = 0, newer = 0, saves[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        const Report report = ReadReport(reportPaths[c]);
        newer += report.newer;
        saves[c] = static_cast<int>(report.saves.size());
        for (const auto& [generation, variant] : report.saves)
            if (!savedAs.emplace(generation, variant).second) ++duplicates;
    }
    for (const auto& [generation, variant] : loads)
        if (auto saved = savedAs.find(generation);
            saved != savedAs.end() && saved->second != variant)
            ++tally.wrongGeneration;
    std::printf(
        "%s; %d, %d and %d saves (the last by the program killed %d times), %d refused "
        "over a newer set\n",
        tally.Text().c_str(), saves[0], saves[1], saves[2], kills, newer);
    EXPECT_EQ(tally.mixed, 0);
    EXPECT_EQ(tally.wrongGeneration, 0);
    EXPECT_EQ(tally.failed, 0);
    EXPECT_EQ(tally.damageReported, 0);
    EXPECT_EQ(duplicates, 0);
    EXPECT_GE(saves[0] + saves[1], 2);

    SearchList last;
    uint64_t generation = 0;
    ListDamage damage = ListDamage::None;
    ASSERT_TRUE(LoadSearchList(app.Path(), last, &damage, &generation));
    EXPECT_EQ(damage, ListDamage::None);
    const int variant = known.Whole(last);
    EXPECT_GE(variant, 0);
    ASSERT_FALSE(savedAs.empty());
    EXPECT_GE(generation, savedAs.rbegin()->first);
    if (auto saved = savedAs.find(generation); saved != savedAs.end()) {
        EXPECT_EQ(saved->second, variant);
    }
}

// kestrel-find --update with the drive table given; its exit status (-1 when it did not run).
int RunUpdate(const std::string& appDir, const std::string& errPath) {
    std::vector<std::string> args = {KESTREL_FIND_PATH, "--appdir", appDir, "--update"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Real updates: kestrel-find --update runs again and again over two fixture trees in turn (each
// with a drive table of its own, another drive letter, other names and sizes), while threads of
// this program load the list it saves.
TEST(ListFilesReaders, LoadsUnderRealUpdatesSeeOneWholeSet) {
    if (std::getenv(kChildDirVariable)) return;
    TempDir app, streams;
    const std::string errPath = streams / "err";
    const std::string trees[2] = {app / "treeA", app / "treeB"};
    for (int t = 0; t < 2; ++t)
        for (int f = 0; f < 20 + 10 * t; ++f)
            for (int k = 0; k < 8 + 3 * t; ++k)
                WriteFile(trees[t] + "/dir" + std::to_string(f) + (t == 0 ? "a" : "b") + "/file" +
                              std::to_string(k) + ".txt",
                          std::string(static_cast<size_t>(k * 700 + t * 3000), 'x'));
    auto useTree = [&](int t) {
        testing::WriteDrivesIni(app.Path(), {{t == 0 ? 'C' : 'D', trees[t]}});
    };
    SetHashes hashes[2];
    uint64_t generation = 0;
    for (int t = 0; t < 2; ++t) {
        useTree(t);
        ASSERT_EQ(RunUpdate(app.Path(), errPath), 0) << ReadFile(errPath);
        SearchList list;
        ASSERT_TRUE(LoadSearchList(app.Path(), list, nullptr, &generation));
        ASSERT_GT(list.FileCount(), 100u);
        hashes[t] = HashSet(list);
    }
    const KnownLists known(hashes[0], hashes[1]);
    ASSERT_NE(hashes[0].whole, hashes[1].whole);
    ASSERT_NE(hashes[0].counts, hashes[1].counts);
    // One program updates at a time, each over the last: the generations count up by one.
    GenerationRule rule;
    rule.firstGeneration = generation;
    rule.firstVariant = 1;

    const LoadKind kinds[] = {LoadKind::Image, LoadKind::Text, LoadKind::CountsOnly};
    std::vector<Tally> tallies(std::size(kinds));
    int updates = 0, failedUpdates = 0;
    std::vector<std::function<void()>> bodies;
    bodies.push_back([&] {
        useTree(updates % 2);
        if (RunUpdate(app.Path(), errPath) != 0) ++failedUpdates;
        ++updates;
    });
    for (size_t r = 0; r < std::size(kinds); ++r)
        bodies.push_back([&, r] { LoadOnce(app.Path(), kinds[r], known, rule, tallies[r]); });
    RunThreads(bodies, {6, 8, 8, 8});

    Tally all;
    for (const Tally& tally : tallies) all.Add(tally);
    std::printf("%s; %d updates\n", all.Text().c_str(), updates);
    EXPECT_EQ(failedUpdates, 0) << ReadFile(errPath);
    EXPECT_EQ(all.mixed, 0);
    EXPECT_EQ(all.wrongGeneration, 0);
    EXPECT_EQ(all.failed, 0);
    EXPECT_EQ(all.damageReported, 0);
}

}  // namespace
}  // namespace kestrel
