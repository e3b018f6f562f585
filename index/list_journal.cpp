#include "index/list_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "index/content_hash.h"
#include "index/list_files.h"
#include "index/list_maintenance.h"
#include "platform/atomic_file.h"

namespace kestrel {

namespace {

constexpr const char* kJournalFile = "sachlist.journal";
constexpr char kHeaderMagic[8] = {'K', 'S', 'T', 'J', 'R', 'N', 'L', '1'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderBytes = 32;             // magic, version, reserved, generation, checksum
constexpr uint32_t kBatchMarker = 0x4A42534Bu;  // "KSBJ" read as little-endian bytes
constexpr size_t kBatchHeadBytes = 32;  // marker, body length, generation, sequence, count, 0
constexpr size_t kBatchSealBytes = 8;
constexpr size_t kInfoBytes = 4 + 4 + 1 + 8;

bool HasInfo(JournalRecordType type) {
    return type == JournalRecordType::AddFolder || type == JournalRecordType::AddFile ||
           type == JournalRecordType::ChangeInfo;
}

bool KnownType(uint8_t type) {
    return type >= static_cast<uint8_t>(JournalRecordType::RemoveFile) &&
           type <= static_cast<uint8_t>(JournalRecordType::ChangeInfo);
}

bool IsRemoval(JournalRecordType type) {
    return type == JournalRecordType::RemoveFile || type == JournalRecordType::RemoveFolder ||
           type == JournalRecordType::RemoveFolderEntry;
}

// Fixed little-endian fields, whatever the machine.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
uint64_t Get(std::string_view in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(in[at + i]);
    return value;
}

uint64_t Seal(std::string_view bytes) {
    ContentHash hash;
    hash.Add(bytes);
    return hash.Value();
}

// Reads the records of a batch's body; false unless it holds exactly `count` sound records.
bool ParseRecords(std::string_view body, uint64_t count, std::vector<JournalRecord>& records) {
    size_t at = 0;
    // Each record takes at least five bytes: the count cannot ask for more than the body holds.
    if (count > body.size() / 5) return false;
    records.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        if (body.size() - at < 5) return false;
        const uint8_t type = static_cast<uint8_t>(body[at]);
        const uint64_t length = Get(body, at + 1, 4);
        at += 5;
        if (!KnownType(type) || length > body.size() - at) return false;
        JournalRecord record;
        record.type = static_cast<JournalRecordType>(type);
        record.path.assign(body.substr(at, length));
        at += length;
        if (HasInfo(record.type)) {
            if (body.size() - at < kInfoBytes) return false;
            record.info.created = static_cast<PackedTime>(Get(body, at, 4));
            record.info.written = static_cast<PackedTime>(Get(body, at + 4, 4));
            record.info.attr = static_cast<uint8_t>(body[at + 8]);
            record.info.sizeKB = Get(body, at + 9, 8);
            at += kInfoBytes;
        }
        records.push_back(std::move(record));
    }
    return at == body.size();
}

// ---- applying a run of removals

std::string_view FolderKeyOf(std::string_view path) {
    // A drive root is listed as "C:", whatever form the caller gave it.
    return path.size() < 4 ? path.substr(0, 2) : path;
}

// Paths wanted by the run, found in one pass over the folders. Lengths are tested first, so
// that most folders are passed over without hashing their path.
class FolderLookup {
  public:
    void Want(std::string_view path) {
        if (path.empty()) return;
        found_.emplace(path, std::vector<uint32_t>());
        if (lengths_.size() <= path.size()) lengths_.resize(path.size() + 1, false);
        lengths_[path.size()] = true;
    }
    void Find(const SearchList& list) {
        if (found_.empty()) return;
        for (size_t i = 0; i < list.FolderCount(); ++i) {
            const std::string_view path = list.FolderPath(i);
            if (path.empty() || path.size() >= lengths_.size() || !lengths_[path.size()]) continue;
            if (auto it = found_.find(path); it != found_.end())
                it->second.push_back(static_cast<uint32_t>(i));
        }
    }
    const std::vector<uint32_t>* Folders(std::string_view path) const {
        auto it = found_.find(path);
        return it == found_.end() ? nullptr : &it->second;
    }

