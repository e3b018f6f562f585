// The path column's sort of a full result list (the window's 100,000-hit limit), by the program
// paths and by the native paths that the column shows, which builds one native folder per row;
// and the name sort that ends every search, of records bound to the list (as a search makes
// them) and of records that hold their texts.
//
//     build/out/engine_bench --benchmark_filter='SortBy'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "index/search_list.h"
#include "platform/drives.h"
#include "view/sorting.h"

namespace kestrel::bench {
namespace {

// Rows from a generated list, the files in the list's order, then shuffled as a search by name
// would leave them for the path sort.
std::vector<LISTDATA> ResultRows(size_t count) {
    SearchList list;
    GenerateSearchList(count * 11 / 10 + 1000, list);
    std::vector<LISTDATA> rows;
    rows.reserve(count);
    for (size_t k = 0; k < list.FileCount() && rows.size() < count; ++k) {
        const uint32_t folder = list.FileFolder(k);
        if (folder >= list.FolderCount()) continue;
        LISTDATA row;
        row.Kind = kKindFile;
        row.SetName(std::string(list.FileName(k)));
        row.SetFullPath(std::string(list.FolderPath(folder)) + "\\" + row.Name());
        rows.push_back(std::move(row));
    }
    std::mt19937 random(7);
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

void SortByPath(benchmark::State& state, bool native) {
    const size_t count = static_cast<size_t>(state.range(0));
    const std::vector<LISTDATA> rows = ResultRows(count);
    const DriveTable drives({{'C', "/"}, {'D', "/srv/data"}, {'E', "/media/me/disk"}});
    for (auto _ : state) {
        state.PauseTiming();
        ResultRecords records;
        records.reserve(rows.size());
        for (const LISTDATA& row : rows) records.push_back(std::make_unique<LISTDATA>(row));
        state.ResumeTiming();
        SortRecords(records, kColumnPath, /*ascending=*/true, native ? &drives : nullptr);
        benchmark::DoNotOptimize(records.data());
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}

// A search's hits for "a" in list order, bound to the list or with their texts made.
void SortByName(benchmark::State& state, bool bound) {
    const size_t count = static_cast<size_t>(state.range(0));
    SearchList list;
    GenerateSearchList(count * 10, list);
    std::vector<uint32_t> hits;
    for (size_t k = 0; k < list.FileCount() && hits.size() < count; ++k)
        if (list.FileFolder(k) < list.FolderCount() &&
            list.FileName(k).find('a') != std::string_view::npos)
            hits.push_back(static_cast<uint32_t>(k));
    for (auto _ : state) {
        state.PauseTiming();
        ResultRecords records;
        records.reserve(hits.size());
        for (uint32_t k : hits) {
            auto record = std::make_unique<LISTDATA>();
            record->ListIndex = static_cast<int32_t>(k);
            record->BindToList(list, /*created=*/false);
            if (!bound) record->MakeTexts();
            records.push_back(std::move(record));
        }
        state.ResumeTiming();
        SortRecords(records, kColumnName, /*ascending=*/true);
        benchmark::DoNotOptimize(records.data());
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(hits.size());
}

BENCHMARK_CAPTURE(SortByName, bound, /*bound=*/true)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortByName, texts, /*bound=*/false)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortByPath, program, /*native=*/false)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortByPath, native, /*native=*/true)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::bench
