#include "index/list_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "index/content_hash.h"
#include "index/gram_index.h"
#include "platform/atomic_file.h"

namespace kestrel {

namespace {

constexpr char kMagic[8] = {'K', 'S', 'T', 'L', 'I', 'M', 'G', '\0'};
// Raised whenever the layout of a section changes: an older image is then stale, not damaged.
constexpr uint32_t kImageVersion = 4;
// Written as the writer's machine holds it; a reader of the other byte order sees it reversed.
constexpr uint32_t kByteOrderMark = 0x01020304;
constexpr uint64_t kSectionAlign = 64;
// Ten million entries make an image of about half a gibibyte; far beyond that is no image of ours.
constexpr uint64_t kImageCap = uint64_t{64} << 30;

enum Section : size_t {
    kFolderArena,
    kFolderSlots,
    kFolderCreated,
    kFolderWritten,
    kFolderAttr,
    kFileArena,
    kFileBlockBase,
    kFileNameStart,
    kFileFolder,
    kFileCreated,
    kFileWritten,
    kFileAttr,
    kFileSize,
    kFolderRawKeys,  // the info lines kept as text: entry numbers, text starts, the text
    kFolderRawStarts,
    kFolderRawText,
    kFileRawKeys,
    kFileRawStarts,
    kFileRawText,
    kBigSizeKeys,  // sizes of 4 TiB and more
    kBigSizeValues,
    kPrefixEntries,  // the FileNames prefixes kept as text
    kPrefixStarts,
    kPrefixText,
    kPrefixWithoutSeparator,
    kFileGramTop,  // the trigram indexes of the names (index/gram_index.h)
    kFileGramDirectory,
    kFileGramPostings,
    kFolderGramTop,
    kFolderGramDirectory,
    kFolderGramPostings,
    kSectionCount
};

struct TextStampBytes {
    uint64_t present;
    uint64_t size;
    int64_t modified;
    uint64_t hash;
};

struct SectionBytes {
    uint64_t offset;
    uint64_t bytes;
};

struct Header {
    char magic[8];
    uint32_t version;
    uint32_t byteOrder;
    uint64_t headerBytes;
    uint64_t imageBytes;
    uint64_t generation;
    uint64_t folderCount;
    uint64_t fileCount;
    uint64_t firstFileWithoutFolder;  // the first file whose folder number names no folder
    TextStampBytes texts[6];
    SectionBytes sections[kSectionCount];
    // Of each section's bytes: checked in the background once the list is in use, since a
    // start reads only the pages its first search touches.
    uint64_t sectionHashes[kSectionCount];
    uint64_t checksum;  // of the header with this field zero
};
static_assert(std::is_trivially_copyable_v<Header>);

uint64_t HeaderChecksum(Header header) {
    header.checksum = 0;
    ContentHash hash;
    hash.Add(std::string_view(reinterpret_cast<const char*>(&header), sizeof header));
    return hash.Value();
}

uint64_t AlignUp(uint64_t value) {
    return (value + kSectionAlign - 1) / kSectionAlign * kSectionAlign;
}

// ---- an image cut short in place by another program
//
// The program itself only ever replaces an image by a rename, but any other program may cut the
// file while it is mapped: the pages past its new end then raise SIGBUS when read. The handler
// maps zero pages over the rest of the mapping and marks the image faulted; the read goes on
// with zeros, which every reader survives as it survives a damaged image (offsets are held
// inside their arrays), and the window drops the answer and loads the text files again.

struct GuardSlot {
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> size{0};
    std::atomic<std::atomic<bool>*> faulted{nullptr};
};
constexpr size_t kGuardSlots = 32;  // images mapped at once: a window holds one or two
GuardSlot gGuards[kGuardSlots];
std::mutex gGuardMutex;  // register and unregister only; the handler reads atomics
struct sigaction gPreviousBus;
uintptr_t gPageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot& slot : gGuards) {
        const uintptr_t start = slot.start.load(std::memory_order_acquire);
        const size_t size = slot.size.load(std::memory_order_acquire);
        if (start == 0 || at < start || at - start >= size) continue;
        const uintptr_t page = at & ~(gPageSize - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), start + size - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        if (std::atomic<bool>* faulted = slot.faulted.load(std::memory_order_acquire))
            faulted->store(true);
        return;
    }
    // Not ours: as if this handler were not there.
    if ((gPreviousBus.sa_flags & SA_SIGINFO) && gPreviousBus.sa_sigaction) {
        gPreviousBus.sa_sigaction(signal, info, context);
    } else if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN &&
               !(gPreviousBus.sa_flags & SA_SIGINFO)) {
        gPreviousBus.sa_handler(signal);
    } else {
        // The fault comes again on return and ends the process as it would have.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &plain, nullptr);
    }
}

