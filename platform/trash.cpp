#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/error_text.h"

namespace kestrel {

namespace {

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(const char* what, int error) {
    return std::string(what) + ": " + ErrorText(error);
}

// A folder of ours: made with mode 0700 when missing; an existing one must be a real folder
// (not a link another user placed there) that we own.
bool OwnFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == getuid();
}

bool MakeTrash(const std::string& trash) {
    return OwnFolder(trash) && OwnFolder(trash + "/files") && OwnFolder(trash + "/info");
}

// The top folder of the file system the path lies on: the highest folder above it on the same
// device.
std::string TopFolder(const std::string& path, dev_t device) {
    std::string top = path;
    while (top != "/") {
        std::string up = Parent(top);
        struct stat status;
        if (stat(up.c_str(), &status) != 0 || status.st_dev != device) break;
        top = up;
    }
    return top;
}

std::string DeletionDate() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

constexpr size_t kNameMax = 255;  // bytes of one name on the file systems we meet
constexpr std::string_view kInfoSuffix = ".trashinfo";

// The name a trashed file gets in files/ (attempt 1: its own; then ".2", ".3", ...), short
// enough that the info file's name "<name>.trashinfo" is a name too. A longer name is cut at a
// character's start: the trash keeps the real one in Path=.
std::string TrashName(const std::string& name, int attempt) {
    const std::string suffix = attempt == 1 ? "" : "." + std::to_string(attempt);
    const size_t room = kNameMax - kInfoSuffix.size() - suffix.size();
    if (name.size() <= room) return name + suffix;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + suffix;
}

// Creates info/<name>.trashinfo under a name that neither info/ nor files/ holds yet; returns
// the name chosen, empty on failure.
std::string ReserveName(const std::string& trash, const std::string& name, const std::string& info,
                        std::string& reason) {
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string candidate = TrashName(name, attempt);
        std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            reason = Reason("ゴミ箱の情報ファイルを作成できません", errno);
            return {};
        }
        struct stat status;
        if (lstat((trash + "/files/" + candidate).c_str(), &status) == 0) {
            close(fd);
            unlink(infoPath.c_str());
            continue;
        }
        const bool written =
            write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size()) &&
            fsync(fd) == 0;
        const int error = errno;
        close(fd);
        if (!written) {
            unlink(infoPath.c_str());
            reason = Reason("ゴミ箱の情報ファイルを書き込めません", error);
            return {};
        }
        return candidate;
    }
    reason = "ゴミ箱に空いた名前がありません";
    return {};
}

}  // namespace

std::string HomeTrashFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/Trash";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/Trash";
    return {};
}

std::string EncodeTrashPath(const std::string& nativePath) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : nativePath) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

std::string TrashFolderFor(const std::string& nativePath, std::string& reason) {
    struct stat item;
    if (nativePath.empty() || nativePath[0] != '/' || lstat(nativePath.c_str(), &item) != 0) {
        reason = Reason("ファイルが見つかりません", errno ? errno : ENOENT);
        return {};
    }
    const std::string home = HomeTrashFolder();
    if (home.empty()) {
        reason = "ホームフォルダが分かりません";
        return {};
    }
    // The home trash is made first so that its device can be compared; its parents are the
    // user's own data folders (DESIGN: a missing one must not send the file elsewhere).
    if (MakeDirectories(Parent(home)) && MakeTrash(home)) {
        struct stat trash;
        if (stat(home.c_str(), &trash) == 0 && trash.st_dev == item.st_dev) return home;
    }
    const std::string top = TopFolder(Parent(nativePath), item.st_dev);
    const std::string uid = std::to_string(getuid());
    struct stat shared;
    const std::string sharedTrash = top == "/" ? "/.Trash" : top + "/.Trash";
    if (lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) && MakeTrash(sharedTrash + "/" + uid))
        return sharedTrash + "/" + uid;
    const std::string own = (top == "/" ? "" : top) + "/.Trash-" + uid;
    if (MakeTrash(own)) return own;
    reason = "このファイルシステムにはゴミ箱を作成できません";
    return {};
}

bool MoveToTrash(const std::string& nativePath, std::string& reason) {
    std::string path = nativePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string trash = TrashFolderFor(path, reason);
    if (trash.empty()) return false;
    const std::string info =
        "[Trash Info]\nPath=" + EncodeTrashPath(path) + "\nDeletionDate=" + DeletionDate() + "\n";
    const std::string name = ReserveName(trash, BaseName(path), info, reason);
    if (name.empty()) return false;
    const std::string infoPath = trash + "/info/" + name + ".trashinfo";
    const std::string target = trash + "/files/" + name;
    // rename() never copies: a file that cannot be moved within its file system stays put.
    if (rename(path.c_str(), target.c_str()) != 0) {
        reason = Reason("ゴミ箱に移動できません", errno);
        unlink(infoPath.c_str());
        return false;
    }
    SyncFolder(trash + "/files");
    return true;
}

}  // namespace kestrel
