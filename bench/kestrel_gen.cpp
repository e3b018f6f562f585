// kestrel-gen: makes the benchmarks' synthetic disks from the command line.
//   kestrel-gen tree DIR FILES        real folders and files under DIR
//   kestrel-gen list APPDIR ENTRIES   the six list files in APPDIR/data, and a drive table
// Counts take an optional k or M suffix (1M = 1,000,000).

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/generator.h"
#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"

namespace kestrel::bench {
namespace {

const char* const kUsage =
    "usage: kestrel-gen tree DIR FILES\n"
    "       kestrel-gen list APPDIR ENTRIES\n"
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

int Main(int argc, char** argv) {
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