int GuardMapping(const void* address, size_t size, std::atomic<bool>* faulted) {
    std::lock_guard lock(gGuardMutex);
    static const bool installed = [] {
        gPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &gPreviousBus) == 0;
    }();
    if (!installed) return -1;
    for (size_t i = 0; i < kGuardSlots; ++i) {
        GuardSlot& slot = gGuards[i];
        if (slot.start.load() != 0) continue;
        slot.size.store(size, std::memory_order_release);
        slot.faulted.store(faulted, std::memory_order_release);
        slot.start.store(reinterpret_cast<uintptr_t>(address), std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;  // unguarded: a cut file ends the process as before
}

void UnguardMapping(int index) {
    if (index < 0) return;
    std::lock_guard lock(gGuardMutex);
    gGuards[index].start.store(0, std::memory_order_release);
    gGuards[index].faulted.store(nullptr, std::memory_order_release);
}

// The whole image mapped read-only; unmapped with the last list that reads from it.
// The file stays open for the body check, and open a second time for the list's sparse reads
// (SearchList::SparseReader and the trigram index), where the kernel reads no further ahead
// than asked: those readers choose their own read sizes, and a cold file read ahead 128 KiB at
// each scattered read was read ten times over.
struct Mapping {
    void* address = MAP_FAILED;
    size_t size = 0;
    int file = -1;
    int sparseFile = -1;
    int guard = -1;
    std::atomic<bool> faulted{false};  // set by the SIGBUS handler or a size check
    Header header{};                   // as checked at the start
    ~Mapping() {
        UnguardMapping(guard);
        if (address != MAP_FAILED) munmap(address, size);
        if (file >= 0) close(file);
        if (sparseFile >= 0) close(sparseFile);
    }
};

// A section's elements once their place is checked against the image's size.
template <typename T>
struct Span {
    const T* data = nullptr;
    size_t size = 0;
    const T& operator[](size_t i) const { return data[i]; }
};

}  // namespace

// Reads and writes the list's private arrays.
class ListImage {
  public:
    static bool Write(const std::string& path, const SearchList& list, const ListImageStamp& stamp);
    static ImageLoad Map(const std::string& path, const ListImageStamp& expected, SearchList& list);
    static std::shared_ptr<const void> ImageOf(const SearchList& list) { return list.image_; }

  private:
    struct Kept {  // the sorted exceptions of a map, as three sections
        std::vector<uint32_t> keys;
        std::vector<uint64_t> starts;
        std::string text;
    };
    static Kept KeepLines(const std::unordered_map<uint32_t, std::string>& lines);
    static bool Sound(const Header& header, const Mapping& mapping);
    static bool LinesHoldTogether(Span<uint32_t> keys, Span<uint64_t> starts, uint64_t textBytes,
                                  uint64_t count);
};

