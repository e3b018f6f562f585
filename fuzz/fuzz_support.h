// What the fuzz targets share: a scratch program folder of this process, the split of one input
// into the several files a loader reads, and the failure of an oracle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::fuzz {

// Inputs that stand for several files hold them one after another with this line between them.
inline constexpr std::string_view kPartSeparator = "\n=====\n";

// Exactly count parts; missing ones are empty, and the last takes whatever follows.
std::vector<std::string_view> SplitParts(std::string_view input, size_t count);
std::string JoinParts(const std::vector<std::string>& parts);

// A folder of this process only, "/" at the end, with an empty data/ in it; every call empties
// data/ again so that no input sees the files of the one before.
const std::string& FreshAppDir();

void WriteWholeFile(const std::string& path, std::string_view bytes);
// Empty when the file is missing.
std::string ReadWholeFile(const std::string& path);

// An oracle found a fault: prints it and aborts, which the fuzzer reports with the input.
[[noreturn]] void Fail(const std::string& what);

}  // namespace kestrel::fuzz
