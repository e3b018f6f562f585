// Fixtures for the engine tests: a temporary application folder with data/drives.ini pointing
// at fixture trees made by the test itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {
class SearchList;
}

namespace kestrel::testing {

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;  // owns the folder on disk
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view relative) const;

  private:
    std::string path_;
};

// Sets (or, with nullopt, removes) an environment variable for the object's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;  // restores once
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Creates the file (and its parent folders) with the given content.
void WriteFile(const std::string& path, std::string_view content);
void MakeDir(const std::string& path);
std::string ReadFile(const std::string& path);
// All four lists and both drive-run tables of a list as one text, to compare whole lists.
std::string WholeListText(const SearchList& list);
// The names in a folder, sorted, hidden ones included (a left-over temporary file would be one);
// empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);
// Sets the modification (and access) time, seconds since the epoch.
void SetTimes(const std::string& path, long long seconds);

// A file system of its own (tmpfs with the mount options given, as "size=256k") mounted
// on an existing folder, and unmounted when the object goes. The mount happens in a mount
// namespace of the test's own, so nothing outside the test sees it, and a test killed half-way
// leaves nothing mounted; within the test it is seen by the thread that made the object and by
// the threads started after it (threads started before keep the old view). Mounting needs the
// right to (root here); without it Mounted() is false and Reason() says why, for a skip.
class ScratchMount {
  public:
    ScratchMount(const std::string& folder, const std::string& options);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;  // unmounts once
    ScratchMount& operator=(const ScratchMount&) = delete;
    bool Mounted() const { return mounted_; }
    // Mounts it again read-only, its files kept; false when that fails.
    bool MakeReadOnly();
    const std::string& Reason() const { return reason_; }

  private:
    std::string folder_;
    bool mounted_ = false;
    std::string reason_;
};

// Writes appDir/data/drives.ini mapping each letter to its folder.
void WriteDrivesIni(const std::string& appDir,
                    const std::vector<std::pair<char, std::string>>& drives);

}  // namespace kestrel::testing