namespace {

template <typename T>
std::string_view BytesOf(const T* data, size_t count) {
    return std::string_view(reinterpret_cast<const char*>(data), count * sizeof(T));
}

template <typename T>
Span<T> SpanOf(const Header& header, const Mapping& mapping, Section section) {
    const SectionBytes& place = header.sections[section];
    return Span<T>{
        reinterpret_cast<const T*>(static_cast<const char*>(mapping.address) + place.offset),
        static_cast<size_t>(place.bytes / sizeof(T))};
}

constexpr size_t kElementSize[kSectionCount] = {
    1,  16, 4, 4,  1,           // folders
    1,  8,  4, 4,  4, 4, 1, 4,  // files
    4,  8,  1, 4,  8, 1, 4, 8,  // kept lines and big sizes
    4,  8,  1, 4,               // kept prefixes
    24, 1,  1, 24, 1, 1,        // trigram indexes
};

bool Ascending(Span<uint32_t> numbers, uint64_t below) {
    for (size_t i = 0; i < numbers.size; ++i) {
        if (numbers[i] >= below) return false;
        if (i > 0 && numbers[i] <= numbers[i - 1]) return false;
    }
    return true;
}

}  // namespace

ListImage::Kept ListImage::KeepLines(const std::unordered_map<uint32_t, std::string>& lines) {
    Kept kept;
    for (const auto& [key, text] : lines) kept.keys.push_back(key);
    std::sort(kept.keys.begin(), kept.keys.end());
    kept.starts.push_back(0);
    for (uint32_t key : kept.keys) {
        kept.text += lines.at(key);
        kept.starts.push_back(kept.text.size());
    }
    return kept;
}

bool ListImage::Write(const std::string& path, const SearchList& list,
                      const ListImageStamp& stamp) {
    static_assert(sizeof(SearchList::FolderSlot) == 16);
    const Kept folderRaw = KeepLines(list.folderRawInfo_);
    const Kept fileRaw = KeepLines(list.fileRawInfo_);
    std::vector<uint32_t> bigKeys;
    for (const auto& [key, size] : list.fileBigSize_) bigKeys.push_back(key);
    std::sort(bigKeys.begin(), bigKeys.end());
    std::vector<uint64_t> bigValues;
    for (uint32_t key : bigKeys) bigValues.push_back(list.fileBigSize_.at(key));
    const SearchList::FilePrefixes& prefixes = list.fileRawPrefix_;
    const GramIndexData fileGrams =
        BuildGramIndex(list.FileCount(), [&](size_t k) { return list.FileName(k); });
    const GramIndexData folderGrams =
        BuildGramIndex(list.FolderCount(), [&](size_t i) { return list.FolderName(i); });

    std::string_view sections[kSectionCount] = {
        BytesOf(list.folderArena_.data(), list.folderArena_.size()),
        BytesOf(list.folderSlots_.data(), list.folderSlots_.size()),
        BytesOf(list.folderCreated_.data(), list.folderCreated_.size()),
        BytesOf(list.folderWritten_.data(), list.folderWritten_.size()),
        BytesOf(list.folderAttr_.data(), list.folderAttr_.size()),
        BytesOf(list.fileArena_.data(), list.fileArena_.size()),
        BytesOf(list.fileBlockBase_.data(), list.fileBlockBase_.size()),
        BytesOf(list.fileNameStart_.data(), list.fileNameStart_.size()),
        BytesOf(list.fileFolder_.data(), list.fileFolder_.size()),
        BytesOf(list.fileCreated_.data(), list.fileCreated_.size()),
        BytesOf(list.fileWritten_.data(), list.fileWritten_.size()),
        BytesOf(list.fileAttr_.data(), list.fileAttr_.size()),
        BytesOf(list.fileSize_.data(), list.fileSize_.size()),
        BytesOf(folderRaw.keys.data(), folderRaw.keys.size()),
        BytesOf(folderRaw.starts.data(), folderRaw.starts.size()),
        folderRaw.text,
        BytesOf(fileRaw.keys.data(), fileRaw.keys.size()),
        BytesOf(fileRaw.starts.data(), fileRaw.starts.size()),
        fileRaw.text,
        BytesOf(bigKeys.data(), bigKeys.size()),
        BytesOf(bigValues.data(), bigValues.size()),
        BytesOf(prefixes.entries.data(), prefixes.entries.size()),
        BytesOf(prefixes.starts.data(), prefixes.starts.size()),
        prefixes.text,
        BytesOf(prefixes.withoutSeparator.data(), prefixes.withoutSeparator.size()),
        BytesOf(fileGrams.top.data(), fileGrams.top.size()),
        fileGrams.directory,
        fileGrams.postings,
        BytesOf(folderGrams.top.data(), folderGrams.top.size()),
        folderGrams.directory,
        folderGrams.postings,
    };

    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kImageVersion;
    header.byteOrder = kByteOrderMark;
    header.headerBytes = sizeof(Header);
    header.generation = stamp.generation;
    header.folderCount = list.FolderCount();
    header.fileCount = list.FileCount();
    header.firstFileWithoutFolder = list.FileCount();
    for (size_t k = 0; k < list.FileCount(); ++k) {
        if (list.FileFolder(k) >= list.FolderCount()) {
            header.firstFileWithoutFolder = k;
            break;
        }
    }
    for (size_t i = 0; i < stamp.texts.size(); ++i) {
        const ImageTextStamp& text = stamp.texts[i];
        header.texts[i] =
            TextStampBytes{text.present ? 1u : 0u, text.size, text.modified, text.hash};
    }
    uint64_t at = AlignUp(sizeof(Header));
    for (size_t s = 0; s < kSectionCount; ++s) {
        header.sections[s] = SectionBytes{at, sections[s].size()};
        at = AlignUp(at + sections[s].size());
        ContentHash hash;
        hash.Add(sections[s]);
        header.sectionHashes[s] = hash.Value();
    }
    header.imageBytes = at;
    header.checksum = HeaderChecksum(header);

    AtomicFile file(path);
    if (!file.Open()) return false;
    static const char kZeros[kSectionAlign] = {};
    bool ok = file.Write(std::string_view(reinterpret_cast<const char*>(&header), sizeof header));
    uint64_t written = sizeof header;
    for (size_t s = 0; s < kSectionCount && ok; ++s) {
        ok = file.Write(std::string_view(kZeros, header.sections[s].offset - written)) &&
             file.Write(sections[s]);
        written = header.sections[s].offset + sections[s].size();
    }
    ok = ok && file.Write(std::string_view(kZeros, header.imageBytes - written));
    return ok && file.Sync() && file.Commit();
}

