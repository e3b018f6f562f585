// One search as the window shows it: the settings' part of the inputs, the scan, the name sort
// and the hit-count caption. The window runs the scan on its search thread and finishes on the
// main thread; kestrel-find runs it whole. Both take these steps, so the command line lists the
// rows the window shows, in the same order. RunSearch runs on the main thread (the dispatcher's),
// which serves the search thread's hand-offs while it waits; the rest on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "index/engine_flags.h"
#include "index/search_list.h"
#include "platform/drives.h"
#include "search/query.h"
#include "search/scan.h"
#include "search/settings.h"
#include "view/records.h"

namespace kestrel {

// The inputs that come from the settings rather than the controls: the hit limit (bounded),
// stopping at it, the existence check, hiding missing entries and the recycle bin.
void ApplySearchSettings(const Settings& settings, SearchCriteria& criteria);

// The step after the scan: the records sorted by name, and the caption of the first column
// (UTF-8: "名前  [ 1,000 ]" or "名前  [ 1,000 < 1,001 ]").
std::string FinishSearch(ResultRecords& records, const ScanOutcome& outcome);

struct SearchResult {
    ResultRecords records;  // sorted by name
    ScanOutcome outcome;
    std::string caption;
};

// The whole search on a search thread, waited for: what the window lists for these inputs.
// flags.SearchIdle set from elsewhere (a signal handler) stops it early.
SearchResult RunSearch(const SearchList& list, const DriveTable& drives, const SearchInputs& inputs,
                       EngineFlags& flags, DefaultIcons icons = {});

// How many rows the same search lists and how many entries matched, without making, sorting or
// showing the rows: what a count prints. Runs on the calling thread; flags.SearchIdle set from
// elsewhere stops it early.
struct SearchCount {
    size_t records = 0;
    ScanOutcome outcome;
};
SearchCount CountSearch(const SearchList& list, const DriveTable& drives,
                        const SearchInputs& inputs, EngineFlags& flags);

}  // namespace kestrel
