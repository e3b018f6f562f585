#include "index/list_owner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_maintenance.h"
#include "platform/find_entry.h"
#include "test_support.h"

namespace kestrel {
namespace {

using testing::TempDir;

const EntryInfo kInfo{PackTimeText("2026/01/02 03:04"), PackTimeText("2026/01/02 03:04"),
                      kAttrArchive, 1};

// The main thread's side of `post`: the owner's threads queue calls, the test runs them.
class MainQueue {
  public:
    ListOwner::Post Post() {
        return [this](std::function<void()> call) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                calls_.push_back(std::move(call));
            }
            queued_.notify_all();
        };
    }
    // Runs queued calls until done() holds; false when a minute passed first.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!queued_.wait_until(lock, limit, [this] { return !calls_.empty(); }))
                    return false;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> calls_;
};

// Folders: 0 "C:", 1 "C:\a", 2 "C:\a\sub", 3 "C:\b", 4 "D:", 5 "D:\x".
SearchList MakeList(const std::string& suffix = "") {
    SearchList list;
    list.AppendDriveRoot("C:");
    for (const char* path : {"C:\\a", "C:\\a\\sub", "C:\\b"}) list.AppendFolder(path, kInfo);
    list.AppendDriveRoot("D:");
    list.AppendFolder("D:\\x", kInfo);
    const std::vector<std::pair<uint32_t, std::string>> files = {
        {1, "a0"}, {1, "a1"}, {2, "s0"}, {2, "s1"}, {3, "b0"}, {3, "b1"}, {0, "r0"}, {5, "x0"}};
    for (const auto& [folder, name] : files) list.AppendFile(folder, name + suffix, kInfo);
    RebuildDriveCounts(list);
    return list;
}

std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

std::string ListText(const SearchList& list) {
    return testing::WholeListText(list);
}

// What a program that starts now would load.
std::string DiskText(const std::string& dataRoot) {
    SearchList list;
    if (!LoadJournaledList(dataRoot, list)) return "(no list)";
    return ListText(list);
}

uint64_t SaveFixture(const std::string& dataRoot, const SearchList& list) {
    uint64_t generation = 0;
    EXPECT_EQ(SaveSearchListOver(dataRoot, list, kAnyGeneration, &generation), SaveOutcome::Saved);
    return generation;
}

struct OwnerFixture {
    TempDir app;
    MainQueue main;
    std::unique_ptr<ListOwner> owner;
    uint64_t saved = 0;
    OwnerFixture() {
        saved = SaveFixture(app.Path(), MakeList());
        owner = std::make_unique<ListOwner>(app.Path(), main.Post());
        EXPECT_TRUE(owner->Load());
    }
    ~OwnerFixture() { owner.reset(); }
    bool Durable() {
        return main.PumpUntil([this] { return !owner->Changed(); });
    }
};

// ---- small changes

TEST(ListOwner, SmallChangesAreJournaledAndTheNextLoadSeesThem) {
    OwnerFixture f;
    ListOwner& owner = *f.owner;
    EXPECT_EQ(owner.Generation(), f.saved);
    EXPECT_EQ(ListText(owner.List()), ListText(MakeList()));

    ListOwner::ChangeResult result = owner.RemoveRows({{"C:\\a\\a1", 1, 1}, {"C:\\a", 0, 1}});
    EXPECT_EQ(result.status, ListOwner::ChangeStatus::Applied);
    EXPECT_EQ(result.removed, 6u);  // a0, a1, s0, s1 and the two folder entries
    result = owner.RemoveMissing("D:\\x\\x0", 1);
    EXPECT_EQ(result.removed, 1u);
    EXPECT_EQ(owner.RemoveMissing("D:\\x\\gone", 1).removed, 0u);
    ASSERT_TRUE(f.Durable());
    // Journaled, not saved in full: the set on disk is the one loaded.
    EXPECT_EQ(CheckListSet(f.app.Path()), ListSetSource::Saved);
    EXPECT_EQ(owner.Generation(), f.saved);
    EXPECT_EQ(ReadJournal(f.app.Path()).generation, f.saved);
    EXPECT_EQ(DiskText(f.app.Path()), ListText(owner.List()));

    SearchList expected = MakeList();
    RemoveEntries(expected, ResolveRowEntries(expected, {{"C:\\a", 0, 1}, {"D:\\x\\x0", 1, 7}}));
    EXPECT_EQ(ListText(owner.List()), ListText(expected));

    // Another owner loads the same.
    MainQueue main;
    ListOwner next(f.app.Path(), main.Post());
    ASSERT_TRUE(next.Load());
    EXPECT_EQ(ListText(next.List()), ListText(expected));
}

