// The change journal (data/sachlist.journal) as it may be found. Inputs whose first byte is odd
// get their header and every batch sealed again, so that damage behind sound seals is reached
// too. Whatever is read: the whole batches encode back to exactly the bytes they were read from;
// applied to a list they change it as their records applied one at a time do, keeping the
// drive-run table exact; and a writer continues the file after its whole batches, so that its
// next batch is read too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "fuzz/fuzz_support.h"
#include "index/content_hash.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "index/list_maintenance.h"

namespace {

using namespace kestrel;

uint64_t Field(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

void Seal(std::string& bytes, size_t from, size_t sealAt) {
    ContentHash hash;
    hash.Add(std::string_view(bytes).substr(from, sealAt - from));
    const uint64_t seal = hash.Value();
    for (int i = 0; i < 8; ++i) bytes[sealAt + i] = static_cast<char>((seal >> (8 * i)) & 0xFF);
}

// The header's and each batch's seal, as far as the lengths lead.
void SealAgain(std::string& bytes) {
    if (bytes.size() < 32) return;
    Seal(bytes, 0, 24);
    for (size_t at = 32; bytes.size() - at >= 40;) {
        const uint64_t body = Field(bytes, at + 4, 4);
        if (body > bytes.size() - at - 40) return;
        Seal(bytes, at, at + 32 + body);
        at += 40 + body;
    }
}

// All four lists and both tables as one text.
std::string ListText(const SearchList& list) {
    std::string text;
    for (auto which : {SearchList::ListText::FolderPaths, SearchList::ListText::FolderInfos,
                       SearchList::ListText::FileNames, SearchList::ListText::FileInfos}) {
        for (const std::string& piece : list.Text(which)) text += piece;
        text += '|';
    }
    for (const std::string& line : list.FolderDriveCounts) text += line + ",";
    text += '|';
    for (const std::string& line : list.FileDriveCounts) text += line + ",";
    return text;
}

const SearchList& Fixture() {
    static const SearchList* list = [] {
        auto* made = new SearchList;
        bench::GenerateSearchList(60, *made);
        RebuildDriveCounts(*made);
        return made;
    }();
    return *list;
}

SearchList CopyOf(const SearchList& list) {
    auto text = [&](SearchList::ListText which) {
        std::string joined;
        for (const std::string& piece : list.Text(which)) joined += piece;
        return joined;
    };
    SearchList copy;
    copy.LoadEntries(text(SearchList::ListText::FolderPaths),
                     text(SearchList::ListText::FolderInfos), text(SearchList::ListText::FileNames),
                     text(SearchList::ListText::FileInfos));
    copy.FolderDriveCounts = list.FolderDriveCounts;
    copy.FileDriveCounts = list.FileDriveCounts;
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) SealAgain(bytes);

    const JournalContents contents = ParseJournal(bytes);
    if (contents.validBytes > bytes.size()) fuzz::Fail("whole batches past the end");
    if (!contents.present) {
        if (contents.validBytes != 0 || !contents.batches.empty())
            fuzz::Fail("batches without a header");
        return 0;
    }
    std::string encoded = EncodeJournalHeader(contents.generation);
    for (size_t b = 0; b < contents.batches.size(); ++b) {
        if (contents.batches[b].sequence != b + 1) fuzz::Fail("batches out of sequence");
        encoded += EncodeJournalBatch(contents.generation, b + 1, contents.batches[b].records);
    }
    if (encoded != bytes.substr(0, contents.validBytes))
        fuzz::Fail("the batches do not encode back to their bytes");
    if (contents.damaged != (contents.validBytes < bytes.size())) fuzz::Fail("damage not told");

    // At once against one record at a time.
    SearchList atOnce = CopyOf(Fixture());
    SearchList oneByOne = CopyOf(Fixture());
    const JournalApplied applied = ApplyJournal(atOnce, contents);
    size_t records = 0, removed = 0;
    bool stopped = false;
    for (const JournalBatch& batch : contents.batches) {
        for (const JournalRecord& record : batch.records) {
            if (stopped) break;
            const JournalApplied one = ApplyJournalRecords(oneByOne, {record});
            stopped = one.stopped;
            records += one.records;
            removed += one.removed;
        }
    }
    if (ListText(atOnce) != ListText(oneByOne)) fuzz::Fail("a run differs from its records");
    if (applied.records != records || applied.removed != removed || applied.stopped != stopped)
        fuzz::Fail("a run counts otherwise than its records");
    if (!RemovalCounters(atOnce).Exact()) fuzz::Fail("the drive runs no longer add up");

    // A writer goes on after the whole batches.
    const std::string& appDir = fuzz::FreshAppDir();
    fuzz::WriteWholeFile(JournalPath(appDir), bytes);
    JournalWriter writer(appDir);
    const std::vector<JournalRecord> next = {{JournalRecordType::RemoveFile, "C:\\next", {}}};
    if (!writer.Open(contents.generation) || !writer.Append(next))
        fuzz::Fail("the writer cannot go on");
    const JournalContents after = ReadJournal(appDir);
    if (after.batches.size() != contents.batches.size() + 1 || after.damaged ||
        after.batches.back().records != next)
        fuzz::Fail("the next batch is not read after the whole ones");
    return 0;
}
