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
// that a start reads only the pages a search touches. Main thread (or any one thread at a time).
#pragma once

#include <array>
#include <cstdint>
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

// Recomputes the header's checksum of image bytes, for tests that forge damaged images whose
// header still looks sealed.
void SealListImageForTesting(std::string& bytes);

}  // namespace kestrel
