// One scan of the search list for a prepared query: the folder pass, then the file pass, each
// cut into chunks scanned on several threads and merged in list order, so the records, the hit
// count and the hit limit are exactly those of one entry-by-entry pass.
// Runs on the search thread; reads the lists, which must not change meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "index/engine_flags.h"
#include "index/search_list.h"
#include "platform/drives.h"
#include "search/query.h"
#include "view/records.h"

namespace kestrel {

struct DefaultIcons {
    int32_t FolderIconIndex = 0;
    int32_t FileIconIndex = 0;
};

struct ScanOutcome {
    int64_t HitCount = 0;      // entries that passed every test, dropped ones included
    bool BelowMaxHits = true;  // no hit was dropped at the limit
};

// Appends the records of the hits (at most query.maxHits) to records. Sets
// flags.SearchInProgress while it runs; ends early when flags.SearchIdle is set.
ScanOutcome ScanSearchList(const SearchList& list, const SearchQuery& query,
                           const DriveTable& drives, EngineFlags& flags, DefaultIcons icons,
                           ResultRecords& records);

// The same scan without the records: what a count needs. recordCount is how many records
// ScanSearchList would have appended.
ScanOutcome CountSearchList(const SearchList& list, const SearchQuery& query,
                            const DriveTable& drives, EngineFlags& flags, size_t& recordCount);

// The same scan, giving the hits as entry numbers in list order (folders, then files) without
// their records: for a caller that prints each hit once and keeps nothing of it.
struct ScanEntries {
    std::vector<uint32_t> folders, files;
    ScanOutcome outcome;
};
ScanEntries ScanSearchListEntries(const SearchList& list, const SearchQuery& query,
                                  const DriveTable& drives, EngineFlags& flags);

// The same scan, entry by entry on the calling thread, with the plain name test: the reference
// the fast scan is checked against.
ScanOutcome ScanSearchListSimple(const SearchList& list, const SearchQuery& query,
                                 const DriveTable& drives, EngineFlags& flags, DefaultIcons icons,
                                 ResultRecords& records);

// Whether a search answered from the trigram index reads the entries it tests (and the index)
// through the image file instead of touching the mapping. For a process that runs one search
// (kestrel-find): on a virtual machine the first touch of each page can cost tens of
// microseconds, and few of them would ever be touched again. A long-lived process keeps the
// default, reading the mapping, whose pages stay resident for the next search.
void ReadIndexedEntriesThroughFile(bool throughFile);

// Whether a scan gives back the pages of a mapped image that hold the files of each stretch it
// has scanned (SearchList::ReleaseMappedFiles). For a process that runs one search
// (kestrel-find), whose resident size then stays small; a long-lived process keeps the
// default, keeping them for the next search.
void ReleaseScannedPages(bool release);

// How many passes the trigram index of a mapped image has answered so far, so that tests know
// they reached that path.
size_t IndexedPassesForTesting();
// The same for the file passes narrowed by the list's pair index (SearchList::FilePairs).
size_t BlockFilteredPassesForTesting();

// Smaller chunks let tests cross chunk borders with small lists; 0 restores the defaults.
void SetScanChunkSizesForTesting(size_t folderChunk, size_t fileChunk);

}  // namespace kestrel
