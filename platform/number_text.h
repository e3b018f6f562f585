// Counts as people read them, digits grouped by commas. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// "#,##0" gives "0" for 0, "#,###" and "###,###,###" give "" for 0: "1,234,567", "-1,234".
std::string FormatGrouped(int64_t value, bool zeroAsEmpty);

}  // namespace kestrel