  private:
    std::unordered_map<std::string_view, std::vector<uint32_t>> found_;
    std::vector<bool> lengths_;
};

// The names of the files to remove, by folder. Most files of a folder that loses one keep their
// name: a bit table of (folder, name length) turns nearly all of them away before anything is
// hashed or compared.
class NamedFiles {
  public:
    void Add(uint32_t folder, std::string_view name) {
        const uint64_t key = Key(folder, name.size());
        seen_[Bit(key) >> 6] |= uint64_t{1} << (Bit(key) & 63);
        names_[key].push_back(name);
    }
    bool Has(uint32_t folder, std::string_view name) const {
        const uint64_t key = Key(folder, name.size());
        if (!(seen_[Bit(key) >> 6] >> (Bit(key) & 63) & 1)) return false;
        auto it = names_.find(key);
        return it != names_.end() &&
               std::find(it->second.begin(), it->second.end(), name) != it->second.end();
    }

  private:
    static constexpr int kBits = 22;  // half a megabyte of bits
    static uint64_t Key(uint32_t folder, size_t length) {
        return (uint64_t{folder} << 20) | std::min<uint64_t>(length, 0xFFFFF);
    }
    static uint64_t Bit(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> (64 - kBits); }
    std::vector<uint64_t> seen_ = std::vector<uint64_t>(size_t{1} << (kBits - 6), 0);
    std::unordered_map<uint64_t, std::vector<std::string_view>> names_;
};

// The removals of records [first, last), each resolved against the list as it is before the
// run: equal to applying them one by one as long as no record that empties a folder entry alone
// comes before one of another type (RunEnd keeps runs so).
size_t RemoveRun(SearchList& list, const JournalRecord* first, const JournalRecord* last) {
    FolderLookup lookup;
    for (const JournalRecord* r = first; r != last; ++r) {
        if (r->type == JournalRecordType::RemoveFile) {
            const size_t slash = r->path.rfind('\\');
            if (slash != std::string::npos && slash > 0)
                lookup.Want(FolderKeyOf(std::string_view(r->path).substr(0, slash)));
        } else {
            lookup.Want(FolderKeyOf(r->path));
        }
    }
    lookup.Find(list);

    // What happens to the files of each folder: all go, or those of the names asked for.
    enum : uint8_t { kKeep = 0, kAllGo = 1, kNamed = 2 };
    std::vector<uint8_t> fate;
    std::vector<bool> emptied;  // folder entries emptied by the run
    NamedFiles names;
    std::vector<std::string> subtreePrefixes;
    auto folderFate = [&](uint32_t folder) -> uint8_t& {
        if (fate.empty()) fate.assign(list.FolderCount(), kKeep);
        return fate[folder];
    };
    auto empty = [&](uint32_t folder) {
        if (emptied.empty()) emptied.assign(list.FolderCount(), false);
        emptied[folder] = true;
    };
    for (const JournalRecord* r = first; r != last; ++r) {
        if (r->type == JournalRecordType::RemoveFile) {
            const size_t slash = r->path.rfind('\\');
            if (slash == std::string::npos || slash == 0) continue;
            const std::vector<uint32_t>* folders =
                lookup.Folders(FolderKeyOf(std::string_view(r->path).substr(0, slash)));
            if (!folders) continue;
            const std::string_view name = std::string_view(r->path).substr(slash + 1);
            for (uint32_t folder : *folders) {
                uint8_t& f = folderFate(folder);
                if (f == kAllGo) continue;
                f = kNamed;
                names.Add(folder, name);
            }
            continue;
        }
        const std::vector<uint32_t>* folders = lookup.Folders(FolderKeyOf(r->path));
        if (!folders) continue;
        for (uint32_t folder : *folders) {
            empty(folder);
            if (r->type == JournalRecordType::RemoveFolder) {
                folderFate(folder) = kAllGo;
                subtreePrefixes.push_back(std::string(list.FolderPath(folder)) + '\\');
            }
        }
    }

    // The folders beneath the removed ones, found by path: a path lies beneath one of them when
    // one of its leading stretches ending in "\" is one of the prefixes.
    if (!subtreePrefixes.empty()) {
        std::unordered_set<std::string_view> prefixes(subtreePrefixes.begin(),
                                                      subtreePrefixes.end());
        std::vector<bool> lengths;
        for (std::string_view prefix : prefixes) {
            if (lengths.size() <= prefix.size()) lengths.resize(prefix.size() + 1, false);
            lengths[prefix.size()] = true;
        }
        for (size_t i = 0; i < list.FolderCount(); ++i) {
            if (fate[i] == kAllGo) continue;
            const std::string_view path = list.FolderPath(i);
            const size_t end = std::min(path.size(), lengths.size());
            for (size_t slash = path.find('\\'); slash != std::string_view::npos && slash < end;
                 slash = path.find('\\', slash + 1)) {
                if (slash + 1 < lengths.size() && lengths[slash + 1] &&
                    prefixes.count(path.substr(0, slash + 1))) {
                    fate[i] = kAllGo;
                    empty(static_cast<uint32_t>(i));
                    break;
                }
            }
        }
    }

    std::vector<size_t> doomedFiles;
    if (!fate.empty()) {
        for (size_t k = 0; k < list.FileCount(); ++k) {
            uint32_t folder = list.FileFolder(k);
            if (folder >= fate.size()) {
                // Not a plain number: read as the maintenance reads it.
                folder = OwningFolder(list, k);
                if (folder == kNoFolderNumber) continue;
            }
            const uint8_t f = fate[folder];
            if (f == kKeep) continue;
            if (f == kNamed) {
                if (!names.Has(folder, list.FileName(k))) continue;
            }
            doomedFiles.push_back(k);
        }
    }
    if (!doomedFiles.empty()) {
        RemovalCounters counters(list);
        for (size_t k : doomedFiles) counters.Count(k);
        list.EraseFiles(doomedFiles);
        KeepFileDriveCounts(counters, list);
    }
    size_t removed = doomedFiles.size();
    for (size_t i = 0; i < emptied.size(); ++i) {
        if (!emptied[i] || list.FolderPath(i).empty()) continue;
        list.EmptyFolder(i);
        ++removed;
    }
    return removed;
}

// Where the run of removals that starts at first ends: before the first record that is not a
// removal, and before any record other than an entry emptying that follows an entry emptying
// (a file of a folder whose entry was emptied no longer has the path it had).
const JournalRecord* RunEnd(const JournalRecord* first, const JournalRecord* last) {
    bool emptiedEntry = false;
    for (const JournalRecord* r = first; r != last; ++r) {
        if (!IsRemoval(r->type)) return r;
        if (r->type == JournalRecordType::RemoveFolderEntry)
            emptiedEntry = true;
        else if (emptiedEntry)
            return r;
    }
    return last;
}

}  // namespace

bool JournalRecord::operator==(const JournalRecord& other) const {
    return type == other.type && path == other.path && info.created == other.info.created &&
           info.written == other.info.written && info.attr == other.info.attr &&
           info.sizeKB == other.info.sizeKB;
}

std::string JournalPath(const std::string& dataRoot) {
    return DataDir(dataRoot) + kJournalFile;
}

size_t JournalContents::RecordCount() const {
    size_t count = 0;
    for (const JournalBatch& batch : batches) count += batch.records.size();
    return count;
}

std::string EncodeJournalHeader(uint64_t generation) {
    std::string out(kHeaderMagic, sizeof kHeaderMagic);
    Put(out, kFormatVersion, 4);
    Put(out, 0, 4);
    Put(out, generation, 8);
    Put(out, Seal(out), 8);
    return out;
}

std::string EncodeJournalBatch(uint64_t generation, uint64_t sequence,
                               const std::vector<JournalRecord>& records) {
    std::string body;
    for (const JournalRecord& record : records) {
        body.push_back(static_cast<char>(record.type));
        Put(body, record.path.size(), 4);
        body += record.path;
        if (HasInfo(record.type)) {
            Put(body, record.info.created, 4);
            Put(body, record.info.written, 4);
            body.push_back(static_cast<char>(record.info.attr));
            Put(body, record.info.sizeKB, 8);
        }
    }
    std::string out;
    out.reserve(kBatchHeadBytes + body.size() + kBatchSealBytes);
    Put(out, kBatchMarker, 4);
    Put(out, body.size(), 4);
    Put(out, generation, 8);
    Put(out, sequence, 8);
    Put(out, records.size(), 4);
    Put(out, 0, 4);
    out += body;
    Put(out, Seal(out), 8);
    return out;
}

JournalContents ParseJournal(std::string_view bytes) {
    JournalContents contents;
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kHeaderMagic, 8) != 0 ||
        Get(bytes, 8, 4) != kFormatVersion || Get(bytes, 12, 4) != 0 ||
        Get(bytes, 24, 8) != Seal(bytes.substr(0, 24)))
        return contents;
    contents.present = true;
    contents.generation = Get(bytes, 16, 8);
    size_t at = kHeaderBytes;
    contents.validBytes = at;
    for (uint64_t sequence = 1; at < bytes.size(); ++sequence) {
        const std::string_view rest = bytes.substr(at);
        if (rest.size() < kBatchHeadBytes + kBatchSealBytes) break;
        const uint64_t bodyBytes = Get(rest, 4, 4);
        if (Get(rest, 0, 4) != kBatchMarker || bodyBytes > kMaxJournalBatchBytes ||
            bodyBytes > rest.size() - kBatchHeadBytes - kBatchSealBytes)
            break;
        const size_t sealAt = kBatchHeadBytes + bodyBytes;
        if (Get(rest, sealAt, 8) != Seal(rest.substr(0, sealAt))) break;
        // Sealed, yet not the next batch of this journal: left over from another one.
        if (Get(rest, 8, 8) != contents.generation || Get(rest, 16, 8) != sequence ||
            Get(rest, 28, 4) != 0)
            break;
        JournalBatch batch;
        batch.sequence = sequence;
        if (!ParseRecords(rest.substr(kBatchHeadBytes, bodyBytes), Get(rest, 24, 4), batch.records))
            break;
        contents.batches.push_back(std::move(batch));
        at += sealAt + kBatchSealBytes;
        contents.validBytes = at;
    }
    contents.damaged = at < bytes.size();
    return contents;
}

