#include "index/list_builder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/codepage.h"
#include "platform/find_entry.h"
#include "platform/parallel.h"

namespace kestrel {

namespace {

const PackedTime kConversionFailed = PackTimeText("1900/01/01 00:00");

// Each entry read ahead and not yet recorded costs about 50 bytes (its name and info): the
// default bound keeps the read-ahead near 50 MB however large the disk.
constexpr int64_t kReadAheadEntries = 1 << 20;
std::atomic<int64_t> gReadAheadEntries{kReadAheadEntries};

// The text "yyyy/mm/dd hh:nn" packed; a year the text cannot hold in four digits fails. The
// digits are written by hand: a formatted print costs more than the rest of an entry's record.
PackedTime PackTm(const std::tm& local) {
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < 0 || year > 9999) return kConversionFailed;
    char text[16];
    auto digits = [&text](int at, long long value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    digits(0, year, 4);
    text[4] = '/';
    digits(5, local.tm_mon + 1, 2);
    text[7] = '/';
    digits(8, local.tm_mday, 2);
    text[10] = ' ';
    digits(11, local.tm_hour, 2);
    text[13] = ':';
    digits(14, local.tm_min, 2);
    PackedTime packed = PackTimeText(std::string_view(text, 16));
    return packed == kUnpackableTime ? kConversionFailed : packed;
}

uint64_t SizeInKB(uint64_t bytes) {
    if (bytes > 0 && bytes < 1024) return 1;
    return bytes / 1024;
}

EntryInfo InfoOf(const FindRecord& record) {
    EntryInfo info;
    info.created = PackLocalTime(record.creationTime);
    info.written = PackLocalTime(record.lastWriteTime);
    info.attr = record.attributes;
    info.sizeKB = record.isDirectory ? 0 : SizeInKB(record.size);
    return info;
}

struct DeviceInode {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DeviceInode&) const = default;
};

std::atomic<WalkIdentityHook> gIdentityHook{nullptr};

DeviceInode IdentityOf(const std::string& nativePath, uint64_t device, uint64_t inode) {
    if (WalkIdentityHook hook = gIdentityHook.load(std::memory_order_relaxed))
        hook(nativePath, device, inode);
    return {device, inode};
}

// The identities of a folder and of every folder above it up to the drive's root, shared by the
// folders below it. A bind mount can show a folder again inside itself on the same file system;
// a folder whose identity is already in its chain would be walked without end.
struct IdentityChain {
    DeviceInode id;
    std::shared_ptr<const IdentityChain> up;

    bool Holds(const DeviceInode& wanted) const {
        for (const IdentityChain* link = this; link; link = link->up.get())
            if (link->id == wanted) return true;
        return false;
    }
};

// One folder as read from the disk: its files and its subfolders in the order the file system
// gave them. state: 0 waiting, 1 being read, 2 read. The names are kept end to end in one string
// per kind, as the lists hold them: the bytes the path form and the list lines reserve ("\",
// ":", line breaks) become escapes (AppendListName), so the entry still names its file.
struct WalkNode {
    std::string nativePath;
    // The folder as its parent listed it: it is read only while the path still names it.
    FolderIdentity listed;
    FindHandlePtr opened;                             // the drive's root, opened before the walk
    std::shared_ptr<const IdentityChain> identities;  // this folder's first
    std::atomic<int> state{0};
    struct File {
        uint32_t nameEnd;  // in fileNames; the name starts where the one before ends
        EntryInfo info;
    };
    struct Folder {
        uint32_t nameEnd;  // in folderNames
        EntryInfo info;
        std::shared_ptr<WalkNode> node;  // null when the walk does not enter it
    };
    std::string fileNames;
    std::vector<File> files;
    std::string folderNames;
    std::vector<Folder> folders;