bool ListImage::Sound(const Header& header, const Mapping& mapping) {
    if (header.headerBytes != sizeof(Header) || header.imageBytes != mapping.size) return false;
    // Entry numbers are 32 bits wide throughout the program.
    if (header.folderCount > UINT32_MAX || header.fileCount > UINT32_MAX) return false;
    for (size_t s = 0; s < kSectionCount; ++s) {
        const SectionBytes& place = header.sections[s];
        if (place.offset < sizeof(Header) || place.offset % kSectionAlign != 0) return false;
        if (place.offset > mapping.size || place.bytes > mapping.size - place.offset) return false;
        if (place.bytes % kElementSize[s] != 0) return false;
    }
    auto count = [&](Section s) { return header.sections[s].bytes / kElementSize[s]; };
    for (Section s : {kFolderSlots, kFolderCreated, kFolderWritten, kFolderAttr})
        if (count(s) != header.folderCount) return false;
    for (Section s :
         {kFileNameStart, kFileFolder, kFileCreated, kFileWritten, kFileAttr, kFileSize})
        if (count(s) != header.fileCount) return false;
    const uint64_t blocks = (header.fileCount + (uint64_t{1} << SearchList::kBlockShift) - 1) >>
                            SearchList::kBlockShift;
    if (count(kFileBlockBase) != blocks) return false;
    if (count(kBigSizeKeys) != count(kBigSizeValues)) return false;
    // An index that is absent (no top table) has nothing else either.
    for (Section top : {kFileGramTop, kFolderGramTop})
        if (count(top) == 0 && (count(static_cast<Section>(top + 1)) != 0 ||
                                count(static_cast<Section>(top + 2)) != 0))
            return false;
    if (header.firstFileWithoutFolder > header.fileCount) return false;
    // The prefixes' starts are empty while there are no prefixes (checked below otherwise).
    if (count(kPrefixEntries) == 0 && count(kPrefixStarts) > 1) return false;

    // The folder slots and name offsets are not read here: the list holds each inside its arena
    // as it is read (index/search_list.cpp), so a start touches only the pages a search needs.
    if (!LinesHoldTogether(SpanOf<uint32_t>(header, mapping, kFolderRawKeys),
                           SpanOf<uint64_t>(header, mapping, kFolderRawStarts),
                           header.sections[kFolderRawText].bytes, header.folderCount) ||
        !LinesHoldTogether(SpanOf<uint32_t>(header, mapping, kFileRawKeys),
                           SpanOf<uint64_t>(header, mapping, kFileRawStarts),
                           header.sections[kFileRawText].bytes, header.fileCount))
        return false;
    auto prefixEntries = SpanOf<uint32_t>(header, mapping, kPrefixEntries);
    if (prefixEntries.size > 0 &&
        !LinesHoldTogether(prefixEntries, SpanOf<uint64_t>(header, mapping, kPrefixStarts),
                           header.sections[kPrefixText].bytes, header.fileCount))
        return false;
    return Ascending(SpanOf<uint32_t>(header, mapping, kBigSizeKeys), header.fileCount) &&
           Ascending(SpanOf<uint32_t>(header, mapping, kPrefixWithoutSeparator), header.fileCount);
}

