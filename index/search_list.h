// The search list in memory: the folder and file lists with their info lines, and the two
// drive-run tables. Entries are addressed by zero-based entry number, as in the list files.
//
// Names and paths live in byte arenas with offsets; info lines are parsed once into times,
// attribute code and size, and give back the same text. Lines that do not have the usual shape
// (damaged files) are kept as they came, so a load and a save never change a file.
//
// Not thread-safe: one writer at a time, and no reader while it writes. Reading from several
// threads at once is fine.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/gram_index.h"
#include "index/list_array.h"
#include "index/pair_index.h"

namespace kestrel {

// A time text in 32 bits: 0 is the placeholder "yyyy/mm/dd hh:nn" of drive roots; otherwise the
// digits of "yyyy/mm/dd hh:nn" packed so that numeric order is text order.
using PackedTime = uint32_t;
constexpr PackedTime kPlaceholderTime = 0;
constexpr PackedTime kUnpackableTime = 0xFFFFFFFF;  // internal: the line is kept as text

// Packs "yyyy/mm/dd hh:nn" (years 1900-2923); kUnpackableTime for any other text.
PackedTime PackTimeText(std::string_view text);
// The 16 characters of a packed time (not kUnpackableTime).
void FormatPackedTime(PackedTime time, char out[16]);
int PackedYear(PackedTime time);
int PackedMonth(PackedTime time);
int PackedDay(PackedTime time);
int PackedHour(PackedTime time);
int PackedMinute(PackedTime time);

struct EntryInfo {
    PackedTime created = kPlaceholderTime;
    PackedTime written = kPlaceholderTime;
    uint8_t attr = 0;
    uint64_t sizeKB = 0;  // files only
};

constexpr uint32_t kNoFolderNumber = 0xFFFFFFFF;

// The width- and kana-insensitive keys (FoldKey of the lower-cased name) of the file names that
// are not pure ASCII; an ASCII name is its own key once lower-cased.
struct FoldIndex {
    std::vector<uint32_t> entries;   // file numbers, ascending
    std::vector<uint64_t> keyStart;  // key i is keys[keyStart[i], keyStart[i + 1])
    std::string keys;
    std::string_view Key(size_t i) const {
        return std::string_view(keys).substr(keyStart[i], keyStart[i + 1] - keyStart[i]);
    }
};

class SearchList {
  public:
    // ---- folders (FolderPaths, FolderInfos)
    size_t FolderCount() const { return folderSlots_.size(); }
    // Empty for a removed folder.
    std::string_view FolderPath(size_t i) const;
    // Text after the last "\" or ":" (empty for a drive root).
    std::string_view FolderName(size_t i) const;
    std::string FolderInfoLine(size_t i) const;
    // Characters 1-16 (created) or 17-32 of the info line; fewer when the line is shorter.
    std::string_view FolderDateText(size_t i, bool created, char buffer[16]) const;
    uint8_t FolderAttr(size_t i) const { return folderAttr_[i]; }
    // Times of a usual info line; kUnpackableTime when the line is kept as text.
    PackedTime FolderTime(size_t i, bool created) const;

    // ---- files (FileNames, FileInfos)
    size_t FileCount() const { return fileFolder_.size(); }
    // The whole FileNames line: folder number, "=", name.
    std::string FileLine(size_t k) const;
    // Text after the first "=" (empty when there is none).
    std::string_view FileName(size_t k) const;
    // The folder number, or kNoFolderNumber when the text before "=" is not a number.
    uint32_t FileFolder(size_t k) const { return fileFolder_[k]; }
    bool FileHasSeparator(size_t k) const;
    std::string FileInfoLine(size_t k) const;
    // Entries whose line has no "=", ascending (a damaged list only).
    const std::vector<uint32_t>& FilesWithoutSeparator() const {
        return fileRawPrefix_.withoutSeparator;
    }
    std::string_view FileDateText(size_t k, bool created, char buffer[16]) const;
    uint8_t FileAttr(size_t k) const { return fileAttr_[k]; }
    uint64_t FileSizeKB(size_t k) const;
    PackedTime FileTime(size_t k, bool created) const;

    // The bytes of the file names of entries [first, last) lie contiguously at
    // FileNameArena() + FileNameStart(first) .. FileNameStart(last) when those starts ascend:
    // always, except in a damaged image, whose starts are only held inside the arena.
    const char* FileNameArena() const { return fileArena_.data(); }
    uint64_t FileNameStart(size_t k) const;
    // The starts of names first .. last (last < FileCount() + 1) relative to the first's, as
    // FileNameStart gives them, in one pass over the arrays: out[i] for entry first + i, and
    // out[last - first] where the last name ends. False (out unspecified) when they do not
    // ascend (a damaged image) or span 4 GB or more.
    bool FileNameStarts(size_t first, size_t last, std::vector<uint32_t>& out) const;
    const char* FolderArena() const { return folderArena_.data(); }

