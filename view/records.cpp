#include "view/records.h"

#include "platform/drives.h"

namespace kestrel {

void ClearResultList(ResultRecords& records) {
    // Records go in the reverse order of their creation; popping keeps the list valid throughout.
    while (!records.empty()) records.pop_back();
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
