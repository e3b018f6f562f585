/*
 * Checks the change journal of a search list at three levels: records applied to a list in memory,
 * the bytes of the encoded journal, and the journal file beside a saved list. The tests start from
 * one small fixture list or from three fixed batches of removals, and compare the outcome with a
 * reference reached by a simpler road, such as applying records one at a time. Generations tie a
 * journal to the saved set it belongs to, and sequence numbers tie each batch to the one before. A
 * reader takes whole batches up to the first damage.
 */
#include "index/list_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "index/content_hash.h"
#include "index/list_files.h"
#include "index/list_maintenance.h"
#include "platform/find_entry.h"
#include "test_support.h"

namespace kestrel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Shared by the fixture's folders and files, so a difference between two list texts comes from
// entries removed, not from their info.
const EntryInfo kInfo{PackTimeText("2026/01/02 03:04"), PackTimeText("2026/01/02 03:04"),
                      kAttrArchive, 1};

// Removals are found by path alone, so the info stays value-initialised. The round-trip test
// compares whole records, so the parser must give a removal back with this same empty info.
JournalRecord Remove(JournalRecordType type, std::string path) {
    return {type, std::move(path), {}};
}
JournalRecord RemoveFile(std::string path) {
    return Remove(JournalRecordType::RemoveFile, std::move(path));
}
// Takes the folder's entry, the entries of the folders beneath it and the files in all of them.
JournalRecord RemoveFolder(std::string path) {
    return Remove(JournalRecordType::RemoveFolder, std::move(path));
}
// Empties this one folder entry and leaves its files in the list, where they no longer have a
// folder path.
JournalRecord RemoveFolderEntry(std::string path) {
    return Remove(JournalRecordType::RemoveFolderEntry, std::move(path));
}

// Folders: 0 "C:", 1 "C:\a", 2 "C:\a\sub", 3 "C:\b", 4 "D:", 5 "D:\x", 6 "C:\a b", 7 "C:\A".
// Files: a0 a1 a2 in C:\a, s0 s1 in C:\a\sub, b0 b1 in C:\b, x0 x1 in D:\x, c0 in C:\a b,
// A0 a1 in C:\A, r0 in C:; drive runs C=9, D=2, C=4 (a drive seen twice).
SearchList MakeList() {
    // Folder numbers follow the order of the appends, and the file table below refers to folders
    // by these numbers. Moving an append changes which folder each file belongs to.
    SearchList list;
    list.AppendDriveRoot("C:");
    for (const char* path : {"C:\\a", "C:\\a\\sub", "C:\\b"}) list.AppendFolder(path, kInfo);
    list.AppendDriveRoot("D:");
    list.AppendFolder("D:\\x", kInfo);
    for (const char* path : {"C:\\a b", "C:\\A"}) list.AppendFolder(path, kInfo);
    // A folder's files need not be neighbours: those of C:\b lie at places 5, 6 and 8, and those
    // of C:\a b at 11 and 14. A removal that stopped at the end of the first block would leave b2
    // behind.
    const std::vector<std::pair<uint32_t, std::string>> files = {
        {1, "a0"}, {1, "a1"}, {1, "a2"}, {2, "s0"}, {2, "s1"}, {3, "b0"}, {3, "b1"}, {0, "r0"},
        {3, "b2"}, {5, "x0"}, {5, "x1"}, {6, "c0"}, {7, "A0"}, {7, "a1"}, {6, "c1"}};
    for (const auto& [folder, name] : files) list.AppendFile(folder, name, kInfo);
    // Counted once all files are in, because the runs follow list order: places 0-8 are on C:,
    // 9-10 on D: and 11-14 on C: again.
    RebuildDriveCounts(list);
    return list;
}

// LoadEntries takes each table as one text, while the list hands its tables out in pieces.
std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

std::string ListText(const SearchList& list) {
    return testing::WholeListText(list);
}