    // Made on first use (on several threads) and kept until the file list changes. Only one
    // thread may search at a time, which the search threads' stop-then-start order ensures.
    const FoldIndex& FileFoldIndex() const;
    // The same, given up (nullptr, nothing kept) as soon as stop is seen set.
    const FoldIndex* FileFoldIndex(const std::atomic<bool>& stop) const;

    // The pair index of the file names (index/pair_index.h), once made: nullptr before, and
    // after the file list changed. Made only on request (MakeFilePairs), by a process that keeps
    // the list for many searches; reading every name costs more than one scan.
    const PairIndex* FilePairs() const { return filePairs_.Get(); }
    bool FilePairsWanted() const { return filePairs_.Wanted(); }
    // Makes it; false when stop was seen set first. One thread at a time; other threads may
    // search the list meanwhile, but it must not change until this returns.
    bool MakeFilePairs(const std::atomic<bool>& stop) const;

    // ---- building
    void AppendFolder(std::string_view path, const EntryInfo& info);
    // A drive root: the path ("C:") with the placeholder info line.
    void AppendDriveRoot(std::string_view path);
    void AppendFile(uint32_t folder, std::string_view name, const EntryInfo& info);
    void AppendFolderLines(std::string_view pathLine, std::string_view infoLine);
    void AppendFileLines(std::string_view nameLine, std::string_view infoLine);

    // ---- changes
    void ClearEntries();  // the four lists; the drive-run tables stay
    void EmptyFolder(size_t i);
    // Deletes file entries (numbers ascending, no duplicates); later entries move down.
    void EraseFiles(const std::vector<size_t>& ascendingNumbers);
    // Takes over the four lists of `other` (the building set); `other` is left empty.
    void ReplaceEntriesBy(SearchList& other);
    void Reserve(size_t folders, size_t files, size_t fileNameBytes);
    void ShrinkToFit();

    // ---- the list files' text: entries each followed by CR LF, in pieces to be written one
    // after the other (made on several threads)
    enum class ListText { FolderPaths, FolderInfos, FileNames, FileInfos };
    std::vector<std::string> Text(ListText which) const;
    // The text in pieces of whole lines that can be made on different threads and written in
    // order as they come.
    size_t TextPieceCount(ListText which) const;
    void MakeTextPiece(ListText which, size_t piece, std::string& text) const;
    std::vector<std::string> FolderPathsText() const;
    std::vector<std::string> FolderInfosText() const;
    std::vector<std::string> FileNamesText() const;
    std::vector<std::string> FileInfosText() const;
    // Replaces the four lists by the files' contents, parsed on several threads. Lines end at
    // CR LF, CR or LF, the text ends at a NUL byte; a pair whose line counts differ is cut or
    // padded with empty info lines so that every reader stays inside both lists.
    void LoadEntries(std::string_view folderPaths, std::string_view folderInfos,
                     std::string_view fileNames, std::string_view fileInfos);

    // Drive-run tables, one "X=n" line per run, kept as the lines they are.
    std::vector<std::string> FolderDriveCounts;
    std::vector<std::string> FileDriveCounts;

    // The trigram indexes of the names (index/gram_index.h), read from a mapped image while the
    // names they were made for are unchanged; nullptr otherwise (a list built or read from
    // text, or changed since it was mapped).
    const GramIndex* FileGrams() const;
    const GramIndex* FolderGrams() const;
    // The first file entry whose folder number names no folder (where the file pass ends), as
    // the image's writer found it; FileCount() when there is none. Meaningful while FileGrams()
    // is not nullptr.
    size_t FirstFileWithoutFolder() const {
        return static_cast<size_t>(std::min<uint64_t>(firstFileWithoutFolder_, FileCount()));
    }

    // Whether the indexes in use say what the names say: always, unless the image was damaged
    // (which the loader does not read every name to find). For tests and fuzzing.
    bool IndexesMatchNames() const;

    class SparseReader;

