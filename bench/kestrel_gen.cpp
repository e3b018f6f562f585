// kestrel-gen: makes the benchmarks' synthetic disks from the command line.
//   kestrel-gen tree DIR FILES        real folders and files under DIR
//   kestrel-gen list APPDIR ENTRIES   the six list files in APPDIR/data, and a drive table
//   kestrel-gen mlocate APPDIR FILE   the list in APPDIR/data as a database in the mlocate format,
//                                     which plocate-build turns into plocate's: the comparison of
//                                     queries then needs no real tree of ten million files
// Counts take an optional k or M suffix (1M = 1,000,000).

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/generator.h"
#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"

namespace kestrel::bench {
namespace {

const char* const kUsage =
    "usage: kestrel-gen tree DIR FILES\n"
    "       kestrel-gen list APPDIR ENTRIES\n"
    "       kestrel-gen mlocate APPDIR FILE\n"
    "counts take an optional k or M suffix (1M = 1,000,000)\n";

bool ParseCount(const std::string& text, size_t& count) {
    size_t multiplier = 1;
    std::string digits = text;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) multiplier = 1000;
    if (!digits.empty() && digits.back() == 'M') multiplier = 1000000;
    if (multiplier != 1) digits.pop_back();
    if (digits.empty() || digits.size() > 12) return false;
    count = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<size_t>(c - '0');
    }
    count *= multiplier;
    return true;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int MakeTree(const std::string& dir, size_t files) {
    auto start = std::chrono::steady_clock::now();
    TreeCounts counts;
    std::string error;
    if (!GenerateTree(dir, files, counts, error)) {
        std::fprintf(stderr, "kestrel-gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu folders, %zu files in %s (%.1f s)\n", counts.folders, counts.files,
                dir.c_str(), SecondsSince(start));
    return 0;
}

int MakeList(std::string appDir, size_t entries) {
    if (appDir.empty() || appDir.back() != '/') appDir += '/';
    auto start = std::chrono::steady_clock::now();
    SearchList list;
    GenerateSearchList(entries, list);
    RebuildDriveCounts(list);
    if (!MakeDirectories(DataDir(appDir)) || !SaveSearchList(appDir, list)) {
        std::fprintf(stderr, "kestrel-gen: cannot write the list files in %s\n",
                     DataDir(appDir).c_str());
        return 1;
    }
    // The drives are made up: point them at folders that do not exist, so that nothing ever
    // walks or opens a real disk through this table.
    IniFile drives;
    drives.Write("drives", "C", "/nonexistent/kestrel-gen/C");
    drives.Write("drives", "D", "/nonexistent/kestrel-gen/D");
    if (!drives.Save(DataDir(appDir) + "drives.ini")) {
        std::fprintf(stderr, "kestrel-gen: cannot write %sdrives.ini\n", DataDir(appDir).c_str());
        return 1;
    }
    std::printf("%zu folders, %zu files in %s (%.1f s)\n", list.FolderCount(), list.FileCount(),
                DataDir(appDir).c_str(), SecondsSince(start));
    return 0;
}

// A program path (C:\a\b) as an absolute path (/C/a/b): each drive a folder under the root.
std::string MlocatePath(std::string_view programPath) {
    std::string path = "/";
    for (char c : programPath)
        if (c != ':') path += c == '\\' ? '/' : c;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The mlocate format: a header, then each folder with its path and its entries (0 a file, 1 a
// folder, each a name ending in NUL; 2 ends the folder).
int MakeMlocate(std::string appDir, const std::string& out) {
    if (appDir.empty() || appDir.back() != '/') appDir += '/';
    SearchList list;
    if (!LoadSearchList(appDir, list)) {
        std::fprintf(stderr, "kestrel-gen: no list files in %s\n", DataDir(appDir).c_str());
        return 1;
    }
    const size_t folders = list.FolderCount();
    std::unordered_map<std::string_view, uint32_t> byPath;
    for (size_t i = 0; i < folders; ++i)
        if (!list.FolderPath(i).empty())
            byPath.emplace(list.FolderPath(i), static_cast<uint32_t>(i));
    std::vector<std::vector<uint32_t>> subfolders(folders), files(folders);
    std::vector<uint32_t> roots;
    for (size_t i = 0; i < folders; ++i) {
        std::string_view path = list.FolderPath(i);
        if (path.empty()) continue;
        size_t cut = path.rfind('\\');
        auto parent =
            cut == std::string_view::npos ? byPath.end() : byPath.find(path.substr(0, cut));
        if (parent == byPath.end())
            roots.push_back(static_cast<uint32_t>(i));
        else
            subfolders[parent->second].push_back(static_cast<uint32_t>(i));
    }
    for (size_t k = 0; k < list.FileCount(); ++k)
        if (list.FileFolder(k) < folders)
            files[list.FileFolder(k)].push_back(static_cast<uint32_t>(k));

    std::string db("\0mlocate", 8);
    PutBigEndian(db, 0, 4);  // no configuration block
    db += '\0';              // format 0
    db += '\0';              // no visibility check
    db += std::string(2, '\0');
    db += "/";
    db += '\0';
    auto folder = [&](const std::string& path, const std::vector<uint32_t>& dirs,
                      const std::vector<uint32_t>& names) {
        PutBigEndian(db, 0, 8);
        PutBigEndian(db, 0, 4);
        PutBigEndian(db, 0, 4);
        db += path;
        db += '\0';
        for (uint32_t i : dirs) {
            db += '\1';
            std::string name = MlocatePath(list.FolderPath(i));
            db += name.substr(name.rfind('/') + 1);
            db += '\0';
        }
        for (uint32_t k : names) {
            db += '\0';
            db += list.FileName(k);
            db += '\0';
        }
        db += '\2';
    };
    folder("/", roots, {});
    for (size_t i = 0; i < folders; ++i)
        if (!list.FolderPath(i).empty())
            folder(MlocatePath(list.FolderPath(i)), subfolders[i], files[i]);
    if (!WriteFileAtomically(out, db)) {
        std::fprintf(stderr, "kestrel-gen: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%zu folders, %zu files in %s\n", folders, list.FileCount(), out.c_str());
    return 0;
}

int Main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "mlocate") return MakeMlocate(argv[2], argv[3]);
    size_t count = 0;
    if (argc != 4 || !ParseCount(argv[3], count)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string command = argv[1];
    if (command == "tree") return MakeTree(argv[2], count);
    if (command == "list") return MakeList(argv[2], count);
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace
}  // namespace kestrel::bench

int main(int argc, char** argv) {
    return kestrel::bench::Main(argc, argv);
}
