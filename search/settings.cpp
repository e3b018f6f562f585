#include "search/settings.h"

#include "index/list_files.h"
#include "platform/ini_file.h"

namespace kestrel {

namespace {
constexpr const char* kSection = "DATA";
std::string SettingsPath(const std::string& appDir) {
    return DataDir(appDir) + "searchdata.ini";
}
}  // namespace

Settings ReadSettings(const std::string& appDir) {
    Settings s;
    IniFile ini = IniFile::Load(SettingsPath(appDir));
    if (!ini.HasSection(kSection)) return s;
    s.IconsFromFiles = ini.ReadBool(kSection, "ico", s.IconsFromFiles);
    s.CheckExistence = ini.ReadBool(kSection, "chk", s.CheckExistence);
    s.StopAtMax = ini.ReadBool(kSection, "maxstop", s.StopAtMax);
    s.SearchWhileUpdating = ini.ReadBool(kSection, "upmode", s.SearchWhileUpdating);
    s.SizesInKB = ini.ReadBool(kSection, "sizekb", s.SizesInKB);
    s.IncludeRecycleBin = ini.ReadBool(kSection, "recy", s.IncludeRecycleBin);
    s.HideMissing = ini.ReadBool(kSection, "chkpath", s.HideMissing);
    s.DoubleBuffered = ini.ReadBool(kSection, "dblbuf", s.DoubleBuffered);
    s.SatchelPath = ini.ReadString(kSection, "toolpath", s.SatchelPath);
    s.SkiffPath = ini.ReadString(kSection, "simpcppath", s.SkiffPath);
    s.MaxHits = ini.ReadInteger(kSection, "max", s.MaxHits);
    return s;
}

bool WriteSettings(const std::string& appDir, const Settings& s) {
    IniFile ini = IniFile::Load(SettingsPath(appDir));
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
    return ini.Save(SettingsPath(appDir));
}

}  // namespace kestrel
