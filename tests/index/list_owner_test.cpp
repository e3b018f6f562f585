#include "index/list_owner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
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
    std::string text = Join(list.FolderPathsText()) + "|" + Join(list.FolderInfosText()) + "|" +
                       Join(list.FileNamesText()) + "|" + Join(list.FileInfosText()) + "|";
    for (const std::string& line : list.FolderDriveCounts) text += line + ",";
    text += "|";
    for (const std::string& line : list.FileDriveCounts) text += line + ",";
    return text;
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
}  // namespace
}  // namespace kestrel
