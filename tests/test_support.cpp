/*
 * Implements the fixtures that tests build on: temporary folders, environment variables, scratch
 * mounts and small file helpers. The classes undo their change in the destructor, so the order of
 * declaration matters: a ScratchMount on a folder inside a TempDir must be declared after it,
 * because a folder cannot be removed while something is mounted on it. Setup failures are reported
 * in different ways: TempDir and WriteFile throw, ScratchMount records a reason, and ReadFile and
 * FolderNames return empty results.
 */
#include "test_support.h"

#include "index/search_list.h"

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrel::testing {

// Pieces are joined without a separator, so two lists that split the same text differently compare
// equal. Drive counts do get a comma each, which keeps "1", "23" apart from "12", "3".
std::string WholeListText(const SearchList& list) {
    const auto join = [](const std::vector<std::string>& pieces) {
        std::string text;
        for (const std::string& piece : pieces) text += piece;
        return text;
    };
    std::string text = join(list.FolderPathsText()) + "|" + join(list.FolderInfosText()) + "|" +
                       join(list.FileNamesText()) + "|" + join(list.FileInfosText()) + "|";
    for (const std::string& line : list.FolderDriveCounts) text += line + ",";
    text += "|";
    for (const std::string& line : list.FileDriveCounts) text += line + ",";
    return text;
}

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
    // pattern is the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Fixtures may hold read-only folders; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // The iterator yields a folder before it descends into it, so the new mode is in place in
        // time. Links are left out because chmod follows them and would change a target that may
        // lie outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, error);
}

ScratchMount::ScratchMount(const std::string& folder, const std::string& options)
    : folder_(folder) {
    // Once per thread: the namespace is the calling thread's from then on. Its mounts are made
    // private so that none travels back to the namespace the test came from.
    static thread_local std::string namespaceError = [] {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount --make-rprivate: ") + std::strerror(errno);
        return std::string();
    }();
    if (!namespaceError.empty()) {
        reason_ = "no mount namespace of our own (" + namespaceError + ")";
        return;
    }
    if (mount("kestrel-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = "cannot mount a tmpfs (" + std::string(std::strerror(errno)) + ")";
        return;
    }
    mounted_ = true;
}

bool ScratchMount::MakeReadOnly() {
    // A remount changes the flags of the existing mount, so its source and type can be null.
    return mounted_ &&
           mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

ScratchMount::~ScratchMount() {
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

// Only the pointer to the name is kept, so the name must outlive the object; a string literal
// does. The old value is copied because setenv may invalidate what getenv returned. An empty old_
// means the variable was not set, which differs from set to an empty text.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_, old_->c_str(), 1);
    else
        unsetenv(name_);
}

void WriteFile(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers it.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void MakeDir(const std::string& path) {
    std::filesystem::create_directories(path);
}

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void SetTimes(const std::string& path, long long seconds) {
    struct timeval times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    // lutimes sets the times of a link itself, not those of its target.
    lutimes(path.c_str(), times);
}

void WriteDrivesIni(const std::string& appDir,
                    const std::vector<std::pair<char, std::string>>& drives) {
    std::string text = "[drives]\n";
    for (const auto& [letter, folder] : drives)
        text += std::string(1, letter) + "=" + folder + "\n";
    // WriteFile creates the data folder when needed. The pair 'C' and "/tmp/c" becomes the line
    // "C=/tmp/c".
    WriteFile(appDir + "/data/drives.ini", text);
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order, so sorting is what lets tests compare the result with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kestrel::testing
