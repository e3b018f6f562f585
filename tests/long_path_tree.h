// A fixture tree for paths longer than the kernel takes in one call.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace kestrel::testing {

// A chain of folders whose path is longer than the kernel takes in one call, made and removed
// relative to open folders. The deepest folder holds a file and a link to its parent.
class LongPathTree {
  public:
    static constexpr int kLevels = 24;
    // The folders sit in a temporary folder of their own.
    LongPathTree() {
        const std::string name(200, 'd');
        int fd = open(dir_.Path().c_str(), O_DIRECTORY | O_CLOEXEC);
        deepest_ = dir_.Path();
        for (int level = 0; level < kLevels && fd >= 0; ++level) {
            mkdirat(fd, name.c_str(), 0755);
            int next = openat(fd, name.c_str(), O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
            deepest_ += "/" + name;
        }
        if (fd < 0) return;
        int file = openat(fd, "file.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file >= 0) close(file);
        made_ = file >= 0 && symlinkat("..", fd, "up") == 0;
        close(fd);
    }
    ~LongPathTree() {
        const std::string name(200, 'd');
        int fd = open(dir_.Path().c_str(), O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kLevels && fd >= 0; ++level) {
            int next = openat(fd, name.c_str(), O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        if (fd < 0) return;
        unlinkat(fd, "file.txt", 0);
        unlinkat(fd, "up", 0);
        for (int level = 0; level < kLevels && fd >= 0; ++level) {
            int parent = openat(fd, "..", O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = parent;
            if (fd >= 0) unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        }
        if (fd >= 0) close(fd);
    }
    LongPathTree(const LongPathTree&) = delete;  // owns the chain on disk
    LongPathTree& operator=(const LongPathTree&) = delete;

    bool Made() const { return made_; }
    const std::string& Root() const { return dir_.Path(); }
    const std::string& Deepest() const { return deepest_; }

  private:
    TempDir dir_;
    std::string deepest_;
    bool made_ = false;
};

}  // namespace kestrel::testing
