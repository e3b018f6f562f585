#include "platform/file_copy.h"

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

    // False when the whole copy stops (cancel).
    bool Copy(const std::string& source, const std::string& target) {
        struct stat status;
        if (lstat(source.c_str(), &status) != 0) return Fail("コピー元が見つかりません", source);
        progress_.current = source;
        if (!Report()) return false;
        if (S_ISDIR(status.st_mode)) return CopyFolder(source, target, status);
        if (S_ISLNK(status.st_mode)) return CopyLink(source, target);
        if (!S_ISREG(status.st_mode)) return Fail("通常のファイルではありません", source);
        return CopyFile(source, target, status);
    }

    const CopyProgress& Progress() const { return progress_; }

  private:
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
    bool MayReplace(const std::string& target, bool& stop) {
        struct stat status;
        if (lstat(target.c_str(), &status) != 0) return true;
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

    bool CopyFolder(const std::string& source, const std::string& target,
                    const struct stat& status) {
        struct stat existing;
        if (lstat(target.c_str(), &existing) == 0) {
            if (!S_ISDIR(existing.st_mode)) return Fail("同じ名前のファイルがあります", target);
        } else if (mkdir(target.c_str(), (status.st_mode & 07777) | S_IRWXU) != 0) {
            return Fail("フォルダを作成できません", target, errno);
        }
        FindRecord record;
        for (FindHandlePtr find = FindFirstEntry(source, record); find;) {
            if (!Copy(source + "/" + record.name, target + "/" + record.name)) return false;
            if (!FindNextEntry(*find, record)) break;
        }
        chmod(target.c_str(), status.st_mode & 07777);
        // The folder is a target too: a browsed folder shows a row for it once it is complete.
        result_.copied.push_back(target);
        return true;
    }

    bool CopyLink(const std::string& source, const std::string& target) {
        std::string value(4096, '\0');
        ssize_t length = readlink(source.c_str(), value.data(), value.size());
        if (length < 0) return Fail("リンクを読めません", source, errno);
        value.resize(static_cast<size_t>(length));
        bool stop = false;
        if (!MayReplace(target, stop)) return !stop;
        // Made under a temporary name and renamed, like a file.
        const std::string temporary = target + ".kestrel-link-" + std::to_string(getpid());
        if (symlink(value.c_str(), temporary.c_str()) != 0)
            return Fail("リンクを作成できません", target, errno);
        if (rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            unlink(temporary.c_str());
            return Fail("リンクを作成できません", target, error);
        }
        ++progress_.filesDone;
        result_.copied.push_back(target);
        return Report();
    }

    bool CopyFile(const std::string& source, const std::string& target, const struct stat& status) {
        bool stop = false;
        if (!MayReplace(target, stop)) {
            progress_.bytesDone += static_cast<uint64_t>(status.st_size);
            ++progress_.filesDone;
            return !stop;
        }
        int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail("コピー元を開けません", source, errno);
        AtomicFile out(target);
        if (!out.Open()) {
            const int error = errno;
            close(in);
            return Fail("コピー先に書き込めません", target, error);
        }
        std::string buffer(kChunk, '\0');
        bool ok = true;
        int error = 0;
        for (;;) {
            ssize_t got = read(in, buffer.data(), buffer.size());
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
        close(in);
        if (result_.cancelled) return false;
        if (ok && out.Finish()) {
            chmod(out.TemporaryPath().c_str(), status.st_mode & 07777);
            const struct timespec times[2] = {status.st_atim, status.st_mtim};
            utimensat(AT_FDCWD, out.TemporaryPath().c_str(), times, 0);
            ok = out.Commit();
        } else {
            ok = false;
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
        if (!copier.Copy(source, target)) break;
    }
    return result;
}

}  // namespace kestrel
