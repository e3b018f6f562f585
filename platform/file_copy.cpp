#include "platform/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/error_text.h"
#include "platform/find_entry.h"

namespace kestrel {

namespace {

constexpr size_t kChunk = size_t{1} << 20;

std::string BaseName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An open descriptor, closed when the object goes.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;  // closes once
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Every source and target below the ones the person picked is reached relative to its opened
// folder, never by following a link: a name swapped for a link or a FIFO between the look at it
// and its use (from the progress callback, say) is refused instead of followed or waited on, and
// what is copied (bytes and mode) is judged by what was opened.
class Copier {
  public:
    Copier(const CopyCallbacks& callbacks, CopyResult& result)
        : callbacks_(callbacks), result_(result) {}

    void Measure(const std::string& source) {
        struct stat status;
        if (lstat(source.c_str(), &status) != 0) return;
        if (S_ISDIR(status.st_mode)) {
            FindRecord record;
            for (FindHandlePtr find = FindFirstEntry(source, record); find;) {
                Measure(source + "/" + record.name);
                if (!FindNextEntry(*find, record)) break;
            }
            return;
        }
        ++progress_.filesTotal;
        if (S_ISREG(status.st_mode)) progress_.bytesTotal += static_cast<uint64_t>(status.st_size);
    }

    // One source the person picked into the folder: both are taken as named (links on the way
    // followed); the source itself, when a link, is copied as a link. False when the whole copy
    // stops (cancel).
    bool CopyPicked(const std::string& source, const std::string& folder) {
        std::string trimmed = source;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        const size_t slash = trimmed.find_last_of('/');
        const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        const std::string sourceFolder =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
        Descriptor sourceDir(open(sourceFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!sourceDir.Valid()) return Fail("コピー元が見つかりません", source, errno);
        Descriptor targetDir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!targetDir.Valid()) return Fail("コピー先に書き込めません", folder, errno);
        const std::string target = (folder == "/" ? "" : folder) + "/" + name;
        return Copy(sourceDir.Get(), name, source, targetDir.Get(), target);
    }

    const CopyProgress& Progress() const { return progress_; }

