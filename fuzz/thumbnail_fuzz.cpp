// Pictures as the preview may meet them, damaged or claiming any size: a thumbnail is a null
// image or fits its box, and no reader allocates without bound or reads past the file.

#include <QCoreApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/thumbnails.h"
#include "fuzz/fuzz_support.h"
#include "index/list_files.h"

namespace {

// The first byte picks the name the file goes by: the readers choose by content, ".dib" by name.
const char* const kExtensions[] = {".png", ".jpg", ".bmp", ".gif", ".dib", ".ico", ".ppm", ""};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The image plugins are found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel;
    if (size == 0) return 0;
    const std::string& appDir = fuzz::FreshAppDir();
    const std::string path =
        DataDir(appDir) + "picture" + kExtensions[data[0] % std::size(kExtensions)];
    fuzz::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    for (const QSize box : {QSize(160, 120), QSize(1, 1)}) {
        const QImage image = ExtractThumbnail(path, box);
        if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
            fuzz::Fail("a thumbnail larger than its box");
    }
    return 0;
}
