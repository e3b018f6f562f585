#include "index/list_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "index/content_hash.h"
#include "index/list_image.h"
#include "platform/atomic_file.h"
#include "platform/find_entry.h"
#include "platform/number_text.h"
#include "platform/parallel.h"

namespace kestrel {

namespace {

constexpr const char* kFolderPathsFile = "sach.txt";
constexpr const char* kFileNamesFile = "sachfile.txt";
constexpr const char* kFolderInfosFile = "sachinfo1.txt";
constexpr const char* kFileInfosFile = "sachinfo2.txt";
constexpr const char* kFolderCountsFile = "folderdat.txt";
constexpr const char* kFileCountsFile = "filedat.txt";

// The six files of one save, in the order they are written and renamed.
constexpr size_t kSetSize = 6;
constexpr std::array<const char*, kSetSize> kSetFiles = {kFolderPathsFile,  kFileNamesFile,
                                                         kFolderInfosFile,  kFileInfosFile,
                                                         kFolderCountsFile, kFileCountsFile};

// The record of the last save: which files it wrote, with their sizes and content hashes. It is
// renamed into place after the files are complete and before the first of them is renamed, so a
// load can tell a whole set from one that a kill cut off between two renames.
constexpr const char* kRecordFile = "sachlist.manifest";
// While a save replaces the files, the previous set stays under these names with its own
// record, until every new file is in place.
constexpr const char* kPreviousRecordFile = "sachlist.manifest.prev";
constexpr const char* kPreviousSuffix = ".prev";
constexpr const char* kRecordHeader = "kestrel list set 1";
// The binary image of the list, written after the six files and used only while it names them.
constexpr const char* kImageFile = "sachlist.img";
constexpr size_t kRecordCap = size_t{64} << 10;

std::atomic<int> gSaveStopStep{0};

// Lines of a small file, as a string list reads them: CR LF, CR or LF end a line; a NUL ends
// the text.
std::vector<std::string> ReadLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool pending = false;
    for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            line.clear();
            pending = false;
        } else {
            line += c;
            pending = true;
        }
    }
    if (pending) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> LinesText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return {std::move(text)};
}

char UpperFirst(std::string_view text) {
    char c = text.empty() ? '\0' : text[0];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A number below 0 as a decimal reader takes it ("-1"; "-99999999999" is out of range and so no
// number at all).
bool IsNegativeNumber(std::string_view text) {
    if (text.size() < 2 || text.size() > 11 || text[0] != '-') return false;
    uint64_t value = 0;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value > 0 && value <= 2147483648u;
}

// Counts runs of equal keys; an empty key starts nothing, as the list has none after an update.
class RunCounter {
  public:
    explicit RunCounter(std::vector<std::string>& table) : table_(table) { table_.clear(); }
    void Add(char key) {
        if (current_ == '\0') {
            current_ = key;
            count_ = 1;
        } else if (key == current_) {
            ++count_;
        } else {
            Flush();
            current_ = key;
            count_ = 1;
        }
    }
    void Finish() {
        if (current_ != '\0' && count_ > 0) Flush();
    }

  private:
    void Flush() { table_.push_back(std::string(1, current_) + "=" + std::to_string(count_)); }
    std::vector<std::string>& table_;
    char current_ = '\0';
    uint64_t count_ = 0;
};

// The bytes of a list file, read by several threads at once into memory that nobody zeroes
// first: a large list is several hundred megabytes.
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view View() const { return std::string_view(data.get(), size); }
};

// A list of ten million entries makes files of under half a gibibyte each; a larger file is no
// list of ours (a sparse file of terabytes would otherwise be allocated whole).
constexpr uint64_t kListFileCap = uint64_t{4} << 30;

bool ReadListFile(const std::string& path, FileBytes& bytes) {
    // O_NONBLOCK: a FIFO in place of a list file would block the open until a writer came.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) > kListFileCap) {
        close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(status.st_size);
    bytes.data.reset(new char[size + 1]);
    constexpr size_t kPiece = size_t{16} << 20;
    const size_t pieces = (size + kPiece - 1) / kPiece;
    // A file that shrinks while it is read ends at the first piece that comes up short.
    std::vector<size_t> got(pieces, 0);
    std::atomic<bool> failed{false};
    ParallelFor(pieces, [&](size_t p) {
        size_t offset = p * kPiece;
        size_t want = std::min(kPiece, size - offset);
        while (got[p] < want) {
            ssize_t count = pread(fd, bytes.data.get() + offset + got[p], want - got[p],
                                  static_cast<off_t>(offset + got[p]));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) failed = true;
            if (count <= 0) break;
            got[p] += static_cast<size_t>(count);
        }
    });
    close(fd);
    if (failed) return false;
    bytes.size = 0;
    for (size_t p = 0; p < pieces; ++p) {
        bytes.size += got[p];
        if (got[p] < std::min(kPiece, size - p * kPiece)) break;
    }
    return true;
}