// Every change call while a build fills the live list: refused, nothing changed, nothing
// written; a cancelled build brings the list before it back.
TEST(ListOwner, NoChangeWhileABuildFillsTheList) {
    OwnerFixture f;
    ListOwner& owner = *f.owner;
    const std::string journalBefore = testing::ReadFile(JournalPath(f.app.Path()));
    struct Call {
        const char* name;
        std::function<ListOwner::ChangeResult()> run;
    };
    CleanProbes nothingExists{[](std::string_view) { return false; },
                              [](std::string_view) { return false; },
                              [](std::string_view) { return false; },
                              {}};
    const Call calls[] = {
        {"remove rows",
         [&] {
             return owner.RemoveRows({{"C:\\a\\a0", 1, 0}});
         }},
        {"remove a folder's rows",
         [&] {
             return owner.RemoveRows({{"C:\\a", 0, 1}});
         }},
        {"missing file", [&] { return owner.RemoveMissing("C:\\a\\a0", 1); }},
        {"missing folder", [&] { return owner.RemoveMissing("C:\\a", 0); }},
        {"clean-up", [&] { return owner.Clean(nothingExists, false); }},
        {"records",
         [&] {
             return owner.ApplyRecords({{JournalRecordType::RemoveFolder, "C:", {}}});
         }},
    };
    SearchList& live = owner.BeginLiveBuild();
    EXPECT_EQ(&live, &owner.List());
    EXPECT_EQ(live.FileCount(), 0u);
    EXPECT_FALSE(owner.MayChange());
    live.AppendDriveRoot("C:");
    live.AppendFolder("C:\\a", kInfo);
    live.AppendFile(1, "a0", kInfo);  // half built
    const std::string halfBuilt = ListText(owner.List());
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.run().status, ListOwner::ChangeStatus::Refused);
        EXPECT_EQ(ListText(owner.List()), halfBuilt);
    }
    SearchList built = MakeList("-new");
    EXPECT_FALSE(owner.InstallBuilt(built));
    EXPECT_EQ(built.FileCount(), MakeList().FileCount());
    owner.Flush();  // nothing to write: a half-built list is never saved
    EXPECT_EQ(DiskText(f.app.Path()), ListText(MakeList()));
    EXPECT_EQ(testing::ReadFile(JournalPath(f.app.Path())), journalBefore);

    owner.EndLiveBuild(/*completed=*/false);
    EXPECT_TRUE(owner.MayChange());
    EXPECT_EQ(ListText(owner.List()), ListText(MakeList()));
    EXPECT_FALSE(owner.Changed());
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_NE(call.run().status, ListOwner::ChangeStatus::Refused);
    }
}