bool ListImage::LinesHoldTogether(Span<uint32_t> keys, Span<uint64_t> starts, uint64_t textBytes,
                                  uint64_t count) {
    if (starts.size != keys.size + 1 || !Ascending(keys, count)) return false;
    for (size_t i = 0; i < keys.size; ++i)
        if (starts[i] > starts[i + 1]) return false;
    return starts[keys.size] <= textBytes;
}

ImageLoad ListImage::Map(const std::string& path, const ListImageStamp& expected,
                         SearchList& list) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ImageLoad::Missing;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return ImageLoad::Missing;
    }
    if (static_cast<uint64_t>(status.st_size) < sizeof(Header) ||
        static_cast<uint64_t>(status.st_size) > kImageCap) {
        close(fd);
        return ImageLoad::Damaged;
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->size = static_cast<size_t>(status.st_size);
    mapping->address = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
    mapping->file = fd;
    if (mapping->address == MAP_FAILED) return ImageLoad::Damaged;
    mapping->guard = GuardMapping(mapping->address, mapping->size, &mapping->faulted);
    // The same file (it is not looked up again by name, which another save may have replaced),
    // with a read-ahead state of its own.
    mapping->sparseFile =
        open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (mapping->sparseFile >= 0) {
        struct stat same;
        if (fstat(mapping->sparseFile, &same) != 0 || same.st_dev != status.st_dev ||
            same.st_ino != status.st_ino) {
            close(mapping->sparseFile);
            mapping->sparseFile = -1;
        } else {
            posix_fadvise(mapping->sparseFile, 0, 0, POSIX_FADV_RANDOM);
        }
    }
    if (mapping->sparseFile < 0) mapping->sparseFile = dup(fd);

    // The header through the file: a first touch of the mapping reads megabytes around it
    // where the device reads far ahead.
    Header& header = mapping->header;
    if (pread(mapping->sparseFile, &header, sizeof header, 0) != sizeof header)
        std::memcpy(&header, mapping->address, sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) return ImageLoad::Damaged;
    if (header.checksum != HeaderChecksum(header)) return ImageLoad::Damaged;
    if (header.version != kImageVersion || header.byteOrder != kByteOrderMark)
        return ImageLoad::Stale;
    ListImageStamp found;
    found.generation = header.generation;
    for (size_t i = 0; i < found.texts.size(); ++i) {
        const TextStampBytes& text = header.texts[i];
        found.texts[i] = ImageTextStamp{text.present != 0, text.size, text.modified, text.hash};
    }
    if (!(found == expected)) return ImageLoad::Stale;
    // The sections behind the per-entry arrays (kept lines, prefixes, the trigram indexes)
    // are read a few places at a time: no read-around for them either. The arrays keep it, for
    // the scans that read them whole.
    {
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const uint64_t from = header.sections[kFolderRawKeys].offset / page * page;
        if (from < mapping->size)
            madvise(static_cast<char*>(mapping->address) + from, mapping->size - from, MADV_RANDOM);
    }
    if (!Sound(header, *mapping)) return ImageLoad::Damaged;

    SearchList loaded;
    auto view = [&](auto& array, Section section) {
        using T = typename std::decay_t<decltype(array)>::value_type;
        Span<T> span = SpanOf<T>(header, *mapping, section);
        array = ListArray<T>::View(span.data, span.size);
    };
    view(loaded.folderArena_, kFolderArena);
    view(loaded.folderSlots_, kFolderSlots);
    view(loaded.folderCreated_, kFolderCreated);
    view(loaded.folderWritten_, kFolderWritten);
    view(loaded.folderAttr_, kFolderAttr);
    view(loaded.fileArena_, kFileArena);
    view(loaded.fileBlockBase_, kFileBlockBase);
    view(loaded.fileNameStart_, kFileNameStart);
    view(loaded.fileFolder_, kFileFolder);
    view(loaded.fileCreated_, kFileCreated);
    view(loaded.fileWritten_, kFileWritten);
    view(loaded.fileAttr_, kFileAttr);
    view(loaded.fileSize_, kFileSize);

    // The exceptions are few in a sound list: they go back into their maps.
    auto text = [&](Section section) {
        Span<char> span = SpanOf<char>(header, *mapping, section);
        return std::string_view(span.data, span.size);
    };
    auto restore = [&](std::unordered_map<uint32_t, std::string>& lines, Section keys,
                       Section starts, Section bytes) {
        Span<uint32_t> k = SpanOf<uint32_t>(header, *mapping, keys);
        Span<uint64_t> s = SpanOf<uint64_t>(header, *mapping, starts);
        std::string_view all = text(bytes);
        for (size_t i = 0; i < k.size; ++i)
            lines.emplace(k[i], std::string(all.substr(s[i], s[i + 1] - s[i])));
    };
    restore(loaded.folderRawInfo_, kFolderRawKeys, kFolderRawStarts, kFolderRawText);
    restore(loaded.fileRawInfo_, kFileRawKeys, kFileRawStarts, kFileRawText);
    Span<uint32_t> bigKeys = SpanOf<uint32_t>(header, *mapping, kBigSizeKeys);
    Span<uint64_t> bigValues = SpanOf<uint64_t>(header, *mapping, kBigSizeValues);
    for (size_t i = 0; i < bigKeys.size; ++i) loaded.fileBigSize_.emplace(bigKeys[i], bigValues[i]);
    SearchList::FilePrefixes& prefixes = loaded.fileRawPrefix_;
    Span<uint32_t> entries = SpanOf<uint32_t>(header, *mapping, kPrefixEntries);
    Span<uint64_t> starts = SpanOf<uint64_t>(header, *mapping, kPrefixStarts);
    Span<uint32_t> without = SpanOf<uint32_t>(header, *mapping, kPrefixWithoutSeparator);
    prefixes.entries.assign(entries.data, entries.data + entries.size);
    if (entries.size > 0) prefixes.starts.assign(starts.data, starts.data + starts.size);
    prefixes.text = std::string(text(kPrefixText));
    prefixes.withoutSeparator.assign(without.data, without.data + without.size);
    auto grams = [&](Section topSection, uint64_t entryCount) {
        Span<GramTopEntry> top = SpanOf<GramTopEntry>(header, *mapping, topSection);
        Span<uint8_t> directory =
            SpanOf<uint8_t>(header, *mapping, static_cast<Section>(topSection + 1));
        Span<uint8_t> postings =
            SpanOf<uint8_t>(header, *mapping, static_cast<Section>(topSection + 2));
        if (top.size == 0) return GramIndex();
        return GramIndex(top.data, top.size, directory.data, directory.size, postings.data,
                         postings.size, entryCount, mapping->sparseFile,
                         static_cast<const char*>(mapping->address), mapping->size);
    };
    loaded.fileGrams_ = grams(kFileGramTop, header.fileCount);
    loaded.folderGrams_ = grams(kFolderGramTop, header.folderCount);
    loaded.firstFileWithoutFolder_ = header.firstFileWithoutFolder;
    loaded.imageBase_ = static_cast<const char*>(mapping->address);
    loaded.imageBytes_ = mapping->size;
    loaded.imageFile_ = mapping->sparseFile;
    loaded.image_ = std::move(mapping);

    std::vector<std::string> folderCounts = std::move(list.FolderDriveCounts);
    std::vector<std::string> fileCounts = std::move(list.FileDriveCounts);
    list = std::move(loaded);
    list.FolderDriveCounts = std::move(folderCounts);
    list.FileDriveCounts = std::move(fileCounts);
    return ImageLoad::Loaded;
}

