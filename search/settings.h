// The settings file data/searchdata.ini (section DATA): the values and their defaults.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

struct Settings {
    bool IconsFromFiles = false;       // "ico"
    bool CheckExistence = false;       // "chk"
    bool StopAtMax = true;             // "maxstop"
    bool SearchWhileUpdating = false;  // "upmode"
    bool SizesInKB = true;             // "sizekb"
    bool IncludeRecycleBin = false;    // "recy"
    bool HideMissing = false;          // "chkpath"
    bool DoubleBuffered = false;       // "dblbuf"
    bool PathSearch = false;           // "pathsearch": match whole paths, not names
    int64_t MaxHits = 1000;            // "max", bounded where it is shown
    std::string SatchelPath;           // "toolpath"
    std::string SkiffPath;             // "simpcppath"

    bool operator==(const Settings&) const = default;
};

// dataRoot/data/searchdata.ini.
std::string SettingsPath(const std::string& dataRoot);

// The defaults when the file or its section DATA is missing, or the file cannot be read.
Settings ReadSettings(const std::string& dataRoot);

enum class SettingsSave {
    Written,
    Failed,          // the file could not be written
    KeptUnreadable,  // the file is there but cannot be read: it stays as it is, unwritten
};
// Writes the values into the file as it is now, keeping its other sections and keys.
SettingsSave WriteSettings(const std::string& dataRoot, const Settings& settings);

}  // namespace kestrel
