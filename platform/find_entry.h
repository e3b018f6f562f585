// Directory enumeration in the shape the list builder expects: one record per entry with the
// attribute code, the two times and the 64-bit size. Native paths; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

enum AttributeCode : uint8_t {
    kAttrSystem = 0x01,
    kAttrHidden = 0x02,
    kAttrReadOnly = 0x04,
    kAttrNormal = 0x08,
    kAttrArchive = 0x10,
    kAttrDirectory = 0x20,
};

struct FindRecord {
    std::string name;          // bytes as the file system gives them
    uint8_t attributes = 0;    // attribute code
    int64_t creationTime = 0;  // seconds since the epoch (birth time, else last write)
    int64_t lastWriteTime = 0;
    uint64_t size = 0;         // bytes; 0 for folders
    bool isDirectory = false;  // a folder or a link to one
    bool isLink = false;       // a symbolic link: recorded, never entered
    uint64_t device = 0;       // of the entry itself, to keep walks on one file system
    uint64_t inode = 0;
};

struct FindHandle;
struct FindHandleCloser {
    void operator()(FindHandle* handle) const;
};
using FindHandlePtr = std::unique_ptr<FindHandle, FindHandleCloser>;

// Opens the folder and reads its first entry other than "." and ".."; null when the folder
// cannot be listed or is empty.
FindHandlePtr FindFirstEntry(const std::string& nativeFolder, FindRecord& record);
bool FindNextEntry(FindHandle& handle, FindRecord& record);

// Opening a folder for a walk, which must read the folder it names and no other. Read the
// entries with FolderEntries or FindNextEntry. A path holding a NUL byte opens nothing (EINVAL):
// the system would cut it short and open a folder above the one named.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
// A folder the caller names itself (a drive's folder), through links and of any length; null
// with errno set when it cannot be opened as written. identity: of the folder opened.
FindHandlePtr OpenNamedFolder(const std::string& nativeFolder, FolderIdentity& identity);
// A folder met in a listing (its record's device and inode): opened only while it is still that
// folder, and never through a link in place of its name (a swap since the listing).
FindHandlePtr OpenListedFolder(const std::string& nativeFolder, const FolderIdentity& listed);
// The identity of the folder a path names (links followed, any length); false when none.
bool IdentityOfFolder(const std::string& nativeFolder, FolderIdentity& identity);

// The walk's reading of a folder opened by OpenNamedFolder or OpenListedFolder: the names in
// large getdents64 batches into the caller's buffer, kept from folder to folder, and one statx
// per entry relative to the open folder (a symbolic link takes a second one, on its target). Every
// entry needs its own: the type the folder reports tells folder from file, but both times, the
// size and the owner's write bit are the inode's alone. Nothing is allocated per entry: `name`
// points into the buffer until the next call, and `record.name` is left alone. An entry gone
// since the listing is skipped. Not to be mixed with FindNextEntry on one handle.
class FolderEntries {
  public:
    static constexpr size_t kFolderBufferBytes = 128 * 1024;

    FolderEntries(const FindHandle& handle, std::vector<char>& buffer);
    bool Next(std::string_view& name, FindRecord& record);

  private:
    int fd_;
    std::vector<char>& buffer_;
    size_t offset_ = 0;
    size_t filled_ = 0;
};

// A folder's entries in two steps, for callers that examine them on several threads: the names
// and types as the folder lists them (one pass, no entry examined; "." and ".." left out), then
// each entry relative to the open folder, from any thread. ReadFolderNames gives null when the
// folder cannot be listed; ExamineEntry false when the entry went away meanwhile.
struct EntryName {
    std::string name;
    unsigned char type = 0;  // the folder's own word on the entry's type (DT_*)
    uint64_t inode = 0;
};
FindHandlePtr ReadFolderNames(const std::string& nativeFolder, std::vector<EntryName>& names);
bool ExamineEntry(const FindHandle& handle, const EntryName& entry, FindRecord& record);
// What the folder's word on the type tells without examining the entry: whether it is a folder,
// and every attribute but read-only. false for a symbolic link (its target decides) and for an
// entry whose type the file system does not report.
bool AttributesByType(const EntryName& entry, uint8_t& attributes, bool& isDirectory);

// Attributes and times of one path (for the walk's own root and for probes), of any length.
bool StatEntry(const std::string& nativePath, FindRecord& record);

// "yyyy/mm/dd hh:nn" in local time; "1900/01/01 00:00" when the conversion fails.
std::string FileTimeToText(int64_t secondsSinceEpoch);

// Whether the path can be opened (folders too). Follows links, like opening would. A path
// longer than the kernel takes in one call is opened in pieces, as the walk opens folders.
bool PathExistsNative(const std::string& nativePath);
bool DirectoryExistsNative(const std::string& nativePath);
bool FileExistsNative(const std::string& nativePath);

}  // namespace kestrel
