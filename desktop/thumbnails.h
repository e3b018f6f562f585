// The stand-in for the shell's thumbnail extractor: pictures through the image readers, decoded
// at no more than the size asked for. Any thread (image reading is reentrant); the preview calls
// it on the main thread.
#pragma once

#include <QImage>
#include <QSize>
#include <string>

namespace kestrel {

// A picture of the file no larger than `box` either way, keeping its proportions; a picture
// already smaller comes at its own size. ".dib" files are read as BMP. A null image when the file
// is no picture, is damaged beyond the first rows, or claims a size no reader should allocate.
QImage ExtractThumbnail(const std::string& nativePath, QSize box);

}  // namespace kestrel