    template <typename Entry>
    static std::string_view NameOf(const std::string& names, const std::vector<Entry>& entries,
                                   size_t i) {
        const size_t start = i == 0 ? 0 : entries[i - 1].nameEnd;
        return std::string_view(names).substr(start, entries[i].nameEnd - start);
    }
};

// Reads folders ahead of the walk on helper threads. The walk itself reads a folder that no
// helper has started yet, so it never waits for an idle pool.
class FolderReader {
  public:
    FolderReader(EngineFlags& flags, uint64_t device, std::vector<DeviceInode> otherRoots)
        : flags_(flags), device_(device), otherRoots_(std::move(otherRoots)) {
        // As many helpers as processors: the walk's own thread mostly records what they read,
        // which takes a small part of a processor, and waits.
        unsigned helpers = WorkerCount() > 1 ? WorkerCount() : 0;
        for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~FolderReader() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    FolderReader(const FolderReader&) = delete;  // owns threads
    FolderReader& operator=(const FolderReader&) = delete;

    // The walk has recorded this many entries that were read ahead.
    void Recorded(size_t entries) {
        readAhead_.fetch_sub(static_cast<int64_t>(entries), std::memory_order_relaxed);
    }

    // Returns once the node has been read (here, or by a helper). Called by the walk's thread
    // only.
    void Acquire(WalkNode& node) {
        int waiting = 0;
        if (node.state.compare_exchange_strong(waiting, 1)) {
            Read(node, walkBuffer_);
            return;
        }
        for (int state = node.state.load(); state != 2; state = node.state.load())
            node.state.wait(state);
    }

  private:
    void Work() {
        std::vector<char> buffer;
        while (true) {
            std::shared_ptr<WalkNode> node;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (closing_) return;
                node = std::move(queue_.back());
                queue_.pop_back();
            }
            // Read-ahead is bounded. The walk reads a folder itself when it needs one nobody has
            // started, so waiting here never stalls it.
            while (readAhead_.load(std::memory_order_relaxed) > readAheadLimit_ &&
                   !flags_.BuilderIdle.load(std::memory_order_relaxed) && !Closing())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            int waiting = 0;
            if (node->state.compare_exchange_strong(waiting, 1)) Read(*node, buffer);
        }
    }

    bool Enters(const FindRecord& record, const DeviceInode& id, const IdentityChain& above) const {
        if (!record.isDirectory || record.isLink || id.device != device_) return false;
        if (above.Holds(id)) return false;
        return std::find(otherRoots_.begin(), otherRoots_.end(), id) == otherRoots_.end();
    }

    // buffer: the reading thread's own, kept from folder to folder.
    void Read(WalkNode& node, std::vector<char>& buffer) {
        FindRecord record;
        std::string_view name;
        std::vector<std::shared_ptr<WalkNode>> found;
        FindHandlePtr handle =
            node.opened ? std::move(node.opened) : OpenListedFolder(node.nativePath, node.listed);
        if (handle) {
            FolderEntries entries(*handle, buffer);
            while (!flags_.BuilderIdle.load(std::memory_order_relaxed) &&
                   entries.Next(name, record)) {
                if (!record.isDirectory) {
                    AppendListName(node.fileNames, name);
                    node.files.push_back(
                        {static_cast<uint32_t>(node.fileNames.size()), InfoOf(record)});
                    continue;
                }
                AppendListName(node.folderNames, name);
                WalkNode::Folder folder{static_cast<uint32_t>(node.folderNames.size()),
                                        InfoOf(record), nullptr};
                std::string nativePath = node.nativePath;
                if (nativePath != "/") nativePath += '/';
                nativePath += name;
                DeviceInode id = IdentityOf(nativePath, record.device, record.inode);
                if (Enters(record, id, *node.identities)) {
                    folder.node = std::make_shared<WalkNode>();
                    folder.node->nativePath = std::move(nativePath);
                    folder.node->listed = {record.device, record.inode};
                    folder.node->identities =
                        std::make_shared<const IdentityChain>(IdentityChain{id, node.identities});
                    found.push_back(folder.node);
                }
                node.folders.push_back(std::move(folder));
            }
        }
        handle.reset();
        readAhead_.fetch_add(static_cast<int64_t>(node.files.size() + node.folders.size()),
                             std::memory_order_relaxed);
        if (!found.empty() && !threads_.empty()) {
            {
                std::lock_guard lock(mutex_);
                // Last in, first out: the first subfolder is the one the walk needs next.
                queue_.insert(queue_.end(), found.rbegin(), found.rend());
            }
            wake_.notify_all();
        }
        node.state.store(2);
        node.state.notify_all();
    }

