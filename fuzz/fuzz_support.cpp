/*
 * Gives the fuzz targets their scratch folder, whole-file reading and writing, the splitting and
 * joining of multi-file inputs, and the abort that reports a failed check. The folder is made once
 * per process, and its data/ is emptied at each FreshAppDir call, so a target calls that before
 * writing its input files.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/atomic_file.h"

namespace kestrel::fuzz {

// The parts are views into input, which must outlive them. With count 3, "a", a separator and "b"
// give "a", "b" and an empty part; with count 1 the separator stays in the text.
std::vector<std::string_view> SplitParts(std::string_view input, size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const size_t at = input.find(kPartSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + kPartSeparator.size());
    }
    parts.push_back(input);
    parts.resize(count);
    return parts;
}

std::string JoinParts(const std::vector<std::string>& parts) {
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += kPartSeparator;
        joined += parts[i];
    }
    return joined;
}

namespace {

void EmptyFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        // unlink fails on a directory, so whatever it cannot remove is emptied as a folder and
        // then removed with rmdir.
        if (unlink(path.c_str()) != 0) {
            EmptyFolder(path);
            rmdir(path.c_str());
        }
    }
    closedir(dir);
}

}  // namespace

const std::string& FreshAppDir() {
    static const std::string appDir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrel-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real name afterwards.
        if (!mkdtemp(pattern.data())) Fail("no scratch folder");
        // Left behind by a crash only; a run that ends normally removes it.
        static const std::string removeAtExit = pattern;
        // An atexit handler takes no captures, hence the static copy of the name.
        std::atexit([] {
            EmptyFolder(removeAtExit);
            rmdir(removeAtExit.c_str());
        });
        return pattern + "/";
    }();
    const std::string data = appDir + "data";
    EmptyFolder(data);
    MakeDirectories(data);
    return appDir;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + path);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "oracle failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace kestrel::fuzz
