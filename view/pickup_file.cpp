#include "view/pickup_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>
#include <unordered_set>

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
    std::unordered_set<std::string> known;
    known.reserve(lines.size() + paths.size());
    for (const std::string& line : lines) known.insert(LowerText(line));
    int added = 0;
    for (const std::string& path : paths) {
        if (path.empty() || !known.insert(LowerText(path)).second) continue;
        lines.push_back(path);
        ++added;
    }
    return added;
}

std::vector<bool> RemovePickupPaths(std::vector<std::string>& lines,
                                    const std::vector<std::string>& paths) {
    std::vector<bool> removed(paths.size(), false);
    // Each wanted key with how many lines of it are still to go: the first ones in the file.
    std::unordered_map<std::string, size_t> wanted;
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const std::string& path : paths) {
        keys.push_back(LowerText(path));
        ++wanted[keys.back()];
    }
    std::unordered_map<std::string, size_t> found;  // lines taken out per key
    size_t kept = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto want = wanted.find(LowerText(lines[i]));
        if (want != wanted.end() && want->second > 0) {
            --want->second;
            ++found[want->first];
            continue;
        }
        if (kept != i) lines[kept] = std::move(lines[i]);
        ++kept;
    }
    lines.resize(kept);
    for (size_t i = 0; i < paths.size(); ++i) {
        auto hit = found.find(keys[i]);
        if (hit == found.end() || hit->second == 0) continue;
        --hit->second;
        removed[i] = true;
    }
    return removed;
}

}  // namespace kestrel
