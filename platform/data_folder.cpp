#include "platform/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kestrel {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Missing folders are made private (0700), as the XDG base folders are to be made: the lists
// name every file of the disks.
bool MakePrivateDirectories(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/') continue;
        if (path[pos - 1] == '/') continue;  // "//" or the trailing slash
        const std::string prefix = path.substr(0, pos);
        if (mkdir(prefix.c_str(), 0700) != 0 && !IsFolder(prefix)) return false;
    }
    return true;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return WithoutTrailingSlashes(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return WithoutTrailingSlashes(entry->pw_dir);
    return {};
}

std::string XdgBaseFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return WithoutTrailingSlashes(value);
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + underHome;
}

std::string DataRoot(const std::string& appDir) {
    std::string portable = appDir;
    if (!portable.empty() && portable.back() != '/') portable += '/';
    if (IsFolder(portable + "data")) return portable;
    const std::string base = XdgBaseFolder("XDG_DATA_HOME", "/.local/share");
    // Without any home the program's own folder is the only place left to try.
    if (base.empty()) return portable;
    return (base == "/" ? std::string() : base) + "/kestrel/";
}

bool DataFolderUsable(const std::string& folder) {
    if (folder.empty() || !MakePrivateDirectories(folder)) return false;
    std::string probe = WithoutTrailingSlashes(folder) + "/.kestrel-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace kestrel