// One file of a recorded set. The inode and the time of the last change let a load trust an
// untouched file without reading it; a copied folder (new inodes) falls back to the hash.
struct FileRecord {
    bool present = false;
    uint64_t size = 0;
    uint64_t hash = 0;
    uint64_t inode = 0;
    int64_t changed = 0;  // nanoseconds
};

struct SetRecord {
    uint64_t generation = 0;
    std::array<FileRecord, kSetSize> files;
};

int64_t ChangeTime(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

std::string RecordText(const SetRecord& record) {
    std::string text = std::string(kRecordHeader) + "\n";
    text += "generation " + std::to_string(record.generation) + "\n";
    for (size_t i = 0; i < kSetSize; ++i) {
        const FileRecord& file = record.files[i];
        text += kSetFiles[i];
        if (!file.present) {
            text += " -\n";
            continue;
        }
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a chain of
        // temporaries made from " " + std::to_string(...).
        for (const std::string& field : {std::to_string(file.size), std::string(hash),
                                         std::to_string(file.inode), std::to_string(file.changed)})
            text.append(" ").append(field);
        text += "\n";
    }
    return text;
}

bool ParseNumber(std::string_view text, uint64_t& value, int base = 10) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t space = line.find(' ', at);
        if (space == std::string_view::npos) space = line.size();
        words.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    return words;
}

// Any text that is not a whole record of this version is no record: the files then load as
// they are, as before records existed.
std::optional<SetRecord> ReadRecord(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text, kRecordCap)) return std::nullopt;
    std::vector<std::string> lines = ReadLines(text);
    if (lines.size() != kSetSize + 2 || lines[0] != kRecordHeader) return std::nullopt;
    SetRecord record;
    std::vector<std::string_view> words = Words(lines[1]);
    if (words.size() != 2 || words[0] != "generation" || !ParseNumber(words[1], record.generation))
        return std::nullopt;
    for (size_t i = 0; i < kSetSize; ++i) {
        words = Words(lines[i + 2]);
        FileRecord& file = record.files[i];
        if (words.empty() || words[0] != kSetFiles[i]) return std::nullopt;
        if (words.size() == 2 && words[1] == "-") continue;
        uint64_t changed = 0;
        if (words.size() != 5 || !ParseNumber(words[1], file.size) ||
            !ParseNumber(words[2], file.hash, 16) || !ParseNumber(words[3], file.inode) ||
            !ParseNumber(words[4], changed))
            return std::nullopt;
        file.present = true;
        file.changed = static_cast<int64_t>(changed);
    }
    return record;
}

bool WriteRecord(const std::string& path, const SetRecord& record) {
    AtomicFile file(path);
    return file.Open() && file.Write(RecordText(record)) && file.Sync() && file.Commit();
}

// Reads the file through once for its size and hash; false when it is no readable regular file.
bool HashFile(const std::string& path, FileRecord& record) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status;
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<uint64_t>(status.st_size) <= kListFileCap;
    ContentHash hash;
    // Chunks of a mebibyte, or of the whole file when it is smaller (a spare byte to meet the end
    // in the same read): a save hashes the files it keeps, which are often small, and a
    // mebibyte's allocation and release cost more than such a file's read.
    const size_t chunk =
        ok ? std::min(static_cast<size_t>(status.st_size) + 1, size_t{1} << 20) : size_t{1};
    std::unique_ptr<char[]> buffer(new char[chunk]);
    while (ok) {
        ssize_t count = read(fd, buffer.get(), chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        hash.Add(std::string_view(buffer.get(), static_cast<size_t>(count)));
    }
    close(fd);
    if (!ok) return false;
    record.present = true;
    record.size = hash.Size();
    record.hash = hash.Value();
    record.inode = status.st_ino;
    record.changed = ChangeTime(status);
    return true;
}

