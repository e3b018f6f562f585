// Result records: one LISTDATA per listed folder, file or drive, held in ResultRecords in list
// order (record position = row). Owned by the main thread, except while a search thread fills
// ResultRecords between the start of a search and its completion step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/find_entry.h"

namespace kestrel {

class DriveTable;

enum RecordKind : int32_t { kKindFolder = 0, kKindFile = 1, kKindDrive = 2 };

struct LISTDATA {
    std::string FullPath;  // program path, no trailing "\" (a drive: "C:\")
    std::string Name;
    std::string Date;      // "yyyy/mm/dd hh:nn"; empty for drives
    std::string TypeName;  // empty until looked up
    uint64_t SizeKB = 0;   // 64-bit: sizes of 4 TiB and more keep their value
    uint8_t Attr = 0;
    int32_t ListIndex = -1;
    int32_t Kind = kKindFile;
    int32_t OverlayIndex = -1;
    int32_t ImageIndex = 0;
    bool IconDone = false;
    bool NotFound = false;
    // A browsed entry listed from its name and type alone: size, date and the read-only bit are
    // still to come (the size column shows nothing meanwhile).
    bool DetailsPending = false;
};

using ResultRecords = std::vector<std::unique_ptr<LISTDATA>>;

// Destroys every record, last to first, and empties the list.
void ClearResultList(ResultRecords& records);
// Empties the list at once; the records of a large one are destroyed on a thread of their own,
// so that the main thread does not wait for a hundred thousand records to go.
void ReleaseRecords(ResultRecords& records);

// The attribute letters in the order the attribute column shows them: archive sits between
// read-only and normal whatever the bit values. The directory bit has no letter.
struct AttrLetter {
    AttributeCode bit;
    char letter;
};
inline constexpr AttrLetter kAttrLetters[] = {{kAttrSystem, 'S'},
                                              {kAttrHidden, 'H'},
                                              {kAttrReadOnly, 'R'},
                                              {kAttrArchive, 'A'},
                                              {kAttrNormal, 'N'}};

// "S", "H", "R", "A", "N" of the attribute code; empty for 0.
std::string AttrText(uint8_t code);

// Whether the record is to be shown as missing: the last look found nothing there, or the
// display checks existence and its path cannot be opened now. Commands that act on missing rows
// ask this, never the text the row shows.
bool RecordMissing(const LISTDATA& record, const DriveTable& drives, bool checkExistence);

// Whether the folder or file at the program path can be opened.
bool PathExists(const DriveTable& drives, std::string_view programPath);

}  // namespace kestrel
