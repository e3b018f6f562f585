/*
 * Carries a search from settings to result, either as sorted records with a caption or as bare
 * counts. Both paths clear SearchIdle before scanning, since a set flag ends a scan early, and set
 * it again afterwards.
 */
#include "search/search_run.h"

#include "search/search_thread.h"
#include "search/size_format.h"
#include "view/sorting.h"

namespace kestrel {

void ApplySearchSettings(const Settings& settings, SearchCriteria& criteria) {
    criteria.maxHits = BoundMaxHits(settings.MaxHits);
    criteria.stopAtMax = settings.StopAtMax;
    criteria.checkExistence = settings.CheckExistence;
    criteria.hideMissing = settings.HideMissing;
    criteria.includeRecycleBin = settings.IncludeRecycleBin;
}

std::string FinishSearch(ResultRecords& records, const ScanOutcome& outcome) {
    // The search thread reserves room for maxHits records up front, so 3 hits under a limit of
    // 1,000 would otherwise keep space for 997 more.
    records.shrink_to_fit();
    SortRecords(records, kColumnName, /*ascending=*/true);
    return HitCountCaption(records.size(), outcome.HitCount, outcome.BelowMaxHits);
}

namespace {

// Nothing to show while the scan runs: the result is taken when the thread has ended.
class QuietHost : public SearchThreadHost {};

}  // namespace

SearchResult RunSearch(const SearchList& list, const DriveTable& drives, const SearchInputs& inputs,
                       EngineFlags& flags, DefaultIcons icons) {
    SearchResult result;
    QuietHost host;
    flags.SearchIdle = false;
    {
        // The thread holds references to host and result, so both are declared outside this block
        // and outlive it.
        TSearchThread search(host, list, PrepareQuery(inputs), drives, flags, icons, result.records,
                             result.outcome);
        search.OnTerminate = [&] {
            // Also runs after an early stop, so the hits found until then are still sorted and
            // captioned.
            result.caption = FinishSearch(result.records, result.outcome);
            flags.SearchIdle = true;
        };
        search.Start();
        search.WaitFor();
    }
    return result;
}

SearchCount CountSearch(const SearchList& list, const DriveTable& drives,
                        const SearchInputs& inputs, EngineFlags& flags) {
    SearchCount count;
    flags.SearchIdle = false;
    count.outcome = CountSearchList(list, PrepareQuery(inputs), drives, flags, count.records);
    flags.SearchIdle = true;
    return count;
}

}  // namespace kestrel