JournalContents ReadJournal(const std::string& dataRoot) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer before fstat can refuse it.
    const int fd = open(JournalPath(dataRoot).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat status;
    std::string bytes;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // A journal past the bound is cut there: its batches beyond read as torn.
        bytes.resize(static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(status.st_size), kMaxJournalBytes)));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
    }
    close(fd);
    return ParseJournal(bytes);
}

JournalApplied ApplyJournalRecords(SearchList& list, const std::vector<JournalRecord>& records) {
    JournalApplied applied;
    const JournalRecord* at = records.data();
    const JournalRecord* last = records.data() + records.size();
    while (at != last) {
        if (!IsRemoval(at->type)) {
            applied.stopped = true;
            break;
        }
        const JournalRecord* end = RunEnd(at, last);
        applied.removed += RemoveRun(list, at, end);
        applied.records += static_cast<size_t>(end - at);
        at = end;
    }
    return applied;
}

JournalApplied ApplyJournal(SearchList& list, const JournalContents& journal) {
    // The batches are one sequence of records: applied as one, they share their look-ups.
    std::vector<JournalRecord> records;
    records.reserve(journal.RecordCount());
    for (const JournalBatch& batch : journal.batches)
        records.insert(records.end(), batch.records.begin(), batch.records.end());
    return ApplyJournalRecords(list, records);
}