    bool Closing() {
        std::lock_guard lock(mutex_);
        return closing_;
    }

    std::vector<char> walkBuffer_;  // the walk's thread's, for the folders it reads itself
    const int64_t readAheadLimit_ = gReadAheadEntries.load();
    std::atomic<int64_t> readAhead_{0};
    EngineFlags& flags_;
    uint64_t device_;
    std::vector<DeviceInode> otherRoots_;
    // The queue of folders to read ahead is the only state the helpers share.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<WalkNode>> queue_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

void YieldToSearch(const EngineFlags& flags) {
    if (flags.SearchInProgress.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void SetWalkIdentityForTesting(WalkIdentityHook hook) {
    gIdentityHook = hook;
}

void SetWalkReadAheadForTesting(int64_t entries) {
    gReadAheadEntries = entries > 0 ? entries : kReadAheadEntries;
}

PackedTime PackLocalTime(int64_t seconds) {
    // localtime_r takes a process-wide lock; the walk converts two times per entry on several
    // threads, so each thread keeps the local time of recent quarter hours. Time zone offsets
    // are whole quarter hours (checked), so the minutes inside a quarter carry over no field.
    constexpr int64_t kQuarter = 900;
    struct Slot {
        int64_t quarter = INT64_MIN;
        PackedTime start = 0;
        bool exact = false;
    };
    thread_local std::vector<Slot> cache(4096);
    int64_t quarter = seconds >= 0 ? seconds / kQuarter : (seconds - kQuarter + 1) / kQuarter;
    Slot& slot = cache[static_cast<uint64_t>(quarter) % cache.size()];
    if (slot.quarter != quarter) {
        std::time_t start = static_cast<std::time_t>(quarter * kQuarter);
        std::tm local{};
        slot.quarter = quarter;
        if (!localtime_r(&start, &local)) {
            slot.start = kConversionFailed;
            slot.exact = true;
        } else {
            slot.start = PackTm(local);
            slot.exact = local.tm_gmtoff % kQuarter != 0 || slot.start == kConversionFailed;
        }
    }
    if (slot.exact) {
        if (slot.start == kConversionFailed) return kConversionFailed;
        std::time_t time = static_cast<std::time_t>(seconds);
        std::tm local{};
        return localtime_r(&time, &local) ? PackTm(local) : kConversionFailed;
    }
    int64_t extraMinutes = (seconds - quarter * kQuarter) / 60;
    return slot.start + static_cast<PackedTime>(extraMinutes);
}

bool WalkFolder(const DriveTable& drives, const std::string& programPath, SearchList& lists,
                EngineFlags& flags) {
    auto root = std::make_shared<WalkNode>();
    root->nativePath = drives.ToNative(programPath);
    FolderIdentity opened;
    if (root->nativePath.empty()) return false;
    root->opened = OpenNamedFolder(root->nativePath, opened);
    if (!root->opened) return false;
    std::vector<DeviceInode> otherRoots;
    for (const Drive& drive : drives.Drives()) {
        FolderIdentity other;
        if (IdentityOfFolder(drive.directory, other) && !(other == opened))
            otherRoots.push_back({other.device, other.inode});
    }
    DeviceInode rootId = IdentityOf(root->nativePath, opened.device, opened.inode);
    root->identities = std::make_shared<const IdentityChain>(IdentityChain{rootId, nullptr});
    FolderReader reader(flags, rootId.device, std::move(otherRoots));

    // Depth first with an explicit stack: a deep tree costs heap, never the thread's stack.
    struct Frame {
        std::shared_ptr<WalkNode> node;
        std::string path;
        size_t next = 0;
    };
    auto recordFiles = [&](WalkNode& node) {
        uint32_t number = static_cast<uint32_t>(lists.FolderCount() - 1);
        for (size_t i = 0; i < node.files.size(); ++i) {
            if (flags.BuilderIdle.load(std::memory_order_relaxed)) return;
            lists.AppendFile(number, WalkNode::NameOf(node.fileNames, node.files, i),
                             node.files[i].info);
            YieldToSearch(flags);
        }
        reader.Recorded(node.files.size());
        node.files = {};
        node.fileNames = {};
    };
    std::vector<Frame> frames;
    reader.Acquire(*root);
    recordFiles(*root);
    frames.push_back(Frame{root, programPath});
    root.reset();
    while (!frames.empty() && !flags.BuilderIdle.load(std::memory_order_relaxed)) {
        Frame& frame = frames.back();
        if (frame.next == frame.node->folders.size()) {
            reader.Recorded(frame.node->folders.size());
            frames.pop_back();
            continue;
        }
        WalkNode& parent = *frame.node;
        const size_t i = frame.next++;
        WalkNode::Folder& folder = parent.folders[i];
        std::string path = frame.path;
        path += '\\';
        path += WalkNode::NameOf(parent.folderNames, parent.folders, i);
        lists.AppendFolder(path, folder.info);
        YieldToSearch(flags);
        std::shared_ptr<WalkNode> child = std::move(folder.node);
        if (!child) continue;
        reader.Acquire(*child);
        recordFiles(*child);
        frames.push_back(Frame{std::move(child), std::move(path)});
    }
    return true;
}

TCreateListThread::TCreateListThread(ListBuilderHost& host, EngineFlags& flags,
                                     const DriveTable& drives, std::vector<std::string> driveList,
                                     SearchList& live, SearchList& building, BuildSettings settings)
    : host_(host),
      flags_(flags),
      drives_(drives),
      driveList_(std::move(driveList)),
      live_(live),
      building_(building),
      settings_(settings) {
    // Marked running before the thread starts, so that a stop requested at once is not lost.
    flags_.BuilderIdle = false;
    flags_.BuildCancelled = false;
}

TCreateListThread::~TCreateListThread() {
    if (Started()) WaitFor();
}

void TCreateListThread::Execute() {
    BuildSearchList();
}

void TCreateListThread::SetProgressText(const std::string& text) {
    ProgressText = text;
    Synchronize([this] { host_.SetProgressCaption(ProgressText); });
}

void TCreateListThread::BuildSearchList() {
    Synchronize([this] { host_.StartProgressTimer(); });
    SearchList& target = settings_.searchWhileUpdating ? building_ : live_;
    for (const std::string& drive : driveList_) {
        if (flags_.BuilderIdle.load()) break;
        SetProgressText(drive + " ドライブのリストを作成中 ∵ ");
        target.AppendDriveRoot(drive);
        WalkFolder(drives_, drive, target, flags_);
    }
    bool cancelled = flags_.BuilderIdle.load();
    flags_.BuildCancelled = cancelled;
    if (!cancelled) {
        // One hand-off: no search can start between the stop and the new lists.
        Synchronize([this] {
            host_.StopSearchThreads();
            if (settings_.searchWhileUpdating) live_.ReplaceEntriesBy(building_);
            host_.ShowListInfo();
        });
    } else if (!settings_.searchWhileUpdating) {
        Synchronize([this] { host_.ReloadSearchList(); });
    }
    flags_.BuilderIdle = true;
    bool scheduled = settings_.scheduledUpdate;
    settings_.scheduledUpdate = false;
    Synchronize([this, scheduled, cancelled] {
        if (scheduled && !cancelled) host_.ScheduledUpdateFinished();
        host_.StopProgressTimer();
    });
}

}  // namespace kestrel