    // Resident bytes of the lists (arenas and arrays by capacity), for the benchmarks; arrays
    // read from a mapped image count whole, resident or not.
    size_t MemoryBytes() const;
    // Whether some of the lists are still read from a mapped image (see index/list_image.h).
    bool MappedImage() const { return image_ != nullptr; }
    // Gives back to the system the pages of a mapped image that hold nothing but the files
    // first .. last - 1 (their names and arrays): for a process that reads each entry once or
    // twice (kestrel-find), whose resident size then stays small. They read the same afterwards,
    // from the file again. Nothing for a list in memory of its own.
    void ReleaseMappedFiles(size_t first, size_t last) const;

  private:
    struct FolderSlot {
        uint64_t start = 0;
        uint32_t length = 0;      // 0 for a removed folder
        uint32_t nameOffset = 0;  // where the last component starts
    };
    // The FileNames lines whose number part is not plain digits, kept as they came: everything
    // before the first "=" (the whole line without one). A damaged list may have one for every
    // entry, so they are packed: a few bytes each besides the text, found by binary search.
    struct FilePrefixes {
        std::vector<uint32_t> entries;  // ascending
        std::vector<uint64_t> starts;   // text of entries[i]: text[starts[i], starts[i + 1])
        std::string text;
        std::vector<uint32_t> withoutSeparator;  // ascending: lines without "="
        // Entries come in ascending order.
        void Append(uint32_t k, std::string_view prefix, bool hasSeparator);
        // Appends those of a later stretch of entries.
        void AppendAll(const FilePrefixes& later);
        // The position of k in entries, or entries.size().
        size_t Find(uint32_t k) const;
        std::string_view Text(size_t i) const {
            return std::string_view(text).substr(starts[i], starts[i + 1] - starts[i]);
        }
        bool HasSeparator(uint32_t k) const {
            return !std::binary_search(withoutSeparator.begin(), withoutSeparator.end(), k);
        }
        size_t MemoryBytes() const {
            return entries.capacity() * 4 + starts.capacity() * 8 + text.capacity() +
                   withoutSeparator.capacity() * 4;
        }
        void ShrinkToFit();
    };
    friend class SearchListLoader;
    friend class ListImage;

    std::string_view InfoDate(const std::string* raw, PackedTime time, bool created,
                              char buffer[16]) const;
    void AppendFileName(std::string_view name);
    // EraseFiles by whole stretches of kept entries; false (nothing changed) for names whose
    // starts do not ascend (a damaged image), which only the entry-by-entry way reads as the
    // accessors do.
    bool EraseFilesInStretches(const std::vector<size_t>& ascendingNumbers);
    // The same within the arrays' own memory when none is mapped: no page is allocated, and the
    // entries before the first removed one are not touched.
    bool EraseFilesInPlace(const std::vector<size_t>& ascendingNumbers);
    // The entries kept apart by number (big sizes, raw info lines, raw prefixes) after EraseFiles.
    void RenumberKeptApart(const std::vector<size_t>& ascendingNumbers);

    // Folders.
    ListArray<char> folderArena_;
    ListArray<FolderSlot> folderSlots_;
    ListArray<PackedTime> folderCreated_;
    ListArray<PackedTime> folderWritten_;
    ListArray<uint8_t> folderAttr_;
    std::unordered_map<uint32_t, std::string> folderRawInfo_;  // created == kUnpackableTime

    // Files. Name k starts at fileBlockBase_[k >> kBlockShift] + fileNameStart_[k] and ends where
    // name k + 1 starts (the arena's end for the last). Names are cut at kMaxNameBytes, so a
    // block's offsets always fit in 32 bits.
    static constexpr int kBlockShift = 16;
    static constexpr size_t kMaxNameBytes = 65535;
    ListArray<char> fileArena_;
    ListArray<uint64_t> fileBlockBase_;
    ListArray<uint32_t> fileNameStart_;
    ListArray<uint32_t> fileFolder_;
    ListArray<PackedTime> fileCreated_;
    ListArray<PackedTime> fileWritten_;
    ListArray<uint8_t> fileAttr_;
    ListArray<uint32_t> fileSize_;  // kBigSize: the size is in fileBigSize_
    std::unordered_map<uint32_t, uint64_t> fileBigSize_;
    std::unordered_map<uint32_t, std::string> fileRawInfo_;  // created == kUnpackableTime
    FilePrefixes fileRawPrefix_;

