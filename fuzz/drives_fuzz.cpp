// data/drives.ini as it may be found: the table that loads turns every drive's own paths into
// program paths and back, and takes no directory a system call would cut short.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "index/list_files.h"
#include "platform/drives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel;
    const std::string& appDir = fuzz::FreshAppDir();
    fuzz::WriteWholeFile(DataDir(appDir) + "drives.ini",
                         std::string_view(reinterpret_cast<const char*>(data), size));
    const DriveTable table = DriveTable::Load(appDir);
    char previous = 0;
    for (const Drive& drive : table.Drives()) {
        if (drive.letter <= previous) fuzz::Fail("drives out of letter order");
        previous = drive.letter;
        if (drive.directory.empty() || drive.directory[0] != '/')
            fuzz::Fail("a drive directory that is not absolute");
        // Every system call would cut the path at the NUL and open a folder above it.
        if (drive.directory.find('\0') != std::string::npos)
            fuzz::Fail("a drive directory with a NUL byte");
        const std::string root = std::string(1, drive.letter) + ":\\";
        const std::string native = table.ToNative(root + "sub\\name.txt");
        if (native.empty()) fuzz::Fail("a drive's path has no native form");
        // Another drive's directory may lie below this one: the longest wins, so only the
        // round trip of the native path is certain.
        const auto program = table.ToProgram(native);
        if (!program || table.ToNative(*program) != native)
            fuzz::Fail("native -> program -> native changed " + native);
    }
    for (const RefusedDrive& refused : table.Refused()) {
        if (table.Find(refused.letter)) fuzz::Fail("a refused drive is in the table");
        if (!refused.directory.empty() && refused.directory[0] == '/' &&
            refused.directory.find('\0') == std::string::npos)
            fuzz::Fail("a usable drive directory refused: " + refused.directory);
    }
    return 0;
}
