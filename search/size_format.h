// Byte counts and the maximum hit count as text, as the criteria panel and the size column show
// them. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/number_text.h"  // FormatGrouped, used with these

namespace kestrel {

constexpr int32_t kMinMaxHits = 100;
constexpr int32_t kMaxMaxHits = 100000;
constexpr int32_t kDefaultMaxHits = 1000;

// A byte count with B, KB, MB, GB or TB; format is "0", "0.##", "#,##0" style or empty (then
// "0" up to 1 MiB, "0.##" above).
std::string FormatSize(std::string_view format, uint64_t bytes);
// 1 for unit index 0 ("KB"), 1024 for index 1 ("MB").
uint64_t SizeUnitFactor(int unitIndex);
// FormatSize("0", position x SizeUnitFactor(unit) x 1024).
std::string FormatSizeLimit(int unitIndex, int64_t position);
// Removes every occurrence of `find` that starts on a character of the same kind as its first
// byte (from the end), inserts the replacement there, then trims blanks at both ends.
std::string ReplaceAllText(std::string_view text, std::string_view find,
                           std::string_view replacement);

// Bounds a maximum hit count to 100..100000.
int32_t BoundMaxHits(int64_t value);
// The text NumberEdit1 shows for a bounded count: "#,000" ("500", "1,000", "100,000").
std::string FormatMaxHits(int32_t maxHits);
// Parses the maximum-hit field: commas removed, blanks trimmed, decimal; false when not a number.
bool ParseMaxHitsText(std::string_view text, int64_t& value);

// The caption of column 0 after a search: "名前  [ 1,000 ]" or "名前  [ 1,000 < 1,001 ]".
// UTF-8, not the engine's code page: the caption goes only to the window.
std::string HitCountCaption(size_t recordCount, int64_t hitCount, bool belowMaxHits);

}  // namespace kestrel