// Which file a path named when it was read: a save replaces every file it writes by another
// (a rename), so another identity means another file, even with the same content.
struct FileId {
    bool present = false;
    bool settled = true;  // it did not change while it was read
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changed = 0;
    uint64_t size = 0;
    bool operator==(const FileId& other) const {
        return settled && other.settled && present == other.present && device == other.device &&
               inode == other.inode && changed == other.changed && size == other.size;
    }
};

FileId IdOf(const struct stat& status) {
    FileId id;
    id.present = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.changed = ChangeTime(status);
    id.size = static_cast<uint64_t>(status.st_size);
    return id;
}

FileId IdOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? IdOf(status) : FileId{};
}

using SetIds = std::array<FileId, kSetSize>;

// Whether the file at path is the one recorded (or is absent as recorded); id receives which
// file it is. A file that is the one `seen` (already found to match this record by its
// content) is not read again.
bool MatchesRecord(const std::string& path, const FileRecord& record, const FileId* seen,
                   FileId& id) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        id = FileId{};
        return errno == ENOENT && !record.present;
    }
    id = IdOf(status);
    if (!record.present || !S_ISREG(status.st_mode)) return false;
    if (static_cast<uint64_t>(status.st_size) != record.size) return false;
    if (status.st_ino == record.inode && ChangeTime(status) == record.changed) return true;
    if (seen && *seen == id) return true;
    FileRecord found;
    return HashFile(path, found) && found.size == record.size && found.hash == record.hash;
}

bool MatchesSet(const std::array<std::string, kSetSize>& paths, const SetRecord& record,
                const SetIds* seen, SetIds& ids) {
    for (size_t i = 0; i < kSetSize; ++i)
        if (!MatchesRecord(paths[i], record.files[i], seen ? &(*seen)[i] : nullptr, ids[i]))
            return false;
    return true;
}

// The record at path, and which file held it.
std::optional<SetRecord> ReadRecordOf(const std::string& path, FileId& id) {
    id = IdOf(path);
    std::optional<SetRecord> record = ReadRecord(path);
    if (!(IdOf(path) == id)) id.settled = false;
    return record;
}

// Whether the files are those of the record by their inodes and times alone (no file is read:
// a copied folder answers false).
bool UnchangedSince(const std::array<std::string, kSetSize>& paths, const SetRecord& record) {
    for (size_t i = 0; i < kSetSize; ++i) {
        const FileRecord& file = record.files[i];
        struct stat status;
        if (stat(paths[i].c_str(), &status) != 0) {
            if (errno != ENOENT || file.present) return false;
            continue;
        }
        if (!file.present || status.st_ino != file.inode || ChangeTime(status) != file.changed ||
            static_cast<uint64_t>(status.st_size) != file.size)
            return false;
    }
    return true;
}

// The files a load reads ("" for one that is absent) and where they come from.
struct ListSet {
    ListSetSource source = ListSetSource::Unrecorded;
    std::array<std::string, kSetSize> paths;
    std::optional<SetRecord> record;  // the record the files match, if any
    // The generation of the set: its record's, also when the files no longer match it (a
    // save over them must still count on from there); 0 without a record.
    uint64_t generation = 0;
    // The generation of the record in place, which a save cut short has given its set: the
    // next save counts on from it, so that no two records ever name one generation.
    uint64_t recordGeneration = 0;
    // The record files as they were found. Every save and every undoing of a failed one
    // writes a new record file, so the same ones found again after a load read its files mean
    // that no file of the set was replaced meanwhile, even by a save that put the old files
    // back.
    FileId recordId, previousRecordId;
    // The files of paths as they were found to match the record.
    SetIds fileIds;
};

std::array<std::string, kSetSize> NamedPaths(const std::string& data, const char* suffix = "") {
    std::array<std::string, kSetSize> paths;
    for (size_t i = 0; i < kSetSize; ++i) paths[i] = data + kSetFiles[i] + suffix;
    return paths;
}

