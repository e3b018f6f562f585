// Writing files so that a crash or a full disk never leaves a half-written one: the bytes go to
// a temporary file in the same folder, which is renamed over the target once complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class AtomicFile {
  public:
    explicit AtomicFile(std::string path);
    // The file `name` inside an open folder, which stays open until Commit: the folder written is
    // the one opened, whatever its path names meanwhile.
    AtomicFile(int folderFd, std::string name);
    ~AtomicFile();                           // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;  // owns an open descriptor
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open();
    bool Write(std::string_view bytes);
    // Waits until the bytes written so far are on the disk, for files that a later step (a
    // record naming them) relies on after a power cut.
    bool Sync();
    // Flushes and closes the temporary file; the target is not touched yet.
    bool Finish();
    // Renames the finished temporary file over the target.
    bool Commit();

    const std::string& Path() const { return path_; }
    // The temporary file while it is open (for its mode and times), else -1.
    int Descriptor() const { return fd_; }
    // The temporary file while it is open or finished, before Commit.
    const std::string& TemporaryPath() const { return tempPath_; }

  private:
    int folderFd_;  // AT_FDCWD for a path
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool ok_ = true;
    bool finished_ = false;
    bool committed_ = false;
};

// Writes the whole content at once through an AtomicFile.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// Settings, drive tables and other small files are a few kilobytes; the mount table of a busy
// host is a few hundred. Anything larger is not one of them.
constexpr size_t kSmallFileCap = size_t{16} << 20;
// Reads a whole regular file of at most maxBytes; false when it cannot be opened or read, is
// not a regular file (a FIFO would block, a device never ends) or is larger.
bool ReadWholeFile(const std::string& path, std::string& content, size_t maxBytes = kSmallFileCap);
// Waits until the folder's entries (renames, links, removals) are on the disk.
bool SyncFolder(const std::string& folder);
// Removes the temporary files in the folder whose writer is no longer alive, whichever file
// they were for; those of a live writer stay.
void RemoveDeadWritersFiles(const std::string& folder);
bool FileExists(const std::string& path);
bool MakeDirectories(const std::string& path);

}  // namespace kestrel
