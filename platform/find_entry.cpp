#include "platform/find_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kestrel {

// A folder opened for a walk holds only its descriptor: the walk reads it with getdents64 into a
// buffer of its own, and the directory stream is made only if FindNextEntry reads it.
struct FindHandle {
    DIR* dir = nullptr;
    int fd = -1;  // while there is no dir
};

void FindHandleCloser::operator()(FindHandle* handle) const {
    if (handle && handle->dir)
        closedir(handle->dir);
    else if (handle && handle->fd >= 0)
        close(handle->fd);
    delete handle;
}

namespace {

constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_BTIME;
// A walk must not mount every automounter point it passes.
constexpr int kNoAutomount = AT_NO_AUTOMOUNT;

uint8_t AttributesOf(const char* name, mode_t type, bool ownerCanWrite) {
    uint8_t attributes = 0;
    if (S_ISDIR(type))
        attributes |= kAttrDirectory;
    else if (S_ISREG(type))
        attributes |= kAttrArchive;
    else if (!S_ISLNK(type))
        attributes |= kAttrSystem;
    if (name[0] == '.') attributes |= kAttrHidden;
    if (!ownerCanWrite) attributes |= kAttrReadOnly;
    if (attributes == 0) attributes = kAttrNormal;
    return attributes;
}

int64_t CreationTimeOf(const struct statx& info) {
    bool hasBirth = (info.stx_mask & STATX_BTIME) &&
                    (info.stx_btime.tv_sec != 0 || info.stx_btime.tv_nsec != 0);
    return hasBirth ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
}

// Fills everything but the name from the entry `name` relative to `dirFd`. A symbolic link keeps
// its own times and identity; whether it is a folder or a file, its size and its read-only bit
// come from its target when the target resolves.
bool FillRecord(int dirFd, const char* name, const char* displayName, FindRecord& record) {
    struct statx info;
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | kNoAutomount, kStatMask, &info) != 0) return false;
    record.isLink = S_ISLNK(info.stx_mode);
    record.creationTime = CreationTimeOf(info);
    record.lastWriteTime = info.stx_mtime.tv_sec;
    record.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    record.inode = info.stx_ino;
    mode_t mode = info.stx_mode;
    uint64_t size = info.stx_size;
    if (record.isLink) {
        struct statx target;
        if (statx(dirFd, name, kNoAutomount, STATX_TYPE | STATX_MODE | STATX_SIZE, &target) == 0) {
            mode = target.stx_mode;
            size = target.stx_size;
        }
    }
    record.isDirectory = S_ISDIR(mode);
    record.size = S_ISREG(mode) ? size : 0;
    record.attributes = AttributesOf(displayName, mode, (mode & S_IWUSR) != 0);
    return true;
}

// What the directory itself says of an entry that cannot be examined (a folder readable but not
// searchable): the name and its type, no times.
void FillFromDirent(const char* name, unsigned char direntType, ino_t inode, FindRecord& record) {
    mode_t type = 0;
    switch (direntType) {
        case DT_DIR:
            type = S_IFDIR;
            break;
        case DT_REG:
            type = S_IFREG;
            break;
        case DT_LNK:
            type = S_IFLNK;
            break;
        case DT_FIFO:
            type = S_IFIFO;
            break;
        case DT_CHR:
            type = S_IFCHR;
            break;
        case DT_BLK:
            type = S_IFBLK;
            break;
        case DT_SOCK:
            type = S_IFSOCK;
            break;
        default:
            type = 0;
            break;  // unknown: neither folder nor file, shown as normal
    }
    record.creationTime = 0;
    record.lastWriteTime = 0;
    record.size = 0;
    record.device = 0;
    record.inode = inode;
    record.isLink = S_ISLNK(type);
    record.isDirectory = S_ISDIR(type);
    uint8_t attributes = 0;
    if (S_ISDIR(type))
        attributes |= kAttrDirectory;
    else if (S_ISREG(type))
        attributes |= kAttrArchive;
    else if (type != 0 && !S_ISLNK(type))
        attributes |= kAttrSystem;
    if (name[0] == '.') attributes |= kAttrHidden;
    record.attributes = attributes != 0 ? attributes : static_cast<uint8_t>(kAttrNormal);
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The next entry worth reporting. An entry removed between readdir and statx is skipped: it no
// longer exists, and the list must not name it. Any other stat failure still reports the entry
// with what the directory knows.
bool ReadEntry(DIR* dir, FindRecord& record) {
    int dirFd = dirfd(dir);
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) return false;
        if (IsDotOrDotDot(entry->d_name)) continue;
        record.name = entry->d_name;
        if (FillRecord(dirFd, entry->d_name, entry->d_name, record)) return true;
        if (errno == ENOENT) continue;
        FillFromDirent(entry->d_name, entry->d_type, entry->d_ino, record);
        return true;
    }
}

}  // namespace

