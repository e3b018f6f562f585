// What the drive list shows of a drive: whether its directory can be listed now, its label and
// its capacity. Native directories; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// Ready when the directory is there and can be listed; `label` is the file system's label in
// UTF-8, or empty when it has none.
bool DriveIsReady(const std::string& nativeDirectory, std::string& label);
// Total bytes and bytes free to this user of the file system holding the directory; both 0 and
// false when it cannot be read.
bool GetDriveSpace(const std::string& nativeDirectory, uint64_t& total, uint64_t& free);

}  // namespace kestrel
