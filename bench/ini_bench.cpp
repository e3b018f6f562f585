// Settings-file benchmarks: parsing a file with many keys or many sections, and setting every
// key again. A user's file is small, but a damaged or hand-made one is not, and the reader runs
// at every start.
//
//     build/out/engine_bench --benchmark_filter='Ini/'

#include <benchmark/benchmark.h>

#include <string>

#include "platform/ini_file.h"

namespace kestrel::bench {
namespace {

// count keys in one section, or count sections of one key each.
std::string IniText(size_t count, bool manySections) {
    std::string text = manySections ? "" : "[DATA]\r\n";
    for (size_t i = 0; i < count; ++i) {
        if (manySections) text += "[Section" + std::to_string(i) + "]\r\n";
        text += "key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
    }
    return text;
}

void IniParse(benchmark::State& state, bool manySections) {
    const size_t count = static_cast<size_t>(state.range(0));
    const std::string text = IniText(count, manySections);
    for (auto _ : state) {
        IniFile ini = IniFile::Parse(text);
        benchmark::DoNotOptimize(ini);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void IniWriteAll(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        IniFile ini;
        for (size_t i = 0; i < count; ++i)
            ini.Write("DATA", "key" + std::to_string(i), std::to_string(i));
        benchmark::DoNotOptimize(ini);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

BENCHMARK_CAPTURE(IniParse, keys, /*manySections=*/false)
    ->Name("Ini/Parse/keys")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IniParse, sections, /*manySections=*/true)
    ->Name("Ini/Parse/sections")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IniWriteAll)
    ->Name("Ini/Write/keys")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel::bench
