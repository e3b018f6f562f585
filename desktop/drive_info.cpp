/*
 * Tells whether a drive's directory can be listed, with its label, and how much room its file
 * system has. The two functions share no state, and each clears its outputs first, so a failed
 * call leaves nothing from an earlier one.
 */
#include "desktop/drive_info.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QStorageInfo>

#include "platform/find_entry.h"

namespace kestrel {

bool DriveIsReady(const std::string& nativeDirectory, std::string& label) {
    label.clear();
    if (nativeDirectory.empty() || !DirectoryExistsNative(nativeDirectory) ||
        access(nativeDirectory.c_str(), R_OK | X_OK) != 0)
        return false;
    const QStorageInfo storage(QFile::decodeName(QByteArray::fromStdString(nativeDirectory)));
    // The label belongs to the file system: a drive that is a folder inside one has none.
    if (storage.isValid() && storage.rootPath().toStdString() == nativeDirectory)
        label = storage.name().toStdString();
    return true;
}

bool GetDriveSpace(const std::string& nativeDirectory, uint64_t& total, uint64_t& free) {
    total = free = 0;
    struct statvfs info;
    if (nativeDirectory.empty() || statvfs(nativeDirectory.c_str(), &info) != 0) return false;
    total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    // f_bavail leaves out the blocks kept for root, which f_bfree would count.
    free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

}  // namespace kestrel
