#include "view/pickup_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/codepage.h"

namespace kestrel {

namespace {

// Longer than any path the kernel resolves in pieces, far shorter than garbage without breaks.
constexpr size_t kLongestLine = 64 * 1024;
// A pickup list is typed in by hand, a row at a time: a few thousand lines. The cap only keeps a
// wrong file (a disk image renamed) from being read into memory whole.
constexpr size_t kLargestFile = size_t{64} << 20;

}  // namespace

std::string PickupFilePath(std::string_view dataFolder) {
    std::string path(dataFolder);
    if (path.empty() || path.back() != '/') path += '/';
    return path + "hitkeep.txt";
}

std::vector<std::string> ParsePickupLines(std::string_view content) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(start, end - start);
        if (!line.empty() && line.size() <= kLongestLine &&
            line.find('\0') == std::string_view::npos)
            lines.emplace_back(line);
        start = end;
        if (start < content.size() && content[start] == '\r') ++start;
        if (start < content.size() && content[start] == '\n') ++start;
    }
    return lines;
}

std::string FormatPickupLines(const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    return content;
}

bool LoadPickupFile(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    struct stat info;
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
    std::string content;
    if (!ReadWholeFile(path, content, kLargestFile)) return false;
    lines = ParsePickupLines(content);
    return true;
}

bool SavePickupFile(const std::string& path, const std::vector<std::string>& lines) {
    return WriteFileAtomically(path, FormatPickupLines(lines));
}

int FindPickupLine(const std::vector<std::string>& lines, std::string_view path) {
    const std::string wanted = LowerText(path);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() == path.size() && LowerText(lines[i]) == wanted)
            return static_cast<int>(i);
    return -1;
}

int AddPickupPaths(std::vector<std::string>& lines, const std::vector<std::string>& paths) {
    int added = 0;
    for (const std::string& path : paths) {
        if (path.empty() || FindPickupLine(lines, path) >= 0) continue;
        lines.push_back(path);
        ++added;
    }
    return added;
}

}  // namespace kestrel