// earlier: a look at the same folder a moment ago, whose files need not be read again to be
// trusted while they are the same files under the same record.
ListSet ResolveListSet(const std::string& data, const ListSet* earlier = nullptr) {
    // Both programs load at start: leftovers of a killed save go then, not at the next save.
    RemoveDeadWritersFiles(data);
    ListSet set;
    set.paths = NamedPaths(data);
    std::optional<SetRecord> record = ReadRecordOf(data + kRecordFile, set.recordId);
    if (!record) return set;
    set.generation = set.recordGeneration = record->generation;
    const bool sameRecord = earlier && earlier->recordId == set.recordId;
    if (MatchesSet(
            set.paths, *record,
            sameRecord && earlier->source == ListSetSource::Saved ? &earlier->fileIds : nullptr,
            set.fileIds)) {
        set.source = ListSetSource::Saved;
        set.record = std::move(record);
        return set;
    }
    // A save was cut short between its first and last rename: the set before it is whole.
    std::optional<SetRecord> previous =
        ReadRecordOf(data + kPreviousRecordFile, set.previousRecordId);
    std::array<std::string, kSetSize> kept = NamedPaths(data, kPreviousSuffix);
    const bool samePrevious = sameRecord && earlier->source == ListSetSource::Previous &&
                              earlier->previousRecordId == set.previousRecordId;
    if (previous &&
        MatchesSet(kept, *previous, samePrevious ? &earlier->fileIds : nullptr, set.fileIds)) {
        set.source = ListSetSource::Previous;
        for (size_t i = 0; i < kSetSize; ++i)
            set.paths[i] = previous->files[i].present ? kept[i] : std::string();
        set.generation = previous->generation;
        set.record = std::move(previous);
        return set;
    }
    // Changed by hand or damaged since: the files as they are, which the loader survives.
    set.source = ListSetSource::Unverified;
    return set;
}

// Keeps concurrent saves of two programs (the window and an unattended update) from mixing
// their renames. Loads read without it and look at the record again afterwards; only a load that
// found the set replaced under it again and again takes it, shared, so that it waits for the save
// under way and keeps the next one out while it reads.
class SaveLock {
  public:
    enum Mode { Exclusive = LOCK_EX, Shared = LOCK_SH };
    explicit SaveLock(const std::string& folder, Mode mode = Exclusive)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // Without the lock (a file system that has none) a save still goes ahead.
        if (fd_ >= 0)
            while (flock(fd_, mode) != 0 && errno == EINTR) {
            }
    }
    ~SaveLock() {
        if (fd_ >= 0) close(fd_);
    }
    SaveLock(const SaveLock&) = delete;  // owns the descriptor
    SaveLock& operator=(const SaveLock&) = delete;

  private:
    int fd_;
};

