// The six list files as they may be found on disk: whatever loads must search the same with the
// threaded scan and the plain entry-by-entry scan, and save -> load -> save must give the same
// files.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "index/list_files.h"
#include "platform/drives.h"
#include "search/query.h"
#include "search/scan.h"

namespace {

using namespace kestrel;

// The order is part of the input format: part i of an input becomes file i, so reordering the
// names changes what existing inputs mean.
const char* const kFiles[] = {"sach.txt",      "sachfile.txt",  "sachinfo1.txt",
                              "sachinfo2.txt", "folderdat.txt", "filedat.txt"};

bool Load(const std::string& appDir, SearchList& list) {
    LoadDriveCounts(appDir, list);
    return LoadSearchList(appDir, list);
}

// A missing file reads as empty, so a file that is absent and one that is empty compare as equal.
std::string SavedFiles(const std::string& appDir) {
    std::vector<std::string> parts;
    for (const char* name : kFiles) parts.push_back(fuzz::ReadWholeFile(DataDir(appDir) + name));
    return fuzz::JoinParts(parts);
}

// Runs one query through both scans and requires the same counts and the same records in the same
// order.
void CompareScans(const SearchList& list, const DriveTable& drives, const SearchInputs& in) {
    const SearchQuery query = PrepareQuery(in);
    EngineFlags flags;
    flags.SearchIdle = false;
    ResultRecords fast, plain;
    const ScanOutcome a = ScanSearchList(list, query, drives, flags, {}, fast);
    const ScanOutcome b = ScanSearchListSimple(list, query, drives, flags, {}, plain);
    if (a.HitCount != b.HitCount || a.BelowMaxHits != b.BelowMaxHits)
        fuzz::Fail("hit counts differ for " + in.queryText);
    // Must precede the loop, which indexes both result lists by the length of fast.
    if (fast.size() != plain.size()) fuzz::Fail("record counts differ for " + in.queryText);
    for (size_t i = 0; i < fast.size(); ++i)
        if (fast[i]->FullPath() != plain[i]->FullPath() || fast[i]->Kind != plain[i]->Kind ||
            fast[i]->Date() != plain[i]->Date() || fast[i]->SizeKB != plain[i]->SizeKB ||
            fast[i]->Attr != plain[i]->Attr)
            fuzz::Fail("record " + std::to_string(i) + " differs for " + in.queryText);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Small chunks: a small list still crosses the threaded scan's chunk borders.
    SetScanChunkSizesForTesting(7, 13);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& appDir = fuzz::FreshAppDir();
    const auto parts = fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size),
                                        std::size(kFiles));
    for (size_t i = 0; i < std::size(kFiles); ++i)
        fuzz::WriteWholeFile(DataDir(appDir) + kFiles[i], parts[i]);

    SearchList list;
    // Input that does not load is no failure; the checks below apply only to lists the loader
    // accepts.
    if (!Load(appDir, list)) return 0;

    const DriveTable drives({{'C', "/nonexistent-c"}, {'D', "/nonexistent-d"}});
    for (const char* text : {"a", "e", "/", "txt", "ﾌｧｲﾙ", "c/d"}) {
        SearchInputs in;
        in.queryText = text;
        in.folders = true;
        in.maxHits = 50;
        CompareScans(list, drives, in);
        // The second pass keeps the text and the limit of 50 but turns on folding and prefix
        // search, names drive "c" and does not stop at the limit, so each of the six texts is
        // compared under two settings.
        in.fold = true;
        in.prefix = true;
        in.stopAtMax = false;
        in.driveText = "c";
        CompareScans(list, drives, in);
    }

    if (!SaveSearchList(appDir, list)) fuzz::Fail("the loaded list cannot be saved");
    // Kept in memory because the second save writes over the same files. The comparison is between
    // two saves, not with the input, so loading may normalise damaged files as long as the saved
    // form then stays the same.
    const std::string first = SavedFiles(appDir);
    SearchList again;
    // Loaded into a fresh list, so nothing from the first one can hide what the saved files lack.
    if (!Load(appDir, again)) fuzz::Fail("a saved list does not load");
    if (!SaveSearchList(appDir, again)) fuzz::Fail("the reloaded list cannot be saved");
    if (SavedFiles(appDir) != first) fuzz::Fail("save -> load -> save changed the files");
    return 0;
}
