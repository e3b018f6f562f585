// The binary image of the search list (data/sachlist.img): the arenas, offsets and packed info
// as the list holds them in memory and the trigram indexes of the names (index/gram_index.h),
// written after the six list files at every save and mapped at load, so that a start reads no
// text and the kernel brings in only the pages a search reads.
// The text files stay the record; the image names the six files it mirrors (size, modification
// time and hash of each, and the save's generation) and is used only while they all match.
//
// Loading never trusts the image: the header is sealed by a checksum, and every section, count
// and kept line is checked against the file's size before any of it is read. The per-entry
// offsets (folder slots, name starts) are held inside their arenas at every read instead, so
// that a start reads only the pages a search touches. The body is sealed too, a checksum per
// section, checked later in the background (CheckListImageBody). An image cut short in place
// by another program reads as zeros past its end instead of ending the process, and says so
// (ListImageFaulted). Main thread (or any one thread at a time), except where said.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "index/search_list.h"

namespace kestrel {

// One list file as the image saw it; absent files are named as absent.
struct ImageTextStamp {
    bool present = false;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    uint64_t hash = 0;
    bool operator==(const ImageTextStamp&) const = default;
};

struct ListImageStamp {
    uint64_t generation = 0;
    std::array<ImageTextStamp, 6> texts;  // in the order of the save
    bool operator==(const ListImageStamp&) const = default;
};

enum class ImageLoad {
    Loaded,   // the list now reads from the image
    Missing,  // no image, or no regular file
    Stale,    // a sound image of another set of list files, or of another format version
    Damaged,  // anything that does not hold together
};

// Writes the image through a temporary file; false (and any old image untouched) on failure.
bool WriteListImage(const std::string& path, const SearchList& list, const ListImageStamp& stamp);

// Replaces the list's entries by the image's when it is sound and names `expected`; otherwise
// leaves the list untouched. The drive-run tables are not part of the image.
ImageLoad MapListImage(const std::string& path, const ListImageStamp& expected, SearchList& list);

// The image the list reads from (nullptr when none), held so that it stays mapped while it is
// checked. Main thread.
std::shared_ptr<const void> MappedImageOf(const SearchList& list);

// Whether the image changed under the list since it was mapped: it was cut short in place (its
// file is shorter now, or a read past its new end was met). The list's answers are then not to
// be trusted: load the text files again. Any thread.
bool ListImageFaulted(const std::shared_ptr<const void>& image);

enum class ImageBodyCheck { NoImage, Sound, Damaged, Stopped };
// Reads every section of the image through its file and compares it with its checksum: a
// damaged image was read as if sound (its header is). Any thread; stop set gives up.
ImageBodyCheck CheckListImageBody(const std::shared_ptr<const void>& image,
                                  const std::atomic<bool>& stop);

// Recomputes the header's checksum of image bytes, for tests that forge damaged images whose
// header still looks sealed.
void SealListImageForTesting(std::string& bytes);

}  // namespace kestrel
