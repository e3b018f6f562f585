// Result records: one LISTDATA per listed folder, file or drive, held in ResultRecords in list
// order (record position = row). Owned by the main thread, except while a search thread fills
// ResultRecords between the start of a search and its completion step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
};

using ResultRecords = std::vector<std::unique_ptr<LISTDATA>>;

// Destroys every record, last to first, and empties the list.
void ClearResultList(ResultRecords& records);

// "S", "H", "R", "A", "N" of the attribute code; empty for 0.
std::string AttrText(uint8_t code);

// Whether the folder or file at the program path can be opened.
bool PathExists(const DriveTable& drives, std::string_view programPath);

}  // namespace kestrel
