// Copying files and folders into a folder, with progress, a question before replacing, and a
// cancel. Every file is written to a temporary file beside its target and renamed over it only
// when complete, so a full disk, a cancel or a crash never leaves a half-written file under the
// target's name. Below the sources and the folder the caller names, nothing is reached through
// a link: each name is opened relative to its opened folder and judged by what was opened, so a
// name swapped meanwhile (for a link, a FIFO, another folder) is refused, never followed. Native
// paths; the thread that calls it (the callbacks run there too).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

enum class OverwriteAnswer { Yes, YesToAll, No, Cancel };

struct CopyProgress {
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
    size_t filesDone = 0;
    size_t filesTotal = 0;
    std::string current;  // the source being copied
};

struct CopyCallbacks {
    // Called often (every file and every few megabytes); false cancels.
    std::function<bool(const CopyProgress&)> progress;
    // A file of the target's name exists; without this callback it is not replaced.
    std::function<OverwriteAnswer(const std::string& target)> askOverwrite;
};

struct CopyResult {
    bool cancelled = false;
    // The targets whose copy is complete: files, links, and folders once all of their contents are.
    std::vector<std::string> copied;
    std::string error;  // the first failure (UTF-8), empty when none
};

// Copies each source (file, folder with its contents, or symbolic link as a link) into the
// folder under its own name. A source copied onto itself, or a folder into itself, is refused.
CopyResult CopyIntoFolder(const std::vector<std::string>& sources, const std::string& folder,
                          const CopyCallbacks& callbacks);

}  // namespace kestrel
