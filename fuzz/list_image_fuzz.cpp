// The list image (data/sachlist.img) as it may be found. Inputs whose first byte is odd get their
// header sealed again, so that damage behind a sound header is reached too. An image that maps
// is searched without reading outside it; when its trigram indexes say what its names say (the
// loader does not read every name to find out), the threaded scan with the index and the
// entry-by-entry scan find the same; folded searches and the criteria modes, which never use
// the index, always do, and so do terms too short for it once the pair index is made. Written
// again it maps to the same entries.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "index/list_files.h"
#include "index/list_image.h"
#include "platform/drives.h"
#include "search/query.h"
#include "search/scan.h"

namespace {

using namespace kestrel;

void CompareScans(const SearchList& list, const SearchInputs& in, bool mustAgree) {
    const DriveTable drives({{'C', "/nonexistent-c"}, {'D', "/nonexistent-d"}});
    const SearchQuery query = PrepareQuery(in);
    EngineFlags flags;
    flags.SearchIdle = false;
    ResultRecords fast, plain;
    const ScanOutcome a = ScanSearchList(list, query, drives, flags, {}, fast);
    const ScanOutcome b = ScanSearchListSimple(list, query, drives, flags, {}, plain);
    if (!mustAgree) return;
    if (a.HitCount != b.HitCount || a.BelowMaxHits != b.BelowMaxHits || fast.size() != plain.size())
        fuzz::Fail("the scans differ for " + in.queryText);
    for (size_t i = 0; i < fast.size(); ++i)
        if (fast[i]->FullPath() != plain[i]->FullPath())
            fuzz::Fail("the scans find other entries for " + in.queryText);
}

bool SameEntries(const SearchList& a, const SearchList& b) {
    if (a.FolderCount() != b.FolderCount() || a.FileCount() != b.FileCount()) return false;
    for (size_t i = 0; i < a.FolderCount(); ++i)
        if (a.FolderPath(i) != b.FolderPath(i) || a.FolderInfoLine(i) != b.FolderInfoLine(i))
            return false;
    for (size_t k = 0; k < a.FileCount(); ++k)
        if (a.FileLine(k) != b.FileLine(k) || a.FileInfoLine(k) != b.FileInfoLine(k)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetScanChunkSizesForTesting(7, 13);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& appDir = fuzz::FreshAppDir();
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) SealListImageForTesting(bytes);
    const std::string path = DataDir(appDir) + "sachlist.img";
    fuzz::WriteWholeFile(path, bytes);

    SearchList list;
    if (MapListImage(path, ListImageStamp{}, list) != ImageLoad::Loaded) return 0;
    const bool indexesHold = list.IndexesMatchNames();
    for (const char* text : {"a", "e", "txt", "ﾌｧｲﾙ", "nam/e", "file/txt"}) {
        SearchInputs in;
        in.queryText = text;
        in.folders = true;
        in.maxHits = 50;
        CompareScans(list, in, indexesHold);
        in.allTerms = true;
        in.stopAtMax = false;
        CompareScans(list, in, indexesHold);
        in.fold = true;
        CompareScans(list, in, /*mustAgree=*/true);
        in.fold = false;
        in.mode = SearchMode::ByAttributes;
        CompareScans(list, in, /*mustAgree=*/true);
    }
    // The pair index is made from the names as the scans read them (through the image file): a
    // term too short for the trigram index is then found the same by both, whatever the image.
    const std::atomic<bool> noStop{false};
    list.MakeFilePairs(noStop);
    for (const char* text : {"a", "e", "tx", "txt", "nam/e"}) {
        SearchInputs in;
        in.queryText = text;
        in.maxHits = 50;
        const bool shortTerms = std::string(text).size() < 3;
        CompareScans(list, in, shortTerms || indexesHold);
        in.stopAtMax = false;
        in.allTerms = true;
        CompareScans(list, in, shortTerms || indexesHold);
    }
    const std::string again = DataDir(appDir) + "again.img";
    if (!WriteListImage(again, list, ListImageStamp{}))
        fuzz::Fail("a mapped list cannot be written");
    SearchList reloaded;
    if (MapListImage(again, ListImageStamp{}, reloaded) != ImageLoad::Loaded)
        fuzz::Fail("a written image does not map");
    if (!SameEntries(list, reloaded)) fuzz::Fail("write -> map changed the entries");
    // Whatever the first image held, the one just written seals its body truly.
    const std::atomic<bool> stop{false};
    if (CheckListImageBody(MappedImageOf(reloaded), stop) != ImageBodyCheck::Sound)
        fuzz::Fail("a written image fails its own body check");
    CheckListImageBody(MappedImageOf(list), stop);  // reads the damaged one whole
    return 0;
}
