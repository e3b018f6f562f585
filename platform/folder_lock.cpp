#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kestrel {

FolderLock::~FolderLock() {
    Release();
}

void FolderLock::Release() {
    if (fd_ < 0) return;
    close(fd_);  // drops the lock
    fd_ = -1;
}

FolderLock::State FolderLock::TryAcquire(const std::string& folder) {
    if (fd_ >= 0) return State::Held;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kFolderLockFile;
    // Not followed when it is a link: the lock belongs to this folder's own file. Closed on exec,
    // so that a program the window starts does not keep the folder locked after the window ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return State::Unavailable;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return State::Unavailable;
    }
    int result;
    while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        fd_ = fd;
        return State::Held;
    }
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? State::Busy : State::Unavailable;
}

FolderLock::State FolderLock::Acquire(const std::string& folder, const std::function<bool()>& stop,
                                      int pollMs) {
    // Polled rather than a blocking flock, so that the waiter can give up when it is told to.
    for (;;) {
        const State state = TryAcquire(folder);
        if (state != State::Busy) return state;
        if (stop && stop()) return State::Busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        if (stop && stop()) return State::Busy;
    }
}

}  // namespace kestrel