bool LoadJournaledList(const std::string& dataRoot, SearchList& list, ListDamage* damage,
                       uint64_t* generation, JournalApplied* applied) {
    uint64_t loaded = 0;
    JournalContents journal;
    // Read within the load's look at the set, so that the journal is the one of the set loaded.
    if (!LoadSearchList(dataRoot, list, damage, &loaded,
                        [&](uint64_t) { journal = ReadJournal(dataRoot); }))
        return false;
    if (generation) *generation = loaded;
    JournalApplied result;
    if (loaded != 0 && journal.present && journal.generation == loaded)
        result = ApplyJournal(list, journal);
    if (applied) *applied = result;
    return true;
}

// ---- the writer

JournalWriter::JournalWriter(std::string dataRoot) : dataRoot_(std::move(dataRoot)) {}

JournalWriter::~JournalWriter() {
    Close();
}

void JournalWriter::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool JournalWriter::Open(uint64_t generation) {
    Close();
    lost_ = false;
    const JournalContents contents = ReadJournal(dataRoot_);
    if (contents.present && contents.generation > generation) {
        lost_ = true;
        return false;
    }
    if (!contents.present || contents.generation != generation) return Start(generation);
    fd_ = open(JournalPath(dataRoot_).c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status;
    if (fd_ < 0 || fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        Close();
        return Start(generation);
    }
    if (static_cast<uint64_t>(status.st_size) != contents.validBytes &&
        (ftruncate(fd_, static_cast<off_t>(contents.validBytes)) != 0 || fdatasync(fd_) != 0)) {
        Close();
        return false;
    }
    generation_ = generation;
    nextSequence_ = contents.batches.size() + 1;
    records_ = contents.RecordCount();
    bytes_ = contents.validBytes;
    return true;
}

bool JournalWriter::Replace(uint64_t generation, const std::vector<JournalRecord>& records) {
    Close();
    lost_ = false;
    const std::string path = JournalPath(dataRoot_);
    if (records.empty()) {
        // No journal is a journal without records, for any set; the next batch makes one.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
        SyncFolder(DataDir(dataRoot_));
        generation_ = generation;
        nextSequence_ = 1;
        records_ = 0;
        bytes_ = 0;
        return true;
    }
    const std::string bytes =
        EncodeJournalHeader(generation) + EncodeJournalBatch(generation, 1, records);
    MakeDirectories(DataDir(dataRoot_));
    {
        AtomicFile file(path);
        if (!file.Open() || !file.Write(bytes) || !file.Sync() || !file.Commit()) return false;
    }
    SyncFolder(DataDir(dataRoot_));
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    generation_ = generation;
    nextSequence_ = 2;
    records_ = records.size();
    bytes_ = bytes.size();
    return true;
}

bool JournalWriter::Start(uint64_t generation) {
    const std::string bytes = EncodeJournalHeader(generation);
    const std::string path = JournalPath(dataRoot_);
    MakeDirectories(DataDir(dataRoot_));
    {
        AtomicFile file(path);
        if (!file.Open() || !file.Write(bytes) || !file.Sync() || !file.Commit()) return false;
    }
    SyncFolder(DataDir(dataRoot_));
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    generation_ = generation;
    nextSequence_ = 1;
    records_ = 0;
    bytes_ = bytes.size();
    return true;
}

bool JournalWriter::Append(const std::vector<JournalRecord>& records) {
    if (fd_ < 0) return false;
    if (records.empty()) return true;
    // A batch appended to a file renamed over meanwhile would reach no reader.
    struct stat named, open;
    if (stat(JournalPath(dataRoot_).c_str(), &named) != 0 || fstat(fd_, &open) != 0 ||
        named.st_ino != open.st_ino || named.st_dev != open.st_dev) {
        lost_ = true;
        Close();
        return false;
    }
    const std::string batch = EncodeJournalBatch(generation_, nextSequence_, records);
    size_t done = 0;
    while (done < batch.size()) {
        const ssize_t n = pwrite(fd_, batch.data() + done, batch.size() - done,
                                 static_cast<off_t>(bytes_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done < batch.size() || fdatasync(fd_) != 0) {
        // A torn batch would hide every later one from the readers.
        if (ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) Close();
        return false;
    }
    ++nextSequence_;
    records_ += records.size();
    bytes_ += batch.size();
    return true;
}

}  // namespace kestrel
