/*
 * Checks a folder listing done in two steps, names first and details later, against the listing
 * done in one. ListFolderNames fills the records and a DetailWork whose entries, records and, once
 * OrderDetailWork has run, rows share one index. The entries are then examined, either on the
 * calling thread or by TDetailSetThread, and ApplyDetails writes each result into the record at
 * the same index. The work holds raw pointers to the records, so the record list has to stay alive
 * until the last result is applied. The fixture builds the folder in a temporary directory that
 * stands for drive C.
 */
#include "view/folder_details.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "platform/codepage.h"
#include "test_support.h"
#include "view/folder_entries.h"

namespace kestrel {
namespace {

// What a listed row shows, as one comparable value.
struct Row {
    std::string path;
    int32_t kind;
    uint8_t attr;
    uint64_t sizeKB;
    std::string date;
    int32_t image;
    bool notFound;
    // Two rows are equal when all fields match, so a field added here joins the comparison by
    // itself; the printer below needs its own line for it.
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.path << " kind " << row.kind << " attr " << int(row.attr) << " size "
               << row.sizeKB << " date " << row.date << " image " << row.image
               << (row.notFound ? " missing" : "");
}

// Keyed by name, so two listings compare equal whatever order their records are in; a name within
// one folder is unique.
std::map<std::string, Row> Rows(const ResultRecords& records) {
    std::map<std::string, Row> rows;
    for (const auto& r : records)
        rows[r->Name()] =
            Row{r->FullPath(), r->Kind, r->Attr, r->SizeKB, r->Date(), r->ImageIndex, r->NotFound};
    return rows;
}

// The second step done on the calling thread, wave by wave as the thread would.
void ExamineAllNow(DetailWork& work) {
    std::atomic<bool> stop{false};
    std::vector<EntryDetails> details(work.entries.size());
    ExamineDetails(*work.folder, work.entries, 0, work.entries.size(), details.data(), stop);
    // Entries, records and details run in parallel: result i belongs to record i, so none of them
    // may be reordered between the two calls.
    for (size_t i = 0; i < details.size(); ++i) ApplyDetails(*work.records[i], details[i]);
}

class FolderDetailsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainThreadDispatcher::Instance().BindToCurrentThread();
        // Drains whatever an earlier test left in the queue, so no old callback runs in the middle
        // of this one.
        MainThreadDispatcher::Instance().ProcessPending();
        drives_ = DriveTable({{'C', dir_.Path()}});
        // Every kind of entry a folder holds, each attribute, sizes either side of a kilobyte,
        // and times a minute apart and the same minute.
        testing::WriteFile(F("plain.txt"), std::string(2048, 'x'));
        testing::WriteFile(F("tiny"), "x");
        testing::WriteFile(F("empty"), "");
        testing::WriteFile(F(".hidden"), "hid");
        testing::WriteFile(F("readonly.txt"), "r");
        chmod(F("readonly.txt").c_str(), 0444);
        testing::WriteFile(F(".hidden-readonly"), "");
        chmod(F(".hidden-readonly").c_str(), 0400);
        testing::MakeDir(F("sub"));
        testing::MakeDir(F(".hidden-sub"));
        // Link targets are relative to the folder holding the link, so this one leads to
        // folder/plain.txt.
        ASSERT_EQ(symlink("plain.txt", F("link-to-file").c_str()), 0);
        ASSERT_EQ(symlink("sub", F("link-to-folder").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", F("dangling").c_str()), 0);
        ASSERT_EQ(mkfifo(F("pipe").c_str(), 0644), 0);
        testing::SetTimes(F("plain.txt"), 1767225600);
        testing::SetTimes(F("tiny"), 1767225630);  // the same minute
        testing::SetTimes(F("empty"), 1767225660);
    }

    std::string F(const std::string& name) const { return dir_ / ("folder/" + name); }

    testing::TempDir dir_;
    DriveTable drives_;
};

// ---- the two steps give what one step gives

TEST_F(FolderDetailsTest, TwoStepsListTheSameRowsAsOne) {
    // Values stand in the order system, hidden, read-only, so {false, true, false} lists hidden
    // entries but leaves out the read-only ones.
    const AttrBoxes boxes[] = {
        {},                     // at start: "R" ticked
        {false, false, false},  // nothing special
        {true, true, true},     // everything
        {false, true, true},    // hidden too
        {true, false, true},    // system (the pipe) too
        {false, true, false},   // hidden, but no read-only: every entry is examined at once
    };
    for (const AttrBoxes& box : boxes) {
        SCOPED_TRACE(::testing::Message()
                     << "S " << box.system << " H " << box.hidden << " R " << box.readOnly);
        ResultRecords one, two;
        ASSERT_EQ(ListFolderEntries(drives_, "C:\\folder", box, {7, 9}, one),
                  FolderListing::Listed);
        DetailWork work;
        ASSERT_EQ(ListFolderNames(drives_, "C:\\folder", box, {7, 9}, two, work),
                  FolderListing::Listed);
        // Without the read-only box nothing waits for a second step.
        if (!box.readOnly) {
            EXPECT_TRUE(work.Empty());
        }
        // Checked in both directions: a pending record has to be in the work, or its details would
        // never come, and a record that is not pending must not be there.
        for (const auto& record : two)
            EXPECT_EQ(record->DetailsPending, std::find(work.records.begin(), work.records.end(),
                                                        record.get()) != work.records.end())
                << record->Name();
        ExamineAllNow(work);
        EXPECT_EQ(Rows(two), Rows(one));
        for (const auto& record : two) EXPECT_FALSE(record->DetailsPending) << record->Name();
    }
}

TEST_F(FolderDetailsTest, FirstStepKnowsKindAndNameButNoDetails) {
    ResultRecords records;
    DetailWork work;
    ASSERT_EQ(ListFolderNames(drives_, "C:\\folder", AttrBoxes{}, {7, 9}, records, work),
              FolderListing::Listed);
    const std::map<std::string, Row> rows = Rows(records);
    // Links are examined at once: their targets decide folder or file.
    for (const char* name : {"link-to-file", "link-to-folder", "dangling"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rows.count(name));
        // A shown date has 16 characters, like "2024/01/02 03:04"; even the dangling link gets
        // one.
        EXPECT_EQ(rows.at(name).date.size(), 16u);
    }
    EXPECT_EQ(rows.at("link-to-folder").kind, int32_t{kKindFolder});
    // The link shows the size of its target: plain.txt holds 2048 bytes, which is 2 KB.
    EXPECT_EQ(rows.at("link-to-file").sizeKB, 2u);
    // The rest waits: kind and icon right, no size, no date.
    for (const char* name : {"plain.txt", "tiny", "empty", "readonly.txt", "sub"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rows.count(name));
        EXPECT_TRUE(rows.at(name).date.empty());
        EXPECT_EQ(rows.at(name).sizeKB, 0u);
    }
    EXPECT_EQ(rows.at("sub").kind, int32_t{kKindFolder});
    EXPECT_EQ(rows.at("sub").image, 7);
    EXPECT_EQ(rows.at("plain.txt").image, 9);
    // plain.txt, tiny, empty, readonly.txt and sub wait. The three links are already examined, and
    // the dot names and the pipe do not pass the default boxes.
    EXPECT_EQ(work.entries.size(), 5u);
    EXPECT_TRUE(work.folder != nullptr);
}

TEST_F(FolderDetailsTest, OrderFollowsTheRows) {
    ResultRecords records;
    DetailWork work;
    ASSERT_EQ(ListFolderNames(drives_, "C:\\folder", AttrBoxes{}, {}, records, work),
              FolderListing::Listed);
    // Reversing moves the owning pointers, not the records, so the raw pointers in the work stay
    // valid while the row numbers change.
    std::reverse(records.begin(), records.end());
    OrderDetailWork(records, work);
    ASSERT_EQ(work.records.size(), work.entries.size());
    ASSERT_EQ(work.rows.size(), work.entries.size());
    for (size_t i = 0; i < work.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[static_cast<size_t>(work.rows[i])].get(), work.records[i]);
        EXPECT_EQ(ToListName(work.entries[i].name), work.records[i]->Name());
        if (i > 0) {
            // Strictly rising, so the work goes from the top row down and no row comes twice.
            EXPECT_LT(work.rows[i - 1], work.rows[i]);
        }
    }
}

// ---- the thread

TEST_F(FolderDetailsTest, ThreadHandsEveryEntryInWavesAndAVanishedOneIsMissing) {
    // Each name carries its file's size: f1234 holds 1234 bytes and f0 none, so the loop at the
    // end can work out the expected size from the name alone.
    for (int i = 0; i < 3000; ++i)
        testing::WriteFile(dir_ / ("many/f" + std::to_string(i)), std::string(i % 3000, 'x'));
    ResultRecords records;
    DetailWork work;
    ASSERT_EQ(ListFolderNames(drives_, "C:\\many", AttrBoxes{}, {}, records, work),
              FolderListing::Listed);
    OrderDetailWork(records, work);
    ASSERT_EQ(work.entries.size(), 3000u);
    // Between the steps one file goes away.
    const std::string gone = work.entries[1234].name;
    ASSERT_EQ(unlink((dir_ / ("many/" + gone)).c_str()), 0);
    std::vector<LISTDATA*> pending = work.records;
    std::vector<size_t> waves;
    size_t handed = 0;
    TDetailSetThread thread(std::move(work.folder), std::move(work.entries),
                            [&](size_t first, std::vector<EntryDetails>& details) {
                                // Waves have to join without a gap or overlap: each starts at the
                                // count handed so far.
                                EXPECT_EQ(first, handed);
                                waves.push_back(details.size());
                                for (size_t i = 0; i < details.size(); ++i)
                                    ApplyDetails(*pending[first + i], details[i]);
                                handed += details.size();
                            });
    thread.Start();
    // By the time this returns, the waves must have been delivered as well as examined, since the
    // counts are read right after it.
    thread.WaitFor();
    EXPECT_EQ(handed, 3000u);
    EXPECT_GT(waves.size(), 1u);  // the top rows first, on their own
    for (const auto& record : records) {
        SCOPED_TRACE(record->Name());
        EXPECT_FALSE(record->DetailsPending);
        // The deleted file is still a row; it is marked as missing and no longer pending, and its
        // date and size are not checked.
        if (record->Name() == gone) {
            EXPECT_TRUE(record->NotFound);
            continue;
        }
        EXPECT_FALSE(record->NotFound);
        EXPECT_EQ(record->Date().size(), 16u);
        const uint64_t bytes = std::stoull(record->Name().substr(1)) % 3000;
        EXPECT_EQ(record->SizeKB, SizeInKB(bytes));
        EXPECT_EQ(record->Attr, uint8_t{kAttrArchive});
    }
}

TEST_F(FolderDetailsTest, AStopDropsTheWaveInHandAndEndsTheThread) {
    for (int i = 0; i < 20000; ++i) testing::WriteFile(dir_ / ("many/f" + std::to_string(i)), "");
    ResultRecords records;
    DetailWork work;
    ASSERT_EQ(ListFolderNames(drives_, "C:\\many", AttrBoxes{}, {}, records, work),
              FolderListing::Listed);
    OrderDetailWork(records, work);
    std::vector<LISTDATA*> pending = work.records;
    size_t handed = 0;
    int steps = 0;
    auto thread =
        std::make_unique<TDetailSetThread>(std::move(work.folder), std::move(work.entries),
                                           [&](size_t first, std::vector<EntryDetails>& details) {
                                               ++steps;
                                               for (size_t i = 0; i < details.size(); ++i)
                                                   ApplyDetails(*pending[first + i], details[i]);
                                               handed += details.size();
                                           });
    thread->Start();
    // The first wave lands; then a stop while the thread works on the next.
    while (steps == 0) {
        // The callback runs on this thread, from ProcessPending, so plain counters are enough, and
        // the short wait keeps the loop from spinning.
        MainThreadDispatcher::Instance().WaitForWork(std::chrono::milliseconds(5));
        MainThreadDispatcher::Instance().ProcessPending();
    }
    // Terminate asks for the stop and WaitFor returns once the thread has ended; the counts below
    // are steady only after that.
    thread->Terminate();
    thread->WaitFor();
    EXPECT_TRUE(thread->Finished());
    EXPECT_LT(handed, 20000u);
    // What was not handed keeps waiting for its details, untouched.
    size_t waiting = 0;
    for (const auto& record : records) waiting += record->DetailsPending;
    // Each record is either handed or still pending, so a dropped wave leaves its records waiting:
    // with 500 handed, 19500 wait.
    EXPECT_EQ(waiting, 20000u - handed);
    // A destroyed thread that was never waited for stops and waits itself.
    DetailWork again;
    ASSERT_EQ(ListFolderNames(drives_, "C:\\many", AttrBoxes{}, {}, records, again),
              FolderListing::Listed);
    auto unwaited =
        std::make_unique<TDetailSetThread>(std::move(again.folder), std::move(again.entries),
                                           [](size_t, std::vector<EntryDetails>&) {});
    unwaited->Start();
    // Destroyed right after the start, with waves possibly still to come. The callback does
    // nothing, so no late wave can touch a record.
    unwaited.reset();
}

}  // namespace
}  // namespace kestrel
