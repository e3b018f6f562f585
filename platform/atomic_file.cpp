#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>

namespace kestrel {
namespace {

// One read or write call moves at most this much: Linux caps a single transfer just below 2 GiB.
constexpr size_t kMaxTransfer = size_t{1} << 30;

std::string RandomSuffix() {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 generator(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(1));
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, '0');
    for (char& c : suffix) c = kChars[generator() % (sizeof kChars - 1)];
    return suffix;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, std::min(size, kMaxTransfer));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;  // nothing accepted: the disk is full
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Temporary files are named "<target>.tmp-<pid>-<8 letters or digits>". Returns the writer's
// pid, or 0 when the name is not one of ours.
pid_t TemporaryWriter(std::string_view name) {
    const size_t mark = name.rfind(".tmp-");
    if (mark == std::string_view::npos || mark == 0) return 0;
    std::string_view rest = name.substr(mark + 5);
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9) return 0;
    std::string_view suffix = rest.substr(dash + 1);
    if (suffix.size() != 8) return 0;
    for (char c : suffix)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

// Temporary files carry the pid of the process that writes them: one left behind by a process
// that was killed mid-write (a large list is hundreds of megabytes) can be told from the file of
// another live process, which stays.
void RemoveTemporariesOfDeadWriters(int folderFd, std::string_view prefix) {
    const int readFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0) return;
    DIR* dir = fdopendir(readFd);
    if (!dir) {
        close(readFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) continue;
        pid_t pid = TemporaryWriter(name);
        if (pid <= 0) continue;
        // EPERM: alive, only someone else's.
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(dir), std::string(name).c_str(), 0);
    }
    closedir(dir);
}

void RemoveTemporariesOfDeadWriters(const std::string& folder, std::string_view prefix) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    RemoveTemporariesOfDeadWriters(fd, prefix);
    close(fd);
}

// The temporaries of `path` relative to folderFd: "<name>.tmp-..." in the path's folder.
void RemoveStaleTemporaries(int folderFd, const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string prefix =
        (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
    if (folderFd != AT_FDCWD) {
        RemoveTemporariesOfDeadWriters(folderFd, prefix);
        return;
    }
    RemoveTemporariesOfDeadWriters(slash == std::string::npos ? "." : path.substr(0, slash),
                                   prefix);
}

// The permission bits of group and others that the file's folder gives them no way to use: a
// folder they may not search keeps them from every file inside.
mode_t WithheldByFolder(int folderFd, const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat status;
    if (fstatat(folderFd, folder.c_str(), &status, 0) != 0) return 0;
    mode_t withheld = 0;
    if (!(status.st_mode & S_IXGRP)) withheld |= S_IRWXG;
    if (!(status.st_mode & S_IXOTH)) withheld |= S_IRWXO;
    return withheld;
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : folderFd_(AT_FDCWD), path_(std::move(path)) {}

AtomicFile::AtomicFile(int folderFd, std::string name)
    : folderFd_(folderFd), path_(std::move(name)) {}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !tempPath_.empty()) unlinkat(folderFd_, tempPath_.c_str(), 0);
}

// The temporary file is created by open() with 0666 rather than mkstemp, so the process umask
// gives it the mode any new file of the program would get, without reading the umask (which only
// exists as a racy set-and-restore). Replacing a file keeps that file's permission bits. Either
// way the file gets no access its folder withholds: in a private folder (the data folder, whose
// lists name every file of the disks) it stays private, also where it once was not.
bool AtomicFile::Open() {
    if (fd_ >= 0 || finished_ || committed_ || path_.empty()) return false;
    RemoveStaleTemporaries(folderFd_, path_);
    const mode_t withheld = WithheldByFolder(folderFd_, path_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = path_ + ".tmp-" + std::to_string(getpid()) + "-" + RandomSuffix();
        int fd = openat(folderFd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0666 & ~withheld);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        fd_ = fd;
        tempPath_ = std::move(candidate);
        ok_ = true;
        struct stat old;
        if (fstatat(folderFd_, path_.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode))
            fchmod(fd_, old.st_mode & 07777 & ~withheld);
        return true;
    }
    return false;
}

bool AtomicFile::Write(std::string_view bytes) {
    if (fd_ < 0 || finished_) return false;
    if (!ok_) return false;
    if (!WriteAll(fd_, bytes.data(), bytes.size())) ok_ = false;
    return ok_;
}

bool AtomicFile::Sync() {
    if (fd_ < 0 || finished_ || !ok_) return false;
    while (fsync(fd_) != 0) {
        if (errno == EINTR) continue;
        ok_ = false;
        return false;
    }
    return true;
}

// Finish does not wait for the disk: the rename already guarantees that readers see either the
// old or the new file, and most files (settings) are not worth a wait on every write. The list
// files, which a record names after they are written, call Sync first.
bool AtomicFile::Finish() {
    if (finished_) return ok_;
    if (fd_ < 0) return false;
    // Linux releases the descriptor even when close reports EINTR; only real errors (a full
    // disk on a network file system) make the file bad.
    if (close(fd_) != 0 && errno != EINTR) ok_ = false;
    fd_ = -1;
    finished_ = true;
    return ok_;
}

bool AtomicFile::Commit() {
    if (committed_) return true;
    if (!finished_ && !Finish()) return false;
    if (!ok_ || tempPath_.empty()) return false;
    if (renameat(folderFd_, tempPath_.c_str(), folderFd_, path_.c_str()) != 0) return false;
    committed_ = true;
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view content) {
    AtomicFile file(path);
    return file.Open() && file.Write(content) && file.Commit();
}

bool ReadWholeFile(const std::string& path, std::string& content, size_t maxBytes) {
    content.clear();
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before fstat can refuse it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > maxBytes) {
        close(fd);
        return false;
    }
    // The size is a hint only: the file may change while it is read, and /proc files say 0. One
    // spare byte lets the final zero-length read happen without growing the buffer.
    size_t expected = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    std::string buffer;
    buffer.resize(std::max<size_t>(expected + 1, 4096));
    size_t used = 0;
    for (;;) {
        if (used == buffer.size()) buffer.resize(buffer.size() + buffer.size() / 2);
        ssize_t count =
            read(fd, buffer.data() + used, std::min(buffer.size() - used, kMaxTransfer));
        if (count < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (count == 0) break;
        used += static_cast<size_t>(count);
        // A file that grows while it is read, or a kernel file without a size, still ends here.
        if (used > maxBytes) {
            close(fd);
            return false;
        }
    }
    close(fd);
    buffer.resize(used);
    content = std::move(buffer);
    return true;
}

bool SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do result = fsync(fd);
    while (result != 0 && errno == EINTR);
    close(fd);
    return result == 0;
}

void RemoveDeadWritersFiles(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    RemoveTemporariesOfDeadWriters(path, "");
}

bool FileExists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    // Each prefix ending before a "/" is a parent; the path itself comes last.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/') continue;
        if (path[pos - 1] == '/') continue;  // "//" or the trailing slash
        std::string prefix = path.substr(0, pos);
        if (mkdir(prefix.c_str(), 0777) == 0) continue;
        // An existing folder may answer EACCES or EROFS instead of EEXIST.
        struct stat info;
        if (stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace kestrel
