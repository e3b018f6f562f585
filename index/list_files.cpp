#include "index/list_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/find_entry.h"
#include "platform/parallel.h"
#include "search/size_format.h"

namespace kestrel {

namespace {

constexpr const char* kFolderPathsFile = "sach.txt";
constexpr const char* kFileNamesFile = "sachfile.txt";
constexpr const char* kFolderInfosFile = "sachinfo1.txt";
constexpr const char* kFileInfosFile = "sachinfo2.txt";
constexpr const char* kFolderCountsFile = "folderdat.txt";
constexpr const char* kFileCountsFile = "filedat.txt";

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

// Writes one list's text: the pieces are made on several threads while one more writes them in
// order as they become ready, so that making the text and writing it overlap.
bool WritePieces(const SearchList& list, SearchList::ListText which, AtomicFile& file) {
    const size_t count = list.TextPieceCount(which);
    std::vector<std::string> pieces(count);
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (size_t p = 0; p < count; ++p) ready[p] = false;
    std::atomic<bool> ok{true};
    std::thread writer([&] {
        for (size_t p = 0; p < count; ++p) {
            ready[p].wait(false);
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

}  // namespace

std::string DataDir(const std::string& appDir) {
    std::string dir = appDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + "data/";
}

bool LoadSearchList(const std::string& appDir, SearchList& list) {
    const std::string data = DataDir(appDir);
    // Both programs load at start: leftovers of a killed save go then, not at the next save.
    RemoveDeadWritersFiles(data);
    const std::array<std::string, 4> names = {data + kFolderPathsFile, data + kFileNamesFile,
                                              data + kFolderInfosFile, data + kFileInfosFile};
    for (const std::string& name : names)
        if (!FileExists(name)) return false;
    std::array<FileBytes, 4> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        if (!ReadListFile(names[i], texts[i])) return false;
    list.LoadEntries(texts[0].View(), texts[2].View(), texts[1].View(), texts[3].View());
    return true;
}

void LoadDriveCounts(const std::string& appDir, SearchList& list) {
    const std::string data = DataDir(appDir);
    RemoveDeadWritersFiles(data);
    std::string text;
    list.FolderDriveCounts.clear();
    list.FileDriveCounts.clear();
    if (ReadWholeFile(data + kFolderCountsFile, text)) list.FolderDriveCounts = ReadLines(text);
    text.clear();
    if (ReadWholeFile(data + kFileCountsFile, text)) list.FileDriveCounts = ReadLines(text);
}

bool SaveSearchList(const std::string& appDir, const SearchList& list) {
    const std::string data = DataDir(appDir);
    MakeDirectories(data);
    // Every file is complete on disk before the first rename, so a failure or a kill before
    // that point leaves the previous list whole.
    using ListText = SearchList::ListText;
    struct Output {
        const char* name;
        std::optional<ListText> list;                     // one of the four lists, or
        const std::vector<std::string>* lines = nullptr;  // a drive-run table
    };
    const std::array<Output, 6> outputs = {{
        {kFolderPathsFile, ListText::FolderPaths},
        {kFileNamesFile, ListText::FileNames},
        {kFolderInfosFile, ListText::FolderInfos},
        {kFileInfosFile, ListText::FileInfos},
        {kFolderCountsFile, std::nullopt, &list.FolderDriveCounts},
        {kFileCountsFile, std::nullopt, &list.FileDriveCounts},
    }};
    std::vector<std::unique_ptr<AtomicFile>> files;
    for (const Output& output : outputs) {
        auto file = std::make_unique<AtomicFile>(data + output.name);
        if (!file->Open()) return false;
        bool ok = output.list ? WritePieces(list, *output.list, *file)
                              : file->Write(LinesText(*output.lines).front());
        if (!ok || !file->Finish()) return false;
        files.push_back(std::move(file));
    }
    // A rename can still fail on its own (a folder in the way, a file system that refuses it).
    // Each previous file keeps a second name until all six are in place, so that a failure puts
    // the previous set back instead of leaving old and new files mixed.
    std::vector<bool> existed(files.size());
    std::vector<std::string> backups(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& target = files[i]->Path();
        existed[i] = FileExists(target);
        if (!existed[i]) continue;
        std::string backup = target + ".previous";
        unlink(backup.c_str());
        if (link(target.c_str(), backup.c_str()) == 0) backups[i] = std::move(backup);
    }
    size_t committed = 0;
    while (committed < files.size() && files[committed]->Commit()) ++committed;
    bool ok = committed == files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& target = files[i]->Path();
        if (!ok && i < committed) {
            if (!backups[i].empty() && rename(backups[i].c_str(), target.c_str()) == 0) continue;
            if (!existed[i]) unlink(target.c_str());
        }
        if (!backups[i].empty()) unlink(backups[i].c_str());
    }
    return ok;
}

ListInfoText ShowListInfo(const std::string& appDir, const SearchList& list) {
    ListInfoText info;
    info.text = " Folder: " + FormatGrouped(static_cast<int64_t>(list.FolderCount()), true) +
                "  File: " + FormatGrouped(static_cast<int64_t>(list.FileCount()), true);
    info.hint = "検索リストの情報";
    struct stat status;
    std::string path = DataDir(appDir) + kFolderPathsFile;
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