// Puts the kept file back under its list name and keeps it under the kept name as well, so that
// a failure halfway leaves the previous set whole.
bool RestoreFrom(const std::string& kept, const std::string& target) {
    const std::string temp = target + ".tmp-" + std::to_string(getpid()) + "-restored";
    unlink(temp.c_str());
    if (link(kept.c_str(), temp.c_str()) != 0) return rename(kept.c_str(), target.c_str()) == 0;
    if (rename(temp.c_str(), target.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

// For tests: a save that stops after this step behaves as one killed there.
bool StopsAfter(int step) {
    return gSaveStopStep.load() == step;
}

// Writes one list's text: the pieces are made on several threads while one more writes them in
// order as they become ready, so that making the text and writing it overlap.
bool WritePieces(const SearchList& list, SearchList::ListText which, AtomicFile& file,
                 ContentHash& hash) {
    const size_t count = list.TextPieceCount(which);
    std::vector<std::string> pieces(count);
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (size_t p = 0; p < count; ++p) ready[p] = false;
    std::atomic<bool> ok{true};
    std::thread writer([&] {
        for (size_t p = 0; p < count; ++p) {
            ready[p].wait(false);
            hash.Add(pieces[p]);
            if (ok && !file.Write(pieces[p])) ok = false;
            std::string().swap(pieces[p]);
        }
    });
    ParallelFor(count, [&](size_t p) {
        if (ok) list.MakeTextPiece(which, p, pieces[p]);
        ready[p] = true;
        ready[p].notify_one();
    });
    writer.join();
    return ok;
}

// What an image of the recorded set must name: the record's sizes and hashes and the files'
// modification times as they are now. False when a file is no longer the recorded one.
bool ImageStampOf(const std::array<std::string, kSetSize>& paths, const SetRecord& record,
                  ListImageStamp& stamp) {
    stamp.generation = record.generation;
    for (size_t i = 0; i < kSetSize; ++i) {
        const FileRecord& file = record.files[i];
        ImageTextStamp& text = stamp.texts[i];
        text = ImageTextStamp{};
        if (!file.present) continue;
        struct stat status;
        if (stat(paths[i].c_str(), &status) != 0 ||
            static_cast<uint64_t>(status.st_size) != file.size)
            return false;
        text = ImageTextStamp{true, file.size, ChangeTime(status), file.hash};
    }
    return true;
}

// The list as read from the text files of the recorded set, written as its image so that the
// next start maps it. Under the save lock, and only while the record file is still the one the
// load found: a save that came in between (even one that failed and put the old files back) has
// written a new record, and an image of its own when it completed. keepSound: an image that
// maps now was written meanwhile by such a save or another load, and stays.
void RewriteImage(const std::string& data, const ListSet& set, const SearchList& list,
                  bool keepSound) {
    SaveLock lock(data);
    FileId recordId;
    std::optional<SetRecord> record = ReadRecordOf(data + kRecordFile, recordId);
    ListImageStamp stamp;
    if (!record || !(recordId == set.recordId) || record->generation != set.generation ||
        !ImageStampOf(set.paths, *record, stamp))
        return;
    SearchList probe;
    if (keepSound && MapListImage(data + kImageFile, stamp, probe) == ImageLoad::Loaded) return;
    WriteListImage(data + kImageFile, list, stamp);
}

std::function<void(int)> gLoadHook;

// For tests: runs after a load has read each file of the set (0-5; -1 the image).
void LoadStep(int file) {
    if (gLoadHook) gLoadHook(file);
}

}  // namespace

std::string DataDir(const std::string& dataRoot) {
    std::string dir = dataRoot;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + "data/";
}

namespace {

// Whether what a load read still is the set a new look finds: a save that came in between
// renamed a new record into place before its first file, so the same record file (or the same
// absence of one) means no file of the set was replaced while it was read.
bool StillTheSet(const std::string& data, const ListSet& read) {
    const ListSet now = ResolveListSet(data, &read);
    return now.source == read.source && now.generation == read.generation &&
           now.paths == read.paths && now.recordId == read.recordId &&
           (read.source != ListSetSource::Previous ||
            now.previousRecordId == read.previousRecordId);
}

// The two drive-run tables of the set, as lines; a file the set lacks gives an empty table.
struct CountTables {
    std::vector<std::string> folders, files;
};

CountTables ReadDriveCounts(const ListSet& set) {
    CountTables tables;
    std::string text;
    if (!set.paths[4].empty() && ReadWholeFile(set.paths[4], text))
        tables.folders = ReadLines(text);
    LoadStep(4);
    text.clear();
    if (!set.paths[5].empty() && ReadWholeFile(set.paths[5], text)) tables.files = ReadLines(text);
    LoadStep(5);
    return tables;
}

void TakeDriveCounts(CountTables&& tables, SearchList& list) {
    list.FolderDriveCounts = std::move(tables.folders);
    list.FileDriveCounts = std::move(tables.files);
}

// Loads look this often without the lock when a save keeps replacing the set under them; the
// last look holds the save lock (shared), so that it reads one whole set whatever the saves do.
constexpr int kLoadAttempts = 8;

// One look at the set: it reads every file first and changes the list only when what it read
// is still the set, so a look that must be repeated leaves the list as it was.
enum class Look { Loaded, Missing, Unreadable, Changed };

Look LookAtSet(const std::string& data, SearchList& list, ListDamage& damage, uint64_t& generation,
               bool useImage, bool locked, const SetCompanionRead& alsoRead) {
    std::optional<SaveLock> lock;
    if (locked) lock.emplace(data, SaveLock::Shared);
    const ListSet set = ResolveListSet(data);
    ListImageStamp stamp;
    const bool recorded =
        set.source == ListSetSource::Saved && ImageStampOf(set.paths, *set.record, stamp);
    if (recorded && useImage) {
        SearchList mapped;
        if (MapListImage(data + kImageFile, stamp, mapped) == ImageLoad::Loaded) {
            LoadStep(-1);
            CountTables counts = ReadDriveCounts(set);
            if (alsoRead) alsoRead(set.generation);
            if (!lock && !StillTheSet(data, set)) return Look::Changed;
            TakeDriveCounts(std::move(counts), mapped);
            list = std::move(mapped);
            generation = set.generation;
            return Look::Loaded;
        }
    }
    const std::array<std::string, 4> names = {set.paths[0], set.paths[1], set.paths[2],
                                              set.paths[3]};
    // A missing file means no list; one that is there but no regular file, or cannot be read,
    // means a damaged one (ReadListFile never blocks on a FIFO).
    bool complete = true;
    for (const std::string& name : names) {
        struct stat status;
        if (name.empty() || (stat(name.c_str(), &status) != 0 && errno == ENOENT)) complete = false;
    }
    std::array<FileBytes, 4> texts;
    bool readable = true;
    for (size_t i = 0; i < texts.size() && complete && readable; ++i) {
        readable = ReadListFile(names[i], texts[i]);
        LoadStep(static_cast<int>(i));
    }
    CountTables counts;
    if (complete && readable) {
        counts = ReadDriveCounts(set);
        if (alsoRead) alsoRead(set.generation);
    }
    // The previous set of a save under way goes when that save ends, and a save may replace any
    // file while it is read: a look that finds the set changed looks again and finds the new set
    // whole.
    if (!lock && !StillTheSet(data, set)) return Look::Changed;
    lock.reset();
    if (!complete) return Look::Missing;
    if (!readable) return Look::Unreadable;
    list.LoadEntries(texts[0].View(), texts[2].View(), texts[1].View(), texts[3].View());
    TakeDriveCounts(std::move(counts), list);
    if (set.source == ListSetSource::Unverified) damage = ListDamage::Unverified;
    generation = set.generation;
    // Missing, of another set or format, or damaged: the next start maps a new one.
    if (recorded) RewriteImage(data, set, list, /*keepSound=*/useImage);
    return Look::Loaded;
}

bool LoadListSet(const std::string& dataRoot, SearchList& list, ListDamage* damage,
                 uint64_t* generation, bool useImage, const SetCompanionRead& alsoRead) {
    const std::string data = DataDir(dataRoot);
    ListDamage found = ListDamage::None;
    uint64_t loadedGeneration = 0;
    Look look = Look::Changed;
    for (int attempt = 0; attempt < kLoadAttempts && look == Look::Changed; ++attempt) {
        found = ListDamage::None;
        loadedGeneration = 0;
        look = LookAtSet(data, list, found, loadedGeneration, useImage,
                         /*locked=*/attempt + 1 == kLoadAttempts, alsoRead);
    }
    if (look == Look::Unreadable) found = ListDamage::Unreadable;
    if (damage) *damage = found;
    if (generation) *generation = loadedGeneration;
    return look == Look::Loaded;
}

}  // namespace

bool LoadSearchList(const std::string& dataRoot, SearchList& list, ListDamage* damage,
                    uint64_t* generation, const SetCompanionRead& alsoRead) {
    return LoadListSet(dataRoot, list, damage, generation, /*useImage=*/true, alsoRead);
}

bool ReloadSearchListFromText(const std::string& dataRoot, SearchList& list, uint64_t* generation,
                              const SetCompanionRead& alsoRead) {
    return LoadListSet(dataRoot, list, nullptr, generation, /*useImage=*/false, alsoRead);
}

void LoadDriveCounts(const std::string& dataRoot, SearchList& list) {
    const std::string data = DataDir(dataRoot);
    for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
        const bool locked = attempt + 1 == kLoadAttempts;
        std::optional<SaveLock> lock;
        if (locked) lock.emplace(data, SaveLock::Shared);
        const ListSet set = ResolveListSet(data);
        CountTables counts = ReadDriveCounts(set);
        if (locked || StillTheSet(data, set)) {
            TakeDriveCounts(std::move(counts), list);
            return;
        }
    }
}

ListSetSource CheckListSet(const std::string& dataRoot) {
    // A save that completes between reading the record and looking at the files would make a
    // whole set look changed by hand: the answer is one that a second look confirms.
    const std::string data = DataDir(dataRoot);
    for (int attempt = 0;; ++attempt) {
        const bool locked = attempt + 1 >= kLoadAttempts;
        std::optional<SaveLock> lock;
        if (locked) lock.emplace(data, SaveLock::Shared);
        const ListSet set = ResolveListSet(data);
        if (locked || StillTheSet(data, set)) return set.source;
    }
}

void SetLoadHookForTesting(std::function<void(int file)> hook) {
    gLoadHook = std::move(hook);
}

void SetSaveStopForTesting(int step) {
    gSaveStopStep = step;
}

// The steps of a save, each safe to be killed after:
//  1. the six files are written to temporary files and flushed to the disk, each hashed as it
//     is written;
//  2. the current set stays reachable as *.prev (hard links) with its record, kept until the
//     end;
//  3. the record of the new set is renamed into place;
//  4. the six temporary files are renamed over the list files, one after the other;
//  5. the previous set's record and files are removed.
// A load that finds the files matching the record reads them; one that finds a mix (a kill in
// step 4) reads the previous set instead. Before step 3 the record still names the old files.
bool SaveSearchList(const std::string& dataRoot, const SearchList& list) {
    return SaveSearchListOver(dataRoot, list, kAnyGeneration) == SaveOutcome::Saved;
}

SaveOutcome SaveSearchListOver(const std::string& dataRoot, const SearchList& list,
                               uint64_t basedOn, uint64_t* savedGeneration) {
    const std::string data = DataDir(dataRoot);
    MakeDirectories(data);
    using ListText = SearchList::ListText;
    struct Output {
        std::optional<ListText> list;                     // one of the four lists, or
        const std::vector<std::string>* lines = nullptr;  // a drive-run table
    };
    const std::array<Output, kSetSize> outputs = {{
        {ListText::FolderPaths},
        {ListText::FileNames},
        {ListText::FolderInfos},
        {ListText::FileInfos},
        {std::nullopt, &list.FolderDriveCounts},
        {std::nullopt, &list.FileDriveCounts},
    }};
    SetRecord next;
    std::vector<std::unique_ptr<AtomicFile>> files;
    for (size_t i = 0; i < kSetSize; ++i) {
        const Output& output = outputs[i];
        auto file = std::make_unique<AtomicFile>(data + kSetFiles[i]);
        if (!file->Open()) return SaveOutcome::Failed;
        ContentHash hash;
        bool ok;
        if (output.list) {
            ok = WritePieces(list, *output.list, *file, hash);
        } else {
            std::string text = LinesText(*output.lines).front();
            hash.Add(text);
            ok = file->Write(text);
        }
        if (!ok || !file->Sync() || !file->Finish()) return SaveOutcome::Failed;
        struct stat status;
        if (stat(file->TemporaryPath().c_str(), &status) != 0) return SaveOutcome::Failed;
        next.files[i] =
            FileRecord{true, hash.Size(), hash.Value(), status.st_ino, ChangeTime(status)};
        files.push_back(std::move(file));
    }
    if (StopsAfter(1)) return SaveOutcome::Failed;

    SaveLock lock(data);
    const std::array<std::string, kSetSize> named = NamedPaths(data);
    const std::array<std::string, kSetSize> kept = NamedPaths(data, kPreviousSuffix);
    const std::string recordPath = data + kRecordFile;
    const std::string previousRecordPath = data + kPreviousRecordFile;
    ListSet current = ResolveListSet(data);
    // Another program saved since this list was loaded: its set is newer than anything this
    // list knows, and writing over it would lose it.
    if (basedOn != kAnyGeneration && current.generation > basedOn) return SaveOutcome::NewerOnDisk;
    SetRecord previous;
    // Files moved aside because the file system has no hard links: they must come back on a
    // failure.
    std::array<bool, kSetSize> movedAside{};
    if (current.source == ListSetSource::Previous) {
        // The last save was cut short: its previous set is still the whole one; keep it.
        previous = *current.record;
    } else {
        unlink(previousRecordPath.c_str());
        previous.generation = current.generation;
        for (size_t i = 0; i < kSetSize; ++i) {
            unlink(kept[i].c_str());
            struct stat status;
            if (stat(named[i].c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            if (link(named[i].c_str(), kept[i].c_str()) != 0) {
                if (rename(named[i].c_str(), kept[i].c_str()) != 0) return SaveOutcome::Failed;
                movedAside[i] = true;
            }
            if (current.source == ListSetSource::Saved) {
                previous.files[i] = current.record->files[i];
            } else if (!HashFile(kept[i], previous.files[i])) {
                return SaveOutcome::Failed;
            }
        }
        if (!WriteRecord(previousRecordPath, previous)) {
            for (size_t i = 0; i < kSetSize; ++i)
                if (movedAside[i]) rename(kept[i].c_str(), named[i].c_str());
            return SaveOutcome::Failed;
        }
    }
    SyncFolder(data);
    if (StopsAfter(2)) return SaveOutcome::Failed;

    next.generation =
        std::max({previous.generation, current.generation, current.recordGeneration}) + 1;
    bool ok = WriteRecord(recordPath, next);
    SyncFolder(data);
    if (StopsAfter(3)) return SaveOutcome::Failed;
    size_t committed = 0;
    while (ok && committed < kSetSize && files[committed]->Commit()) {
        ++committed;
        if (StopsAfter(3 + static_cast<int>(committed))) return SaveOutcome::Failed;
    }
    ok = ok && committed == kSetSize;
    if (!ok) {
        // A rename failed (a folder in the way, a file system that refuses it): put the previous
        // set back under the list names, with a record that names it. Until that is done the
        // previous set and its record stay, so a load still finds it.
        bool restored = true;
        for (size_t i = 0; i < kSetSize; ++i) {
            const bool replaced =
                i < committed || movedAside[i] || current.source == ListSetSource::Previous;
            if (!replaced) continue;
            if (previous.files[i].present) {
                restored = RestoreFrom(kept[i], named[i]) && restored;
            } else if (unlink(named[i].c_str()) != 0 && errno != ENOENT) {
                restored = false;
            }
        }
        if (!restored) return SaveOutcome::Failed;
        SyncFolder(data);
        // A new record file, also over files that had none (they were hashed when kept): a load
        // that read a file of this save meanwhile finds the record changed and reads again.
        WriteRecord(recordPath, previous);
    }
    SyncFolder(data);
    unlink(previousRecordPath.c_str());
    if (StopsAfter(10)) return SaveOutcome::Failed;
    for (const std::string& path : kept) unlink(path.c_str());
    // The image follows the text files it mirrors; a save cut short before it leaves an image
    // that names the previous set, which a load then ignores and rewrites.
    ListImageStamp stamp;
    if (ok && ImageStampOf(named, next, stamp)) WriteListImage(data + kImageFile, list, stamp);
    if (!ok) return SaveOutcome::Failed;
    if (savedGeneration) *savedGeneration = next.generation;
    return SaveOutcome::Saved;
}

ListInfoText ShowListInfo(const std::string& dataRoot, const SearchList& list) {
    ListInfoText info;
    info.text = " Folder: " + FormatGrouped(static_cast<int64_t>(list.FolderCount()), true) +
                "  File: " + FormatGrouped(static_cast<int64_t>(list.FileCount()), true);
    info.hint = "検索リストの情報";
    // The sach.txt of the set a load reads now: while a save is between its first and last
    // rename, the named file is already the new one, but a load reads the set before it.
    const std::string data = DataDir(dataRoot);
    std::string path = data + kFolderPathsFile;
    std::optional<SetRecord> record = ReadRecord(data + kRecordFile);
    if (!record || !UnchangedSince(NamedPaths(data), *record)) {
        std::optional<SetRecord> previous = ReadRecord(data + kPreviousRecordFile);
        const std::array<std::string, kSetSize> kept = NamedPaths(data, kPreviousSuffix);
        if (previous && UnchangedSince(kept, *previous)) path = kept[0];
    }
    struct stat status;
    if (stat(path.c_str(), &status) == 0)
        info.hint += "|リストを更新した日時 " + FileTimeToText(status.st_mtim.tv_sec);
    return info;
}

void RebuildDriveCounts(SearchList& list, const std::function<void()>& pump) {
    constexpr size_t kPumpEvery = 4096;
    RunCounter folders(list.FolderDriveCounts);
    for (size_t i = 0; i < list.FolderCount(); ++i) {
        folders.Add(UpperFirst(list.FolderPath(i)));
        if (pump && i % kPumpEvery == 0) pump();
    }
    folders.Finish();

    RunCounter files(list.FileDriveCounts);
    const size_t folderCount = list.FolderCount();
    for (size_t k = 0; k < list.FileCount(); ++k) {
        if (pump && k % kPumpEvery == 0) pump();
        uint32_t folder = list.FileFolder(k);
        if (folder == kNoFolderNumber) {
            // Not a number reads as folder 0, but an empty number part or a negative number
            // belongs to no folder.
            std::string line = list.FileLine(k);
            std::string_view number = std::string_view(line).substr(0, line.find('='));
            if (number.empty() || IsNegativeNumber(number)) continue;
            folder = 0;
        }
        if (folder >= folderCount) continue;
        files.Add(UpperFirst(list.FolderPath(folder)));
    }
    files.Finish();
}

}  // namespace kestrel
