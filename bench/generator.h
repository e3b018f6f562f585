// Synthetic disks for the benchmarks: a search list filled in walk order, or a real tree of
// files. Deterministic (fixed seed): the same arguments give the same names, shape and info.
// Names are realistic, about 10% Japanese (UTF-8, stored in the active code page in a list).
#pragma once

#include <cstddef>
#include <string>

#include "index/search_list.h"

namespace kestrel::bench {

// Terms the generated names contain, in UTF-8, for the benchmarks and bench/compare.
inline constexpr const char* kRareTerm = "xylophone";  // about 1 name in 100,000
inline constexpr const char* kCommonTerm = "a";
inline constexpr const char* kKanjiTerm = "資料";
inline constexpr const char* kFoldTerm = "ふぁいる";  // folded, also finds ファイル and ﾌｧｲﾙ
inline constexpr const char* kMixedCaseTerm = "ScreenShot";

// Empties list and fills it with exactly entryCount entries (folders, drive roots included,
// and files) over drives C: and D:, in the order the walk records them.
void GenerateSearchList(size_t entryCount, SearchList& list);

struct TreeCounts {
    size_t folders = 0;  // below the root
    size_t files = 0;
};

// Creates fileCount files in about fileCount * 28 / 1000 folders under rootDir (created when
// missing, and expected to be empty). False with a message in error when something cannot be
// created.
bool GenerateTree(const std::string& rootDir, size_t fileCount, TreeCounts& counts,
                  std::string& error);

// The process's resident memory in bytes, as /proc/self/statm counts it; 0 when unreadable.
size_t ResidentBytes();

}  // namespace kestrel::bench
