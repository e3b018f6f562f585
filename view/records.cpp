#include "view/records.h"

#include <thread>

#include "platform/drives.h"

namespace kestrel {

void ClearResultList(ResultRecords& records) {
    // Records go in the reverse order of their creation; popping keeps the list valid throughout.
    while (!records.empty()) records.pop_back();
}

void ReleaseRecords(ResultRecords& records) {
    // Below this a clear takes well under a millisecond.
    constexpr size_t kManyRecords = 8192;
    if (records.size() < kManyRecords) {
        ClearResultList(records);
        return;
    }
    // The records own only their own texts: nothing else refers to them once they leave the list.
    std::thread([old = std::move(records)]() mutable { ClearResultList(old); }).detach();
    records = ResultRecords();
}

std::string AttrText(uint8_t code) {
    std::string text;
    for (const AttrLetter& entry : kAttrLetters)
        if (code & entry.bit) text += entry.letter;
    return text;
}

bool RecordMissing(const LISTDATA& record, const DriveTable& drives, bool checkExistence) {
    return record.NotFound || (checkExistence && !PathExists(drives, record.FullPath));
}

bool PathExists(const DriveTable& drives, std::string_view programPath) {
    // A path on a drive the table does not know converts to nothing: like a drive that is not
    // ready, it cannot be opened.
    const std::string nativePath = drives.ToNative(programPath);
    if (nativePath.empty()) return false;
    return PathExistsNative(nativePath);
}

}  // namespace kestrel