  private:
    // `name` in sourceDir to the same name in targetDir; source and target are the paths a
    // person reads (progress, messages, the copied list).
    bool Copy(int sourceDir, const std::string& name, const std::string& source, int targetDir,
              const std::string& target) {
        struct stat status;
        if (fstatat(sourceDir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Fail("コピー元が見つかりません", source);
        progress_.current = source;
        if (!Report()) return false;
        if (S_ISDIR(status.st_mode)) return CopyFolder(sourceDir, name, source, targetDir, target);
        if (S_ISLNK(status.st_mode)) return CopyLink(sourceDir, name, source, targetDir, target);
        if (!S_ISREG(status.st_mode)) return Fail("通常のファイルではありません", source);
        return CopyFile(sourceDir, name, source, targetDir, target, status);
    }

    bool Report() {
        if (callbacks_.progress && !callbacks_.progress(progress_)) result_.cancelled = true;
        return !result_.cancelled;
    }

    bool Fail(const char* what, const std::string& path, int error = 0) {
        if (result_.error.empty()) {
            result_.error = std::string(what) + ": " + path;
            if (error) result_.error += " (" + ErrorText(error) + ")";
        }
        return true;  // a failed file does not stop the others
    }

    // Whether the target may be written: absent, or the person says so.
    bool MayReplace(int targetDir, const std::string& name, const std::string& target, bool& stop) {
        struct stat status;
        if (fstatat(targetDir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return true;
        if (S_ISDIR(status.st_mode)) return false;
        if (replaceAll_) return true;
        OverwriteAnswer answer =
            callbacks_.askOverwrite ? callbacks_.askOverwrite(target) : OverwriteAnswer::No;
        if (answer == OverwriteAnswer::Cancel) {
            result_.cancelled = true;
            stop = true;
            return false;
        }
        if (answer == OverwriteAnswer::YesToAll) replaceAll_ = true;
        return answer != OverwriteAnswer::No;
    }

    bool CopyFolder(int sourceDir, const std::string& name, const std::string& source,
                    int targetDir, const std::string& target) {
        Descriptor in(
            openat(sourceDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (!in.Valid() || fstat(in.Get(), &status) != 0)
            return Fail("コピー元を開けません", source, errno);
        struct stat existing;
        if (fstatat(targetDir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISDIR(existing.st_mode)) return Fail("同じ名前のファイルがあります", target);
        } else if (mkdirat(targetDir, name.c_str(), (status.st_mode & 07777) | S_IRWXU) != 0) {
            return Fail("フォルダを作成できません", target, errno);
        }
        // The folder's contents go into the folder opened here, whatever its name points at
        // later; a link put in its place before this open is refused.
        Descriptor out(
            openat(targetDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!out.Valid()) return Fail("フォルダを作成できません", target, errno);
        // The listing reads a descriptor of its own: closedir closes it.
        const int listed = openat(in.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!dir) {
            if (listed >= 0) close(listed);
            return Fail("コピー元を開けません", source, errno);
        }
        bool go = true;
        while (const dirent* entry = readdir(dir)) {
            const std::string child = entry->d_name;
            if (child == "." || child == "..") continue;
            if (!Copy(in.Get(), child, source + "/" + child, out.Get(), target + "/" + child)) {
                go = false;
                break;
            }
        }
        closedir(dir);
        if (!go) return false;
        fchmod(out.Get(), status.st_mode & 07777);
        // The folder is a target too: a browsed folder shows a row for it once it is complete.
        result_.copied.push_back(target);
        return true;
    }

    bool CopyLink(int sourceDir, const std::string& name, const std::string& source, int targetDir,
                  const std::string& target) {
        std::string value(4096, '\0');
        ssize_t length = readlinkat(sourceDir, name.c_str(), value.data(), value.size());
        if (length < 0) return Fail("リンクを読めません", source, errno);
        value.resize(static_cast<size_t>(length));
        bool stop = false;
        if (!MayReplace(targetDir, name, target, stop)) return !stop;
        // Made under a temporary name and renamed, like a file.
        const std::string temporary = name + ".kestrel-link-" + std::to_string(getpid());
        if (symlinkat(value.c_str(), targetDir, temporary.c_str()) != 0)
            return Fail("リンクを作成できません", target, errno);
        if (renameat(targetDir, temporary.c_str(), targetDir, name.c_str()) != 0) {
            const int error = errno;
            unlinkat(targetDir, temporary.c_str(), 0);
            return Fail("リンクを作成できません", target, error);
        }
        ++progress_.filesDone;
        result_.copied.push_back(target);
        return Report();
    }

    bool CopyFile(int sourceDir, const std::string& name, const std::string& source, int targetDir,
                  const std::string& target, const struct stat& looked) {
        bool stop = false;
        if (!MayReplace(targetDir, name, target, stop)) {
            progress_.bytesDone += static_cast<uint64_t>(looked.st_size);
            ++progress_.filesDone;
            return !stop;
        }
        // O_NONBLOCK: a FIFO put in the file's place must not hold the thread until a writer
        // comes; O_NOFOLLOW: a link put there is not the file that was picked.
        Descriptor in(
            openat(sourceDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!in.Valid()) return Fail("コピー元を開けません", source, errno);
        struct stat status;
        if (fstat(in.Get(), &status) != 0) return Fail("コピー元を開けません", source, errno);
        if (!S_ISREG(status.st_mode)) return Fail("通常のファイルではありません", source);
        AtomicFile out(targetDir, name);
        if (!out.Open()) return Fail("コピー先に書き込めません", target, errno);
        std::string buffer(kChunk, '\0');
        bool ok = true;
        int error = 0;
        for (;;) {
            ssize_t got = read(in.Get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (got < 0) ok = false, error = errno;
                break;
            }
            if (!out.Write(std::string_view(buffer.data(), static_cast<size_t>(got)))) {
                ok = false;
                error = errno;
                break;
            }
            progress_.bytesDone += static_cast<uint64_t>(got);
            if (!Report()) break;  // the temporary file goes with `out`
        }
        if (result_.cancelled) return false;
        if (ok) {
            // The mode and times of the file that was read, not of what its name shows now.
            fchmod(out.Descriptor(), status.st_mode & 07777);
            const struct timespec times[2] = {status.st_atim, status.st_mtim};
            futimens(out.Descriptor(), times);
            ok = out.Commit();
        }
        if (!ok) return Fail("コピー先に書き込めません", target, error ? error : errno);
        ++progress_.filesDone;
        result_.copied.push_back(target);
        return Report();
    }

    const CopyCallbacks& callbacks_;
    CopyResult& result_;
    CopyProgress progress_;
    bool replaceAll_ = false;
};

// Whether `inner` is `outer` or lies inside it (by device and inode of each folder on the way).
bool Within(const std::string& inner, const std::string& outer) {
    struct stat outerStatus;
    if (stat(outer.c_str(), &outerStatus) != 0) return false;
    std::string path = inner;
    for (;;) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && status.st_dev == outerStatus.st_dev &&
            status.st_ino == outerStatus.st_ino)
            return true;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/") return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace

CopyResult CopyIntoFolder(const std::vector<std::string>& sources, const std::string& folder,
                          const CopyCallbacks& callbacks) {
    CopyResult result;
    Copier copier(callbacks, result);
    for (const std::string& source : sources) copier.Measure(source);
    for (const std::string& source : sources) {
        const std::string target = (folder == "/" ? "" : folder) + "/" + BaseName(source);
        struct stat a, b;
        const bool same = stat(source.c_str(), &a) == 0 && stat(target.c_str(), &b) == 0 &&
                          a.st_dev == b.st_dev && a.st_ino == b.st_ino;
        if (same || Within(folder, source)) {
            if (result.error.empty()) result.error = "コピー元とコピー先が同じです: " + source;
            continue;
        }
        if (!copier.CopyPicked(source, folder)) break;
    }
    return result;
}

}  // namespace kestrel
