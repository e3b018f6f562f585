#include "platform/data_folder.h"

#include <dirent.h>
#include <fcntl.h>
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

// A data folder found open to others (a portable data/ made by hand or by the build, 0755) is
// made private like a new one, and so are our files in it.
void MakePrivate(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_uid != geteuid()) {
        close(fd);
        return;
    }
    if (status.st_mode & 077) fchmod(fd, status.st_mode & 0700);
    const int listed = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir && listed >= 0) close(listed);
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        struct stat file;
        if (fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
            file.st_uid != geteuid() || !(file.st_mode & 077))
            continue;
        const int fileFd =
            openat(fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fileFd < 0) continue;
        if (fstat(fileFd, &file) == 0 && S_ISREG(file.st_mode)) fchmod(fileFd, file.st_mode & 0700);
        close(fileFd);
    }
    if (dir) closedir(dir);
    close(fd);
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
    MakePrivate(WithoutTrailingSlashes(folder));
    std::string probe = WithoutTrailingSlashes(folder) + "/.kestrel-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace kestrel