bool WriteListImage(const std::string& path, const SearchList& list, const ListImageStamp& stamp) {
    return ListImage::Write(path, list, stamp);
}

ImageLoad MapListImage(const std::string& path, const ListImageStamp& expected, SearchList& list) {
    return ListImage::Map(path, expected, list);
}

std::shared_ptr<const void> MappedImageOf(const SearchList& list) {
    return ListImage::ImageOf(list);
}

namespace {

// Main thread or the checker; the handle keeps the mapping.
Mapping& MappingOf(const std::shared_ptr<const void>& image) {
    return *const_cast<Mapping*>(static_cast<const Mapping*>(image.get()));
}

}  // namespace

bool ListImageFaulted(const std::shared_ptr<const void>& image) {
    if (!image) return false;
    Mapping& mapping = MappingOf(image);
    struct stat status;
    if (fstat(mapping.file, &status) != 0 || static_cast<uint64_t>(status.st_size) < mapping.size)
        mapping.faulted = true;
    return mapping.faulted.load();
}

ImageBodyCheck CheckListImageBody(const std::shared_ptr<const void>& image,
                                  const std::atomic<bool>& stop) {
    if (!image) return ImageBodyCheck::NoImage;
    const Mapping& mapping = MappingOf(image);
    // Through the file, not the mapping: a file cut short is then a short read, not a fault,
    // and the pages the searches never need stay out of the process.
    constexpr size_t kPiece = size_t{1} << 20;
    std::vector<char> buffer(kPiece);
    for (size_t s = 0; s < kSectionCount; ++s) {
        const SectionBytes& place = mapping.header.sections[s];
        ContentHash hash;
        for (uint64_t done = 0; done < place.bytes;) {
            if (stop.load(std::memory_order_relaxed)) return ImageBodyCheck::Stopped;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, place.bytes - done));
            const ssize_t got =
                pread(mapping.file, buffer.data(), want, static_cast<off_t>(place.offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return ImageBodyCheck::Damaged;
            hash.Add(std::string_view(buffer.data(), static_cast<size_t>(got)));
            done += static_cast<uint64_t>(got);
        }
        if (hash.Value() != mapping.header.sectionHashes[s]) return ImageBodyCheck::Damaged;
    }
    return ImageBodyCheck::Sound;
}

void SealListImageForTesting(std::string& bytes) {
    if (bytes.size() < sizeof(Header)) return;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    header.checksum = HeaderChecksum(header);
    std::memcpy(bytes.data(), &header, sizeof header);
}

}  // namespace kestrel