namespace {

// Opens a path longer than the kernel takes in one call in pieces, each piece a run of whole
// components short enough for one call, relative to the folder before. The folders on the way
// are opened only to be passed through (O_PATH: searching them is all a path needs); the last
// piece is opened with `flags`. -1 when any piece fails.
int OpenInPieces(const std::string& path, int flags) {
    constexpr size_t kPiece = PATH_MAX / 2;
    int fd = AT_FDCWD;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.size();
        if (end - start > kPiece) {
            end = path.rfind('/', start + kPiece);
            if (end == std::string::npos || end <= start) {
                if (fd != AT_FDCWD) close(fd);
                return -1;  // one name longer than a piece: no entry of this system
            }
        }
        std::string piece = path.substr(start, end - start);
        if (piece.empty()) piece = "/";
        const bool last = end >= path.size() - 1;  // a trailing "/" adds nothing to open
        int next = openat(fd, piece.c_str(), last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd != AT_FDCWD) close(fd);
        if (next < 0) return -1;
        fd = next;
        if (last) return fd;
        start = end + 1;
    }
    if (fd != AT_FDCWD) close(fd);
    return -1;
}

DIR* OpenLongFolder(const std::string& path) {
    int fd = OpenInPieces(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) close(fd);
    return dir;
}

// A probe of a path too long for one call: the folder above its last name is opened in pieces
// and the probe runs on that name, relative to it. The name keeps the path's trailing "/", which
// asks for a folder as it does in one call.
template <typename Probe>
bool ProbeLongPath(const std::string& path, Probe probe) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos || slash + 1 >= end) return false;
    int folder = OpenInPieces(slash == 0 ? std::string("/") : path.substr(0, slash),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    bool result = probe(folder, path.substr(slash + 1).c_str());
    close(folder);
    return result;
}

bool StatFollowing(const std::string& path, struct stat& info) {
    if (stat(path.c_str(), &info) == 0) return true;
    if (errno != ENAMETOOLONG) return false;
    return ProbeLongPath(path, [&info](int folder, const char* name) {
        return fstatat(folder, name, &info, 0) == 0;
    });
}

}  // namespace

namespace {

FindHandlePtr HandleOf(int fd) {
    return FindHandlePtr(new FindHandle{nullptr, fd});
}

int FdOf(const FindHandle& handle) {
    return handle.dir ? dirfd(handle.dir) : handle.fd;
}

int OpenFolderFd(const std::string& path, int flags) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = path.empty() ? ENOENT : EINVAL;
        return -1;
    }
    int fd = open(path.c_str(), flags);
    if (fd < 0 && errno == ENAMETOOLONG) fd = OpenInPieces(path, flags);
    return fd;
}