    // The entry accessors, over a getter of array elements and arena bytes: read in place, or
    // by SparseReader from the image file.
    struct DirectRead;
    // The file names of [first, last) with whether their folder numbers name a folder.
    void VisitFileNames(size_t first, size_t last, const PairIndex::Visit& visit) const;
    // Copies bytes at `mapped` (inside the mapped image) from the image file; false when it
    // cannot.
    bool ReadImage(const void* mapped, void* out, size_t bytes) const;
    template <typename Read>
    std::string_view FolderPathBy(Read& read, size_t i) const;
    template <typename Read>
    uint64_t FileNameStartBy(Read& read, size_t k) const;
    template <typename Read>
    std::string_view FileNameBy(Read& read, size_t k) const;
    template <typename Read>
    std::string_view DateTextBy(Read& read, const ListArray<PackedTime>& createdTimes,
                                const ListArray<PackedTime>& writtenTimes,
                                const std::unordered_map<uint32_t, std::string>& raw, size_t i,
                                bool created, char buffer[16]) const;
    template <typename Read>
    PackedTime TimeBy(Read& read, const ListArray<PackedTime>& createdTimes,
                      const ListArray<PackedTime>& writtenTimes, size_t i, bool created) const;
    template <typename Read>
    uint64_t FileSizeKBBy(Read& read, size_t k) const;

    GramIndex fileGrams_, folderGrams_;
    uint64_t firstFileWithoutFolder_ = 0;

    // The image the mapped arrays read from; kept while any of them may still point into it.
    // Its file stays open for SparseReader.
    std::shared_ptr<const void> image_;
    const char* imageBase_ = nullptr;
    size_t imageBytes_ = 0;
    int imageFile_ = -1;

    mutable std::shared_ptr<const FoldIndex> foldIndex_;
    mutable PairIndexSlot filePairs_;
    mutable int foldIndexCodePage_ = -1;
};

// The entries of a list one at a time, with the same answers as the list's accessors, but a
// mapped image is read through its file (pread into buffers of the reader's own) instead of by
// touching the mapping: on a virtual machine the first touch of each page can cost tens of
// microseconds, and a search that tests a few hundred scattered entries of a large image spent
// its time there. Texts returned stay valid until the next call of the same accessor. One
// thread; the list must not change meanwhile.
class SearchList::SparseReader {
  public:
    explicit SparseReader(const SearchList& list) : list_(list) {}
    SparseReader(const SparseReader&) = delete;  // returns views into its own buffers
    SparseReader& operator=(const SparseReader&) = delete;

    uint32_t FileFolder(size_t k) { return (*this)(list_.fileFolder_, k); }
    std::string_view FileName(size_t k);
    uint8_t FileAttr(size_t k) { return (*this)(list_.fileAttr_, k); }
    PackedTime FileTime(size_t k, bool created);
    std::string_view FileDateText(size_t k, bool created, char buffer[16]);
    uint64_t FileSizeKB(size_t k);
    std::string_view FolderPath(size_t i);
    std::string_view FolderName(size_t i);  // as FolderPath: the next call of either overwrites
    uint8_t FolderAttr(size_t i) { return (*this)(list_.folderAttr_, i); }
    PackedTime FolderTime(size_t i, bool created);
    std::string_view FolderDateText(size_t i, bool created, char buffer[16]);

    // Asks for the pages that the tests of these entries (ascending) read first (numbers and
    // names, then folder slots and paths) in a few rounds of reads the device serves side by
    // side, instead of one read after another: for a cold image. Few entries only; more are
    // passed over.
    void WillNeedFiles(const std::vector<uint32_t>& files);
    void WillNeedFolders(const std::vector<uint32_t>& folders);

    // The getter the accessors read through.
    template <typename T>
    T operator()(const ListArray<T>& array, size_t i) {
        T value;
        if (!Fetch(&array, array.Mapped() ? array.data() + i : nullptr, &value, sizeof(T)))
            value = array[i];
        return value;
    }
    std::string_view Bytes(const ListArray<char>& arena, uint64_t start, uint64_t length);

  private:
    class Pages;
    // Copies `bytes` at `mapped` (an address of `array` in the image, or nullptr) from the image
    // file; false when it cannot, and the caller reads in place.
    bool Fetch(const void* array, const void* mapped, void* out, size_t bytes);

    // The last stretch read of one array: entries tested in list order often share it. A read
    // that follows close behind the last reads twice as far as it, so that the entries of a
    // dense run are read in a few large reads; one that jumps reads little again.
    struct Window {
        static constexpr size_t kLeast = 4096, kMost = size_t{1} << 16;
        const void* array = nullptr;
        uint64_t first = 0;  // file offset of data[0]
        size_t bytes = 0;
        size_t reach = kLeast;  // the size of the last read
        std::vector<char> data;
    };
    const SearchList& list_;
    Window windows_[8];
    std::string texts_[2];  // names (arena of files), paths (arena of folders)
};

}  // namespace kestrel