// Paths come in list order, so comparing two results checks the order as well. A file whose folder
// entry was emptied shows up without its folder part, as \b0 for C:\b\b0.
std::vector<std::string> FilePaths(const SearchList& list) {
    std::vector<std::string> paths;
    for (size_t k = 0; k < list.FileCount(); ++k) paths.push_back(FileEntryPath(list, k));
    return paths;
}

// A removed folder appears here as an empty string at its old number, so the length of the result
// does not change with removals.
std::vector<std::string> FolderPaths(const SearchList& list) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < list.FolderCount(); ++i)
        paths.push_back(std::string(list.FolderPath(i)));
    return paths;
}

// The file table as a rebuild from the lists would make it.
std::vector<std::string> RebuiltFileRuns(const SearchList& list) {
    // The copy is filled from the texts alone and then counted afresh, so a wrong run table in the
    // list under test cannot leak into the reference.
    SearchList copy;
    copy.LoadEntries(Join(list.FolderPathsText()), Join(list.FolderInfosText()),
                     Join(list.FileNamesText()), Join(list.FileInfosText()));
    RebuildDriveCounts(copy);
    return copy.FileDriveCounts;
}

// Tells the tests when a rebuilt run table is no fair reference: the files such a record leaves
// behind have no folder path from which a rebuild could read a drive.
bool EmptiesAnEntry(const JournalRecord& record) {
    return record.type == JournalRecordType::RemoveFolderEntry;
}

// Each batch changes the fixture in its own way, so the list texts after 0, 1, 2 and 3 batches all
// differ and show how many were applied.
const std::vector<JournalRecord> kBatch1 = {RemoveFile("C:\\a\\a1"), RemoveFolder("C:\\b")};
// One record with a four-byte path. The damage cases below count on both: a record count of 2 or a
// path length of 5 is one too many for this body.
const std::vector<JournalRecord> kBatch2 = {RemoveFolderEntry("D:\\x")};
const std::vector<JournalRecord> kBatch3 = {RemoveFile("C:\\r0"), RemoveFile("C:\\A\\A0")};

// The header and all batches carry the same generation, and the sequence runs 1, 2, 3. The parser
// requires both, as the forged cases below show.
std::string ThreeBatches(uint64_t generation = 7) {
    return EncodeJournalHeader(generation) + EncodeJournalBatch(generation, 1, kBatch1) +
           EncodeJournalBatch(generation, 2, kBatch2) + EncodeJournalBatch(generation, 3, kBatch3);
}

// The list after the first `batches` of ThreeBatches, applied one record at a time.
std::string ListAfter(size_t batches) {
    // `batches` may be at most 3, the size of the array below. With 0 the untouched fixture comes
    // back, which is what a sound header without whole batches must lead to.
    SearchList list = MakeList();
    const std::vector<JournalRecord>* all[] = {&kBatch1, &kBatch2, &kBatch3};
    for (size_t b = 0; b < batches; ++b)
        for (const JournalRecord& record : *all[b]) ApplyJournalRecords(list, {record});
    return ListText(list);
}

// ---- applying records

