// data/hitkeep.txt as it may be found: the file loads to exactly the lines its content parses
// to, and what is saved loads back to the same lines.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "index/list_files.h"
#include "view/pickup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel;
    const std::string& appDir = fuzz::FreshAppDir();
    const std::string path = PickupFilePath(DataDir(appDir));
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    fuzz::WriteWholeFile(path, content);

    std::vector<std::string> lines;
    if (!LoadPickupFile(path, lines)) fuzz::Fail("a readable file does not load");
    if (lines != ParsePickupLines(content)) fuzz::Fail("the load differs from the parse");
    if (ParsePickupLines(FormatPickupLines(lines)) != lines)
        fuzz::Fail("format -> parse changed the lines");
    if (!SavePickupFile(path, lines)) fuzz::Fail("the lines cannot be saved");
    std::vector<std::string> again;
    if (!LoadPickupFile(path, again) || again != lines)
        fuzz::Fail("save -> load changed the lines");
    for (const std::string& line : lines)
        if (FindPickupLine(lines, line) < 0) fuzz::Fail("a line is not found among the lines");
    return 0;
}