FolderIdentity IdentityOfFd(const struct stat& status) {
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace

FindHandlePtr OpenNamedFolder(const std::string& nativeFolder, FolderIdentity& identity) {
    const int fd = OpenFolderFd(nativeFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    identity = IdentityOfFd(status);
    return HandleOf(fd);
}

FindHandlePtr OpenListedFolder(const std::string& nativeFolder, const FolderIdentity& listed) {
    const int fd = OpenFolderFd(nativeFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !(IdentityOfFd(status) == listed)) {
        close(fd);
        errno = ESTALE;
        return nullptr;
    }
    return HandleOf(fd);
}

bool IdentityOfFolder(const std::string& nativeFolder, FolderIdentity& identity) {
    struct stat status;
    if (nativeFolder.empty() || nativeFolder.find('\0') != std::string::npos ||
        !StatFollowing(nativeFolder, status) || !S_ISDIR(status.st_mode))
        return false;
    identity = IdentityOfFd(status);
    return true;
}

FindHandlePtr FindFirstEntry(const std::string& nativeFolder, FindRecord& record) {
    DIR* dir = opendir(nativeFolder.c_str());
    if (!dir && errno == ENAMETOOLONG) dir = OpenLongFolder(nativeFolder);
    if (!dir) return nullptr;
    FindHandlePtr handle(new FindHandle{dir});
    if (!ReadEntry(dir, record)) return nullptr;
    return handle;
}

bool FindNextEntry(FindHandle& handle, FindRecord& record) {
    if (!handle.dir && handle.fd >= 0) {
        handle.dir = fdopendir(handle.fd);
        if (!handle.dir) return false;
        handle.fd = -1;
    }
    return handle.dir && ReadEntry(handle.dir, record);
}

FindHandlePtr ReadFolderNames(const std::string& nativeFolder, std::vector<EntryName>& names) {
    names.clear();
    DIR* dir = opendir(nativeFolder.c_str());
    if (!dir && errno == ENAMETOOLONG) dir = OpenLongFolder(nativeFolder);
    if (!dir) return nullptr;
    FindHandlePtr handle(new FindHandle{dir});
    while (struct dirent* entry = readdir(dir)) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        names.push_back(EntryName{entry->d_name, entry->d_type, entry->d_ino});
    }
    return handle;
}

bool ExamineEntry(const FindHandle& handle, const EntryName& entry, FindRecord& record) {
    if (FdOf(handle) < 0) return false;
    record.name = entry.name;
    if (FillRecord(FdOf(handle), entry.name.c_str(), entry.name.c_str(), record)) return true;
    if (errno == ENOENT) return false;
    FillFromDirent(entry.name.c_str(), entry.type, static_cast<ino_t>(entry.inode), record);
    return true;
}

FolderEntries::FolderEntries(const FindHandle& handle, std::vector<char>& buffer)
    : fd_(FdOf(handle)), buffer_(buffer) {
    if (buffer_.size() < kFolderBufferBytes) buffer_.resize(kFolderBufferBytes);
}

bool FolderEntries::Next(std::string_view& name, FindRecord& record) {
    while (fd_ >= 0) {
        if (offset_ == filled_) {
            const ssize_t read = getdents64(fd_, buffer_.data(), buffer_.size());
            if (read <= 0) {
                fd_ = -1;  // the end, or a folder that can no longer be read
                return false;
            }
            offset_ = 0;
            filled_ = static_cast<size_t>(read);
        }
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + offset_);
        offset_ += entry->d_reclen;
        const char* entryName = entry->d_name;
        if (IsDotOrDotDot(entryName)) continue;
        if (!FillRecord(fd_, entryName, entryName, record)) {
            if (errno == ENOENT) continue;  // gone since the listing: the list must not name it
            FillFromDirent(entryName, entry->d_type, static_cast<ino_t>(entry->d_ino), record);
        }
        name = entryName;
        return true;
    }
    return false;
}

bool AttributesByType(const EntryName& entry, uint8_t& attributes, bool& isDirectory) {
    if (entry.type == DT_UNKNOWN || entry.type == DT_LNK) return false;
    FindRecord record;
    FillFromDirent(entry.name.c_str(), entry.type, static_cast<ino_t>(entry.inode), record);
    attributes = record.attributes;
    isDirectory = record.isDirectory;
    return true;
}

bool StatEntry(const std::string& nativePath, FindRecord& record) {
    if (nativePath.empty()) return false;
    std::string_view path = nativePath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string name(slash == std::string_view::npos || path.size() == 1 ? path
                                                                         : path.substr(slash + 1));
    bool filled = FillRecord(AT_FDCWD, nativePath.c_str(), name.c_str(), record);
    if (!filled && errno == ENAMETOOLONG) {
        filled = ProbeLongPath(nativePath, [&](int folder, const char* last) {
            return FillRecord(folder, last, name.c_str(), record);
        });
    }
    if (!filled) return false;
    record.name = std::move(name);
    return true;
}

std::string FileTimeToText(int64_t secondsSinceEpoch) {
    static const std::string kFailed = "1900/01/01 00:00";
    time_t time = static_cast<time_t>(secondsSinceEpoch);
    if (static_cast<int64_t>(time) != secondsSinceEpoch) return kFailed;
    struct tm local;
    if (!localtime_r(&time, &local)) return kFailed;
    long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < 0 || year > 9999) return kFailed;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d", year, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

bool PathExistsNative(const std::string& nativePath) {
    if (nativePath.empty()) return false;
    int fd = open(nativePath.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0 && errno == ENAMETOOLONG) {
        return ProbeLongPath(nativePath, [](int folder, const char* name) {
            int entry = openat(folder, name, O_PATH | O_CLOEXEC);
            if (entry >= 0) close(entry);
            return entry >= 0;
        });
    }
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool DirectoryExistsNative(const std::string& nativePath) {
    struct stat info;
    return !nativePath.empty() && StatFollowing(nativePath, info) && S_ISDIR(info.st_mode);
}

bool FileExistsNative(const std::string& nativePath) {
    struct stat info;
    return !nativePath.empty() && StatFollowing(nativePath, info) && !S_ISDIR(info.st_mode);
}

}  // namespace kestrel