TEST(ListJournalApply, RemovesByPathKeepingTheDriveRunsExact) {
    struct Case {
        const char* name;
        std::vector<JournalRecord> records;
        // Full paths as the fixture spells them. The test derives the expected list from these
        // two, and their summed sizes are the expected removal count.
        std::vector<std::string> goneFiles;
        std::vector<std::string> goneFolders;
    };
    const Case cases[] = {
        {"one file", {RemoveFile("C:\\a\\a1")}, {"C:\\a\\a1"}, {}},
        {"a file of the root", {RemoveFile("C:\\r0")}, {"C:\\r0"}, {}},
        {"case counts: C:\\A is not C:\\a", {RemoveFile("C:\\A\\a1")}, {"C:\\A\\a1"}, {}},
        {"a folder takes its subtree, not its namesakes by prefix",
         {RemoveFolder("C:\\a")},
         {"C:\\a\\a0", "C:\\a\\a1", "C:\\a\\a2", "C:\\a\\sub\\s0", "C:\\a\\sub\\s1"},
         {"C:\\a", "C:\\a\\sub"}},
        {"a folder entry alone keeps its files", {RemoveFolderEntry("C:\\b")}, {}, {"C:\\b"}},
        {"a drive root given as C:\\ takes the drive's entries",
         {RemoveFolder("D:\\")},
         {"D:\\x\\x0", "D:\\x\\x1"},
         {"D:", "D:\\x"}},
        {"paths that name nothing",
         {RemoveFile("C:\\a\\zz"), RemoveFile("a1"), RemoveFile("\\a1"), RemoveFolder("C:\\zz"),
          RemoveFolder(""), RemoveFile("C:\\a\\sub")},
         {},
         {}},
        {"a file after its folder went",
         {RemoveFolder("C:\\a"), RemoveFile("C:\\a\\a0"), RemoveFile("C:\\b\\b1")},
         {"C:\\a\\a0", "C:\\a\\a1", "C:\\a\\a2", "C:\\a\\sub\\s0", "C:\\a\\sub\\s1", "C:\\b\\b1"},
         {"C:\\a", "C:\\a\\sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchList list = MakeList();
        std::vector<std::string> files = FilePaths(list);
        std::vector<std::string> folders = FolderPaths(list);
        // All records of a case go in with one call. In the last case C:\a\a0 is already gone when
        // its own record comes, so it must be counted once: six files and two folders make 8.
        const JournalApplied applied = ApplyJournalRecords(list, c.records);
        // Each path named here must be in the fixture, since erasing the end iterator is
        // undefined.
        for (const std::string& gone : c.goneFiles)
            files.erase(std::find(files.begin(), files.end(), gone));
        // Folders are blanked, not erased: files refer to folders by number, so dropping an entry
        // would move the files of every later folder to the wrong one.
        for (const std::string& gone : c.goneFolders)
            *std::find(folders.begin(), folders.end(), gone) = "";
        // The files left in an emptied folder entry have no folder part any more.
        for (std::string& file : files) {
            // For C:\b\b0 the last backslash is at 4 and the part before it is C:\b. If that
            // folder was emptied, \b0 is left. Files of a folder removed with its subtree were
            // erased above and do not come here.
            const size_t slash = file.rfind('\\');
            if (std::count(c.goneFolders.begin(), c.goneFolders.end(), file.substr(0, slash)))
                file.erase(0, slash);
        }
        EXPECT_EQ(FilePaths(list), files);
        EXPECT_EQ(FolderPaths(list), folders);
        EXPECT_EQ(applied.removed, c.goneFiles.size() + c.goneFolders.size());
        // Records that name nothing count as handled too: the case with six such paths expects 6
        // records and 0 removals.
        EXPECT_EQ(applied.records, c.records.size());
        EXPECT_FALSE(applied.stopped);
        // Files of an emptied folder entry stay in their run; a rebuild could not place them.
        if (std::none_of(c.records.begin(), c.records.end(), EmptiesAnEntry))
            EXPECT_EQ(list.FileDriveCounts, RebuiltFileRuns(list));
        else
            EXPECT_EQ(list.FileDriveCounts, MakeList().FileDriveCounts);
    }
}

// The records of one call act in their order even if they are handled together. Emptying C:\b
// first leaves all 15 files, since nothing is called C:\b\b0 any more; naming the file first
// leaves 14.
TEST(ListJournalApply, AFileOfAnEmptiedFolderEntryNoLongerHasItsPath) {
    // One at a time: once C:\b's entry is emptied its files are no longer C:\b\...
    SearchList list = MakeList();
    ApplyJournalRecords(list, {RemoveFolderEntry("C:\\b"), RemoveFile("C:\\b\\b0")});
    EXPECT_EQ(list.FileCount(), MakeList().FileCount());
    // The other way round the file goes first.
    SearchList other = MakeList();
    ApplyJournalRecords(other, {RemoveFile("C:\\b\\b0"), RemoveFolderEntry("C:\\b")});
    EXPECT_EQ(other.FileCount(), MakeList().FileCount() - 1);
}

TEST(ListJournalApply, RecordsNotAppliedYetStopTheRest) {
    SearchList list = MakeList();
    // An addition is a valid record that the journal can hold, but applying stops in front of it.
    JournalRecord add{JournalRecordType::AddFile, "C:\\a\\new", kInfo};
    const JournalApplied applied =
        ApplyJournalRecords(list, {RemoveFile("C:\\a\\a0"), add, RemoveFile("C:\\a\\a1")});
    EXPECT_TRUE(applied.stopped);
    // Only the records before the stop are counted. C:\a\a1 stays although its removal could have
    // been done, since records after a skipped one must not take effect out of order.
    EXPECT_EQ(applied.records, 1u);
    EXPECT_EQ(list.FileCount(), MakeList().FileCount() - 1);
}

// A run of records applied at once against the same records one by one: random removals of
// every kind over a list with a drive seen twice.
TEST(ListJournalApply, ARunEqualsItsRecordsOneByOne) {
    // A fixed seed lets a failing round come up again. The distributions may give other numbers
    // with another standard library, so a round number holds for one library only.
    std::mt19937 random(20261218);
    const SearchList base = MakeList();
    const std::vector<std::string> files = FilePaths(base);
    const std::vector<std::string> folders = FolderPaths(base);
    for (int round = 0; round < 300; ++round) {
        std::vector<JournalRecord> records;
        // Records are drawn from the untouched fixture with repetition, so a run may name one
        // entry twice, or name a file whose folder an earlier record of the run has already taken.
        const int count = std::uniform_int_distribution<int>(1, 8)(random);
        for (int i = 0; i < count; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 2)(random);
            if (kind == 0) {
                records.push_back(RemoveFile(
                    files[std::uniform_int_distribution<size_t>(0, files.size() - 1)(random)]));
            } else {
                // The drive roots are among the folders, so a draw can also remove or empty "C:",
                // whose entries lie in two separate runs.
                const std::string& folder =
                    folders[std::uniform_int_distribution<size_t>(0, folders.size() - 1)(random)];
                records.push_back(kind == 1 ? RemoveFolder(folder) : RemoveFolderEntry(folder));
            }
        }
        SearchList atOnce = MakeList();
        SearchList oneByOne = MakeList();
        // The order of the records matters here, as an emptied folder entry hides its files from
        // the records after it. Handling the run at once must keep that effect.
        const JournalApplied applied = ApplyJournalRecords(atOnce, records);
        size_t removed = 0;
        for (const JournalRecord& record : records)
            removed += ApplyJournalRecords(oneByOne, {record}).removed;
        // A failed assertion ends the test at the first bad round, so one fault is not reported up
        // to 300 times.
        ASSERT_EQ(ListText(atOnce), ListText(oneByOne)) << "round " << round;
        ASSERT_EQ(applied.removed, removed) << "round " << round;
        if (std::none_of(records.begin(), records.end(), EmptiesAnEntry)) {
            ASSERT_EQ(atOnce.FileDriveCounts, RebuiltFileRuns(atOnce)) << "round " << round;
        }
    }
}

// Records made from the paths of selected rows remove what RemoveEntries removes.
TEST(ListJournalApply, PathRecordsEqualTheRemovalOfRows) {
    std::mt19937 random(7);
    const SearchList base = MakeList();
    for (int round = 0; round < 200; ++round) {
        // A row holds the path, the kind (1 for a file, 0 for a folder) and the entry number.
        // Roughly a quarter of the files and a sixth of the folders are picked, so a folder and
        // files inside it may be chosen together.
        std::vector<RowEntry> rows;
        for (size_t k = 0; k < base.FileCount(); ++k)
            if (random() % 4 == 0)
                rows.push_back({FileEntryPath(base, k), 1, static_cast<int32_t>(k)});
        for (size_t i = 0; i < base.FolderCount(); ++i)
            if (random() % 6 == 0)
                rows.push_back({std::string(base.FolderPath(i)), 0, static_cast<int32_t>(i)});
        SearchList byRows = MakeList();
        // The rows are resolved to entries before any is removed and then go together, while the
        // path records below take effect in order. Files come before folders in `rows`, and a file
        // named on its own is not missed when its folder goes later.
        RemoveEntries(byRows, ResolveRowEntries(byRows, rows));
        SearchList byPaths = MakeList();
        std::vector<JournalRecord> records;
        for (const RowEntry& row : rows)
            records.push_back(row.kind == 0 ? RemoveFolder(row.path) : RemoveFile(row.path));
        ApplyJournalRecords(byPaths, records);
        ASSERT_EQ(ListText(byPaths), ListText(byRows)) << "round " << round;
    }
}

// ---- the file format

TEST(ListJournalFormat, RoundTripsEveryRecordType) {
    // The awkward values are deliberate: 5,000,000,000 does not fit in 32 bits, the Japanese path
    // takes several bytes per character, and the last path is empty. The path with a zero byte
    // needs its length of 11 spelled out, or the string would end after C:\odd.
    const std::vector<JournalRecord> records = {
        RemoveFile("C:\\a\\b.txt"),
        RemoveFolder("C:"),
        RemoveFolderEntry("D:\\日本語\\フォルダ"),
        {JournalRecordType::AddFolder, "C:\\new", kInfo},
        {JournalRecordType::AddFile, "C:\\new\\f", {1, 2, 0x10, 5'000'000'000}},
        {JournalRecordType::ChangeInfo,
         std::string("C:\\odd\0name", 11),
         {kUnpackableTime, 0, 0xFF, 0}},
        RemoveFile(""),
    };
    // The empty batch in the middle still uses up sequence number 2, so the batch after it must
    // carry 3.
    const std::string bytes = EncodeJournalHeader(42) + EncodeJournalBatch(42, 1, records) +
                              EncodeJournalBatch(42, 2, {}) + EncodeJournalBatch(42, 3, kBatch1);
    const JournalContents contents = ParseJournal(bytes);
    ASSERT_TRUE(contents.present);
    EXPECT_EQ(contents.generation, 42u);
    ASSERT_EQ(contents.batches.size(), 3u);
    EXPECT_EQ(contents.batches[0].records, records);
    EXPECT_TRUE(contents.batches[1].records.empty());
    EXPECT_EQ(contents.batches[2].records, kBatch1);
    EXPECT_EQ(contents.batches[2].sequence, 3u);
    EXPECT_EQ(contents.validBytes, bytes.size());
    EXPECT_FALSE(contents.damaged);
    // Seven records from the first batch, none from the second and two from the third make 9.
    EXPECT_EQ(contents.RecordCount(), records.size() + kBatch1.size());
}

// Byte offsets: the header, and the second batch of ThreeBatches.
constexpr size_t kHeader = 32;
// Generation 7 is the default of ThreeBatches, whose bytes these offsets are meant for.
size_t SecondBatch() {
    return kHeader + EncodeJournalBatch(7, 1, kBatch1).size();
}

// Reads a little-endian number by going from the highest byte down: the bytes 34 12 give 0x12,
// then 0x1234. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the
// higher bits.
uint64_t Field(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}
// The counterpart of Field, lowest byte first. Bits of `value` above `width` bytes are dropped.
void SetField(std::string& bytes, size_t at, int width, uint64_t value) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Seals the batch at `at` again, so that only the meaning of the changed field tells it apart.
void Reseal(std::string& bytes, size_t at) {
    // The seal follows the 32-byte head and the body, and covers both. The body length at `at` + 4
    // must still be true here, as it locates the seal; the case with a huge body length therefore
    // changes that field without sealing again.
    const size_t sealAt = at + 32 + Field(bytes, at + 4, 4);
    ContentHash hash;
    hash.Add(std::string_view(bytes).substr(at, sealAt - at));
    SetField(bytes, sealAt, 8, hash.Value());
}

// A journal whose damage begins in its second batch applies the first batch alone; one whose
// header is not sound applies nothing. Never a part of a batch, never anything after damage.
TEST(ListJournalFormat, DamagedJournalsApplyTheirWholeBatchesBeforeTheDamage) {
    const std::string whole = ThreeBatches();
    const size_t second = SecondBatch();
    // In the 32-byte head, the marker is at 0, the body length at 4, the generation at 8, the
    // sequence at 16, the record count at 24 and a reserved field at 28. In the body the record
    // type takes one byte, the path length the next four, and the path starts at 5.
    const size_t secondBody = second + 32;
    // The third batch starts right after the second one's seal, so `third` - 1 is the last byte of
    // that seal.
    const size_t third = second + EncodeJournalBatch(7, 2, kBatch2).size();
    struct Case {
        std::string name;
        std::function<void(std::string&)> damage;
        size_t batches;  // SIZE_MAX: no journal at all
    };
    // Turning over one bit changes the byte whatever it held, which writing a fixed value would
    // not ensure. The seal is left as it was and no longer fits.
    auto flip = [](size_t at) { return [at](std::string& b) { b[at] ^= 0x01; }; };
    // The inner lambda runs long after forge has returned, so it must hold its values by copy.
    auto forge = [second](size_t at, int width, uint64_t value) {
        return [=](std::string& b) {
            SetField(b, at, width, value);
            Reseal(b, second);
        };
    };
    // Bytes added after the third batch cost nothing, while bytes missing from it cost that batch.
    // Damage in the second batch also drops the third, though that one is intact.
    std::vector<Case> cases = {
        {"whole", [](std::string&) {}, 3},
        // ---- the header
        {"empty file", [](std::string& b) { b.clear(); }, SIZE_MAX},
        {"header cut short", [](std::string& b) { b.resize(20); }, SIZE_MAX},
        {"header alone", [](std::string& b) { b.resize(kHeader); }, 0},
        {"wrong magic", flip(0), SIZE_MAX},
        {"another format version", flip(8), SIZE_MAX},
        {"reserved header field", flip(12), SIZE_MAX},
        {"flipped generation", flip(16), SIZE_MAX},
        {"flipped header seal", flip(24), SIZE_MAX},
        {"not a journal", [](std::string& b) { b = std::string(400, 'x'); }, SIZE_MAX},
        // ---- a torn last batch: every cut point
        {"torn after the head", [third](std::string& b) { b.resize(third + 32); }, 2},
        {"torn one byte short", [](std::string& b) { b.pop_back(); }, 2},
        {"torn in the marker", [third](std::string& b) { b.resize(third + 2); }, 2},
        {"garbage appended", [](std::string& b) { b += "garbage tail of a dead writer"; }, 3},
        {"zeros appended", [](std::string& b) { b += std::string(4096, '\0'); }, 3},
        // ---- a flipped byte in each field of the second batch
        {"flipped marker", flip(second), 1},
        {"flipped body length", flip(second + 4), 1},
        {"flipped batch generation", flip(second + 8), 1},
        {"flipped sequence", flip(second + 16), 1},
        {"flipped record count", flip(second + 24), 1},
        {"flipped reserved field", flip(second + 28), 1},
        {"flipped record type", flip(secondBody), 1},
        {"flipped path length", flip(secondBody + 1), 1},
        {"flipped path byte", flip(secondBody + 6), 1},
        {"flipped seal", flip(third - 1), 1},
        // ---- sealed again: the fields' meaning is checked, not only the seal
        {"foreign generation", forge(second + 8, 8, 8), 1},
        {"sequence repeated", forge(second + 16, 8, 1), 1},
        {"sequence skipped", forge(second + 16, 8, 3), 1},
        {"more records than the body holds", forge(second + 24, 4, 2), 1},
        {"huge record count", forge(second + 24, 4, 0xFFFFFFFF), 1},
        {"fewer records than the body holds", forge(second + 24, 4, 0), 1},
        {"reserved field set", forge(second + 28, 4, 1), 1},
        {"unknown record type", forge(secondBody, 1, 0x7F), 1},
        {"record type zero", forge(secondBody, 1, 0), 1},
        {"huge path length", forge(secondBody + 1, 4, 0xFFFFFFF0), 1},
        {"path length past the body", forge(secondBody + 1, 4, 5), 1},
        {"huge body length", [second](std::string& b) { SetField(b, second + 4, 4, 0xFFFFFFFF); },
         1},
        {"a batch of another journal",
         [second, third](std::string& b) {
             // The batch put in is sealed correctly and carries the sequence number due at this
             // place, so its generation, 8 instead of 7, is the only thing to refuse it by.
             b = b.substr(0, second) + EncodeJournalBatch(8, 2, kBatch2) + b.substr(third);
         },
         1},
        {"batches swapped",
         [second, third](std::string& b) {
             // Each batch is still whole and sealed, but the first one met has sequence 2 where 1
             // is due, so nothing is applied.
             b = b.substr(0, kHeader) + b.substr(second, third - second) +
                 b.substr(kHeader, second - kHeader) + b.substr(third);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = whole;
        c.damage(bytes);
        const JournalContents contents = ParseJournal(bytes);
        // Without a sound header there is no generation to go by, so the journal counts as absent
        // rather than as present and empty.
        if (c.batches == SIZE_MAX) {
            EXPECT_FALSE(contents.present);
            EXPECT_TRUE(contents.batches.empty());
            continue;
        }
        ASSERT_TRUE(contents.present);
        ASSERT_EQ(contents.batches.size(), c.batches);
        // Damage means bytes left over after the last whole batch. A header alone has none, so it
        // is an undamaged journal with no batches.
        EXPECT_EQ(contents.damaged, contents.validBytes < bytes.size());
        SearchList list = MakeList();
        ApplyJournal(list, contents);
        EXPECT_EQ(ListText(list), ListAfter(c.batches));
    }
}

// ---- the file on disk

TEST(ListJournalFile, WriterAppendsWholeBatchesThatTheReaderReads) {
    TempDir app;
    JournalWriter writer(app.Path());
    // The directory is new, so opening has to start a journal for generation 5.
    ASSERT_TRUE(writer.Open(5));
    ASSERT_TRUE(writer.Append(kBatch1));
    ASSERT_TRUE(writer.Append(kBatch2));
    EXPECT_EQ(writer.RecordCount(), kBatch1.size() + kBatch2.size());
    // Read while the writer is still open: a batch must be visible as soon as Append has returned.
    JournalContents contents = ReadJournal(app.Path());
    ASSERT_TRUE(contents.present);
    EXPECT_EQ(contents.generation, 5u);
    ASSERT_EQ(contents.batches.size(), 2u);
    EXPECT_EQ(contents.batches[1].records, kBatch2);
    writer.Close();

    // A writer cut off in the middle of a batch: the next one cuts the torn tail off and its
    // batches follow the whole ones.
    {
        const int fd = open(JournalPath(app.Path()).c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        // Thirty bytes are fewer than a batch's 32-byte head, so not even the head is complete.
        const std::string torn = EncodeJournalBatch(5, 3, kBatch3).substr(0, 30);
        ASSERT_EQ(write(fd, torn.data(), torn.size()), static_cast<ssize_t>(torn.size()));
        close(fd);
    }
    EXPECT_TRUE(ReadJournal(app.Path()).damaged);
    JournalWriter next(app.Path());
    // The generation is the same, so the two whole batches must stay. The next batch has to go on
    // with sequence 3, as a reader stops at a repeated or skipped number.
    ASSERT_TRUE(next.Open(5));
    ASSERT_TRUE(next.Append(kBatch3));
    contents = ReadJournal(app.Path());
    EXPECT_FALSE(contents.damaged);
    ASSERT_EQ(contents.batches.size(), 3u);
    EXPECT_EQ(contents.batches[2].records, kBatch3);
}

TEST(ListJournalFile, AJournalOfAnotherGenerationIsReplacedOrLeftAlone) {
    TempDir app;
    {
        JournalWriter writer(app.Path());
        ASSERT_TRUE(writer.Open(5));
        ASSERT_TRUE(writer.Append(kBatch1));
    }
    // Older than the set the writer works on: replaced by an empty one.
    {
        JournalWriter writer(app.Path());
        // The journal on disk is of generation 5 and the writer's is higher, so the old batch is
        // dropped on opening, before anything is appended.
        ASSERT_TRUE(writer.Open(6));
        const JournalContents contents = ReadJournal(app.Path());
        EXPECT_EQ(contents.generation, 6u);
        EXPECT_TRUE(contents.batches.empty());
    }
    // Newer: another program saved since; its journal stays.
    {
        JournalWriter writer(app.Path());
        // The refusal must leave the file as it is: replacing it would lose the changes recorded
        // for the newer set.
        EXPECT_FALSE(writer.Open(5));
        EXPECT_TRUE(writer.Lost());
        EXPECT_EQ(ReadJournal(app.Path()).generation, 6u);
    }
    // Replaced under a writer that holds it open: its batch would reach no reader.
    JournalWriter writer(app.Path());
    ASSERT_TRUE(writer.Open(6));
    JournalWriter other(app.Path());
    // Puts another journal at the path while `writer` still has the earlier one open.
    ASSERT_TRUE(other.Replace(7, kBatch2));
    // The writer has to notice the exchange and report failure, so that its caller does not take
    // the batch for recorded.
    EXPECT_FALSE(writer.Append(kBatch1));
    EXPECT_TRUE(writer.Lost());
    const JournalContents contents = ReadJournal(app.Path());
    EXPECT_EQ(contents.generation, 7u);
    ASSERT_EQ(contents.batches.size(), 1u);
    EXPECT_EQ(contents.batches[0].records, kBatch2);
}

TEST(ListJournalFile, IrregularOrMissingJournalsReadAsAbsent) {
    TempDir app;
    EXPECT_FALSE(ReadJournal(app.Path()).present);
    testing::MakeDir(app / "data");
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a reader
    // that opened the path without care would hang here.
    ASSERT_EQ(mkfifo(JournalPath(app.Path()).c_str(), 0600), 0);
    EXPECT_FALSE(ReadJournal(app.Path()).present);  // and does not block
    // The FIFO must go first, since a directory cannot be made at a path that is taken.
    unlink(JournalPath(app.Path()).c_str());
    testing::MakeDir(JournalPath(app.Path()));
    EXPECT_FALSE(ReadJournal(app.Path()).present);
}

TEST(ListJournalFile, LoadAppliesTheJournalOfTheSetItRead) {
    TempDir app;
    // The save reports the generation it gave the set. The journal is then written by hand with
    // that number, as one with another number would not be applied.
    uint64_t generation = 0;
    ASSERT_EQ(SaveSearchListOver(app.Path(), MakeList(), kAnyGeneration, &generation),
              SaveOutcome::Saved);
    WriteFile(JournalPath(app.Path()), ThreeBatches(generation));
    SearchList list;
    uint64_t loaded = 0;
    JournalApplied applied;
    ASSERT_TRUE(LoadJournaledList(app.Path(), list, nullptr, &loaded, &applied));
    EXPECT_EQ(loaded, generation);
    EXPECT_EQ(ListText(list), ListAfter(3));
    // Two, one and two records make 5.
    EXPECT_EQ(applied.records, kBatch1.size() + kBatch2.size() + kBatch3.size());

    // A journal of the set before: those changes are in the set now, or lost with it.
    WriteFile(JournalPath(app.Path()), ThreeBatches(generation - 1));
    // A journal that does not fit is no error: the load succeeds and gives the saved list
    // unchanged.
    ASSERT_TRUE(LoadJournaledList(app.Path(), list));
    EXPECT_EQ(ListText(list), ListAfter(0));
}

}  // namespace
}  // namespace kestrel
