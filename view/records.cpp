#include "view/records.h"

#include "platform/drives.h"
#include "platform/find_entry.h"

namespace kestrel {

void ClearResultList(ResultRecords& records) {
    // Records go in the reverse order of their creation; popping keeps the list valid throughout.
    while (!records.empty()) records.pop_back();
}

std::string AttrText(uint8_t code) {
    // The letters keep this order whatever the bits: archive sits between read-only and normal.
    std::string text;
    if (code & 0x01) text += 'S';
    if (code & 0x02) text += 'H';
    if (code & 0x04) text += 'R';
    if (code & 0x10) text += 'A';
    if (code & 0x08) text += 'N';
    return text;
}

bool PathExists(const DriveTable& drives, std::string_view programPath) {
    // A path on a drive the table does not know converts to nothing: like a drive that is not
    // ready, it cannot be opened.
    const std::string nativePath = drives.ToNative(programPath);
    if (nativePath.empty()) return false;
    return PathExistsNative(nativePath);
}

}  // namespace kestrel
