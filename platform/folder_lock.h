// The writer's lock of a data folder: one program at a time may change a folder's search list.
// The window holds it for its whole life, `kestrel-find --update` for its update; searches that
// only read take no lock. It is an flock on the file "kestrel.lock" in the folder, not on the
// folder itself: a save locks the folder for the moment of its renames, and a window holding
// that lock for its life would wait on its own saves. The kernel drops the lock with the last
// descriptor, so a killed holder leaves nothing to clean up. One object per holder, on any thread.
#pragma once

#include <functional>
#include <string>

namespace kestrel {

inline constexpr const char* kFolderLockFile = "kestrel.lock";

class FolderLock {
  public:
    enum class State {
        Held,         // this object holds the lock
        Busy,         // another holder has it (another process, or another object here)
        Unavailable,  // no lock file can be made here, or the file system has no locks
    };

    FolderLock() = default;
    ~FolderLock();                           // releases the lock
    FolderLock(const FolderLock&) = delete;  // owns the descriptor that holds the lock
    FolderLock& operator=(const FolderLock&) = delete;

    // One try, without waiting. `folder` is the data folder (it must exist).
    State TryAcquire(const std::string& folder);
    // Tries every `pollMs` until it holds the lock, or until `stop` (asked between tries)
    // answers true: then Busy. Unavailable at once when the folder has no lock to wait for.
    State Acquire(const std::string& folder, const std::function<bool()>& stop, int pollMs = 100);
    bool Held() const { return fd_ >= 0; }
    void Release();

  private:
    int fd_ = -1;
};

}  // namespace kestrel
