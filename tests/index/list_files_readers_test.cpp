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

enum class LoadKind { Image, Text, CountsOnly };

// One load of the kind, checked against the two lists and the generation rule.
void LoadOnce(const std::string& appDir, LoadKind kind, const KnownLists& known,
              const GenerationRule& rule, Tally& tally) {
    SearchList list;
    ++tally.loads;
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

// Runs `body` on the loop's threads until the loop time has passed and each thread has run it
// `least` times, or, on a machine too busy for that, for at most a minute.
void RunThreads(const std::vector<std::function<void()>>& bodies,
                const std::vector<int>& least = {}) {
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
        return true;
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
        {"image", {LoadKind::Image, LoadKind::Image, LoadKind::CountsOnly}, Spoiler::None},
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

}  // namespace
}  // namespace kestrel