// A completed build is counted and saved in full at once, on the owner's thread.
TEST(ListOwner, ACompletedBuildIsSavedAtOnce) {
    OwnerFixture f;
    ListOwner& owner = *f.owner;
    std::vector<SaveOutcome> outcomes;
    owner.OnSaveFinished([&](SaveOutcome outcome) { outcomes.push_back(outcome); });
    SearchList& live = owner.BeginLiveBuild();
    const SearchList fresh = MakeList("-new");
    live.LoadEntries(Join(fresh.FolderPathsText()), Join(fresh.FolderInfosText()),
                     Join(fresh.FileNamesText()), Join(fresh.FileInfosText()));
    owner.EndLiveBuild(/*completed=*/true);
    EXPECT_EQ(ListText(owner.List()), ListText(fresh));  // the drive runs counted
    EXPECT_TRUE(owner.Saving());
    EXPECT_TRUE(owner.Changed());
    ASSERT_TRUE(f.main.PumpUntil([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, std::vector<SaveOutcome>{SaveOutcome::Saved});
    EXPECT_GT(owner.Generation(), f.saved);
    ASSERT_TRUE(f.Durable());
    EXPECT_EQ(DiskText(f.app.Path()), ListText(fresh));
    // The new set holds everything: no journal is left.
    EXPECT_FALSE(ReadJournal(f.app.Path()).present);

    // Update-and-search mode: the list built apart is installed the same way.
    SearchList apart = MakeList("-apart");
    const std::string apartText = ListText(apart);
    ASSERT_TRUE(owner.InstallBuilt(apart));
    EXPECT_EQ(apart.FileCount(), 0u);
    owner.Flush();
    EXPECT_EQ(DiskText(f.app.Path()), apartText);
}

// A change made while a full save reads the list waits for it, yet is durable at once: in the
// journal of the set on disk, and then in the journal of the new set.
TEST(ListOwner, AChangeDuringABackgroundSaveReachesTheListAndTheDisk) {
    OwnerFixture f;
    ListOwner& owner = *f.owner;
    int changed = 0;
    owner.OnListChanged([&] { ++changed; });
    SearchList built = MakeList("-new");
    ASSERT_TRUE(owner.InstallBuilt(built));
    ASSERT_TRUE(owner.Saving());  // until the main thread hears that it ended
    const ListOwner::ChangeResult result = owner.RemoveRows({{"C:\\b\\b0-new", 1, 4}});
    EXPECT_EQ(result.status, ListOwner::ChangeStatus::Deferred);
    EXPECT_EQ(owner.List().FileCount(), MakeList().FileCount());
    // Durable before the save ends: the journal of the set loaded holds it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ReadJournal(f.app.Path()).RecordCount() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    JournalContents journal = ReadJournal(f.app.Path());
    EXPECT_EQ(journal.generation, f.saved);
    ASSERT_EQ(journal.RecordCount(), 1u);
    EXPECT_EQ(journal.batches[0].records[0].path, "C:\\b\\b0-new");

    ASSERT_TRUE(f.main.PumpUntil([&] { return !owner.Saving(); }));
    EXPECT_EQ(changed, 1);
    SearchList expected = MakeList("-new");
    ApplyJournalRecords(expected, {{JournalRecordType::RemoveFile, "C:\\b\\b0-new", {}}});
    EXPECT_EQ(ListText(owner.List()), ListText(expected));
    ASSERT_TRUE(f.Durable());
    journal = ReadJournal(f.app.Path());
    EXPECT_EQ(journal.generation, owner.Generation());
    EXPECT_EQ(journal.RecordCount(), 1u);
    EXPECT_EQ(DiskText(f.app.Path()), ListText(expected));
}

// The journal is folded into a full save when it passes its bound, and at the close.
TEST(ListOwner, TheJournalIsFoldedPastItsBoundAndAtTheClose) {
    OwnerFixture f;
    ListOwner& owner = *f.owner;
    owner.SetFoldRecordsForTesting(3);
    owner.RemoveMissing("C:\\a\\a0", 1);
    owner.RemoveMissing("C:\\a\\a1", 1);
    EXPECT_FALSE(owner.Saving());
    owner.RemoveMissing("C:\\b", 0);
    EXPECT_TRUE(owner.Saving());
    ASSERT_TRUE(f.Durable());
    EXPECT_GT(owner.Generation(), f.saved);
    EXPECT_EQ(ReadJournal(f.app.Path()).RecordCount(), 0u);
    EXPECT_EQ(DiskText(f.app.Path()), ListText(owner.List()));

    const uint64_t folded = owner.Generation();
    owner.RemoveMissing("D:\\x", 0);
    ASSERT_TRUE(f.Durable());
    EXPECT_EQ(ReadJournal(f.app.Path()).RecordCount(), 1u);
    owner.Close();
    EXPECT_GT(owner.Generation(), folded);
    EXPECT_EQ(ReadJournal(f.app.Path()).RecordCount(), 0u);
    EXPECT_EQ(DiskText(f.app.Path()), ListText(owner.List()));
    EXPECT_FALSE(owner.Changed());
}

// Another program saved a newer set: the owner never saves over it, and says so.
TEST(ListOwner, ANewerSetOnDiskIsNeverSavedOver) {
    OwnerFixture f;
    ListOwner& owner = *f.owner;
    std::vector<SaveOutcome> outcomes;
    owner.OnSaveFinished([&](SaveOutcome outcome) { outcomes.push_back(outcome); });
    const SearchList other = MakeList("-other");
    SaveFixture(f.app.Path(), other);
    owner.RemoveMissing("C:\\a\\a0", 1);
    owner.Close();
    EXPECT_EQ(outcomes, std::vector<SaveOutcome>{SaveOutcome::NewerOnDisk});
    EXPECT_TRUE(owner.NewerOnDisk());
    EXPECT_TRUE(owner.Changed());
    EXPECT_EQ(DiskText(f.app.Path()), ListText(other));
    SearchList built = MakeList("-new");
    ASSERT_TRUE(owner.InstallBuilt(built));
    owner.Flush();
    EXPECT_EQ(DiskText(f.app.Path()), ListText(other));
    // A load takes the newer set.
    ASSERT_TRUE(owner.Load());
    EXPECT_FALSE(owner.NewerOnDisk());
    EXPECT_EQ(ListText(owner.List()), ListText(other));
}

// The owner's clean-up removes what the clean-up removes; entries no path names (a damaged
// list's) go too, and then the list is saved in full.
TEST(ListOwner, CleanUpEqualsTheCleanUpOfTheList) {
    struct Case {
        const char* name;
        std::set<std::string> folders, files;
        bool keepMissingDrives;
        size_t stopAfter;
    };
    const Case cases[] = {
        {"files gone",
         {"C:", "C:\\a", "C:\\a\\sub", "C:\\b", "D:", "D:\\x"},
         {"C:\\a\\a0", "C:\\b\\b1", "D:\\x\\x0"},
         false,
         SIZE_MAX},
        {"a folder gone",
         {"C:", "C:\\a", "C:\\b", "D:", "D:\\x"},
         {"C:\\a\\a0", "C:\\a\\a1", "C:\\a\\sub\\s0", "C:\\b\\b0", "C:\\b\\b1", "C:\\r0",
          "D:\\x\\x0"},
         false,
         SIZE_MAX},
        {"a drive gone, kept",
         {"C:", "C:\\a", "C:\\a\\sub", "C:\\b"},
         {"C:\\a\\a0"},
         true,
         SIZE_MAX},
        {"nothing there", {}, {}, false, SIZE_MAX},
        {"stopped half-way", {"C:", "D:"}, {}, false, 9},
    };
    for (const Case& c : cases) {
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (damaged ? ", damaged list" : ""));
            OwnerFixture f;
            size_t probes = 0;
            auto makeProbes = [&] {
                probes = 0;
                return CleanProbes{
                    [&](std::string_view folder) {
                        return c.folders.count(std::string(folder)) > 0;
                    },
                    [&](std::string_view file) { return c.files.count(std::string(file)) > 0; },
                    [&](std::string_view path) { return path.substr(0, 1) == "D"; },
                    [&](size_t, size_t) { return ++probes <= c.stopAfter; }};
            };
            SearchList expected = MakeList();
            if (damaged) {
                expected.AppendFileLines("=orphan", "");  // belongs to no folder
                expected.AppendFileLines("1=a2", "");
                RebuildDriveCounts(expected);
            }
            SaveFixture(f.app.Path(), expected);
            ASSERT_TRUE(f.owner->Load());
            CleanSearchList(expected, makeProbes(), c.keepMissingDrives);
            bool cancelled = false;
            const ListOwner::ChangeResult result =
                f.owner->Clean(makeProbes(), c.keepMissingDrives, &cancelled);
            EXPECT_EQ(result.status, ListOwner::ChangeStatus::Applied);
            EXPECT_EQ(cancelled, c.stopAfter != SIZE_MAX);
            f.owner->Flush();
            if (!damaged) {
                EXPECT_EQ(ListText(f.owner->List()), ListText(expected));
                EXPECT_EQ(DiskText(f.app.Path()), ListText(expected));
                continue;
            }
            // The drive runs of a list with entries of no folder do not add up before or after.
            expected.FolderDriveCounts = f.owner->List().FolderDriveCounts;
            expected.FileDriveCounts = f.owner->List().FileDriveCounts;
            EXPECT_EQ(ListText(f.owner->List()), ListText(expected));
            EXPECT_EQ(DiskText(f.app.Path()), ListText(expected));
        }
    }
}

}  // namespace
}  // namespace kestrel
