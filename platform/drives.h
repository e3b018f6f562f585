// The drive table: which POSIX directory stands for each drive letter, and the conversion
// between program paths ("C:\a\b") and native paths ("/dir/of/C/a/b"). Read once from
// `AppDir`/data/drives.ini when it exists, else made from the mount table. Immutable after
// construction, so any thread may read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct Drive {
    char letter = 'C';      // upper case
    std::string directory;  // absolute, no trailing "/" except for "/"
};

// A drive the table names but does not take: its folder is no absolute path, or holds a NUL
// byte, which every call of the system would cut the path at (the walk would open a folder
// other than the one named). `directory` is the text as given.
struct RefusedDrive {
    char letter = 'C';
    std::string directory;
};

class DriveTable {
  public:
    DriveTable() = default;
    // Drives whose directory is not absolute or holds a NUL byte go to Refused().
    explicit DriveTable(std::vector<Drive> drives);

    // data/drives.ini of dataRoot when present (section [drives], keys C, D, ...), else the
    // real mounted file systems in mount-table order from C: on.
    static DriveTable Load(const std::string& dataRoot);
    static DriveTable FromMountTable(const std::string& mountsFile = "/proc/self/mounts");

    // The drives in letter order.
    const std::vector<Drive>& Drives() const { return drives_; }
    const Drive* Find(char letter) const;
    // The drives the table was given but does not take, in letter order.
    const std::vector<RefusedDrive>& Refused() const { return refused_; }

    // "C:\a\b" -> "<dir of C>/a/b"; "C:" and "C:\" -> the drive's directory. Empty when the
    // letter has no drive. The names' escapes become the native bytes again (ToNativeName).
    std::string ToNative(std::string_view programPath) const;
    // The native path as a person reads it, in UTF-8: an escape shows the character it stands
    // for. A path whose letter has no drive shows as it is.
    std::string ToDisplay(std::string_view programPath) const;
    // The reverse, each name as the lists keep it (ToListName); nullopt when the path lies under
    // no drive. The longest drive directory wins.
    std::optional<std::string> ToProgram(std::string_view nativePath) const;

  private:
    bool SplitNative(std::string_view programPath, std::string& directory,
                     std::string& names) const;

    std::vector<Drive> drives_;
    std::vector<RefusedDrive> refused_;
};

// dataRoot's data/drives.ini, the file DriveTable::Load reads.
std::string DrivesIniPath(const std::string& dataRoot);

// "C:", "D:", ... for every drive of the table, in letter order.
void GetDriveList(const DriveTable& table, std::vector<std::string>& list);

}  // namespace kestrel
