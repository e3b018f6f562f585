// data/searchdata.ini as it may be found: a file that loads writes back a file that loads to the
// same values.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "index/list_files.h"
#include "search/settings.h"

namespace {

using namespace kestrel;

// A field added to Settings has to be added here too, or a value lost between write and read could
// go unnoticed.
bool Same(const Settings& a, const Settings& b) {
    return a.IconsFromFiles == b.IconsFromFiles && a.CheckExistence == b.CheckExistence &&
           a.StopAtMax == b.StopAtMax && a.SearchWhileUpdating == b.SearchWhileUpdating &&
           a.SizesInKB == b.SizesInKB && a.IncludeRecycleBin == b.IncludeRecycleBin &&
           a.HideMissing == b.HideMissing && a.DoubleBuffered == b.DoubleBuffered &&
           a.MaxHits == b.MaxHits && a.SatchelPath == b.SatchelPath && a.SkiffPath == b.SkiffPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& appDir = fuzz::FreshAppDir();
    const std::string path = DataDir(appDir) + "searchdata.ini";
    fuzz::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    // ReadSettings has no failure result, so even random bytes yield a Settings value, and that
    // value must be writable.
    const Settings read = ReadSettings(appDir);
    if (WriteSettings(appDir, read) != SettingsSave::Written)
        fuzz::Fail("the settings read cannot be written");
    // Kept before the second write replaces the file. Comparing the bytes catches what Same
    // cannot, such as text that grows or changes its order with each save.
    const std::string written = fuzz::ReadWholeFile(path);
    const Settings again = ReadSettings(appDir);
    if (!Same(read, again)) fuzz::Fail("write -> read changed the settings");
    // The || makes the write finish before the file is read again.
    if (WriteSettings(appDir, again) != SettingsSave::Written ||
        fuzz::ReadWholeFile(path) != written)
        fuzz::Fail("the settings file does not settle after one write");
    return 0;
}
