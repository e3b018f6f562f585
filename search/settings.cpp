#include "search/settings.h"

#include <cstdint>

#include "index/list_files.h"
#include "platform/ini_file.h"

namespace kestrel {

namespace {
constexpr const char* kSection = "DATA";

// Values are 32-bit integers (the hit limit is one wherever it is used): a number beyond that
// range counts as no number, and the key keeps its default instead of being cut short.
int64_t ReadInteger(const IniFile& ini, const char* key, int64_t fallback) {
    const int64_t value = ini.ReadInteger(kSection, key, fallback);
    return value < INT32_MIN || value > INT32_MAX ? fallback : value;
}

bool ReadBool(const IniFile& ini, const char* key, bool fallback) {
    return ReadInteger(ini, key, fallback ? 1 : 0) != 0;
}
}  // namespace

std::string SettingsPath(const std::string& dataRoot) {
    return DataDir(dataRoot) + "searchdata.ini";
}

Settings ReadSettings(const std::string& dataRoot) {
    Settings s;
    IniFile ini = IniFile::Load(SettingsPath(dataRoot));
    if (!ini.HasSection(kSection)) return s;
    s.IconsFromFiles = ReadBool(ini, "ico", s.IconsFromFiles);
    s.CheckExistence = ReadBool(ini, "chk", s.CheckExistence);
    s.StopAtMax = ReadBool(ini, "maxstop", s.StopAtMax);
    s.SearchWhileUpdating = ReadBool(ini, "upmode", s.SearchWhileUpdating);
    s.SizesInKB = ReadBool(ini, "sizekb", s.SizesInKB);
    s.IncludeRecycleBin = ReadBool(ini, "recy", s.IncludeRecycleBin);
    s.HideMissing = ReadBool(ini, "chkpath", s.HideMissing);
    s.DoubleBuffered = ReadBool(ini, "dblbuf", s.DoubleBuffered);
    s.PathSearch = ReadBool(ini, "pathsearch", s.PathSearch);
    s.SatchelPath = ini.ReadString(kSection, "toolpath", s.SatchelPath);
    s.SkiffPath = ini.ReadString(kSection, "simpcppath", s.SkiffPath);
    s.MaxHits = ReadInteger(ini, "max", s.MaxHits);
    return s;
}

SettingsSave WriteSettings(const std::string& dataRoot, const Settings& s) {
    // Merged into the file as it is now. One that cannot be read stays untouched: writing the
    // values alone would lose everything else it holds.
    IniFile::LoadResult loaded = IniFile::LoadResult::Read;
    IniFile ini = IniFile::Load(SettingsPath(dataRoot), &loaded);
    if (loaded == IniFile::LoadResult::Unreadable) return SettingsSave::KeptUnreadable;
    auto flag = [](bool value) { return value ? "1" : "0"; };
    ini.Write(kSection, "ico", flag(s.IconsFromFiles));
    ini.Write(kSection, "chk", flag(s.CheckExistence));
    ini.Write(kSection, "maxstop", flag(s.StopAtMax));
    ini.Write(kSection, "upmode", flag(s.SearchWhileUpdating));
    ini.Write(kSection, "sizekb", flag(s.SizesInKB));
    ini.Write(kSection, "recy", flag(s.IncludeRecycleBin));
    ini.Write(kSection, "chkpath", flag(s.HideMissing));
    ini.Write(kSection, "dblbuf", flag(s.DoubleBuffered));
    ini.Write(kSection, "max", std::to_string(s.MaxHits));
    ini.Write(kSection, "toolpath", s.SatchelPath);
    ini.Write(kSection, "simpcppath", s.SkiffPath);
    ini.Write(kSection, "pathsearch", flag(s.PathSearch));
    return ini.Save(SettingsPath(dataRoot)) ? SettingsSave::Written : SettingsSave::Failed;
}

}  // namespace kestrel
