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
class SearchList;

enum RecordKind : int32_t { kKindFolder = 0, kKindFile = 1, kKindDrive = 2 };

// The texts of a record come in two kinds. Browsing, the drive list and the pickup list set them
// (SetFullPath ...). A search record is bound to the search list instead (BindToList): it keeps
// its entry number and makes its texts from the list at their first read, so that a hundred
// thousand hits cost no texts until rows are shown or acted on. A bound record must not outlive
// its list's entries unchanged: whoever changes the list first makes the texts of every record
// it shows (MakeRecordTexts). Reading the texts of a bound record writes them: one thread at a
// time, the one that owns the records.
struct LISTDATA {
    // Program path, no trailing "\" (a drive: "C:\").
    const std::string& FullPath() const;
    const std::string& Name() const;
    // "yyyy/mm/dd hh:nn"; empty for drives.
    const std::string& Date() const;
    void SetFullPath(std::string text);
    void SetName(std::string text);
    void SetDate(std::string text);
    // A folder (Kind 0) or file (Kind 1) of the list, by ListIndex; created chooses the date.
    void BindToList(const SearchList& list, bool created);
    // The list the texts are still to come from (nullptr once they are made, or never bound).
    const SearchList* BoundList() const { return list_; }
    bool BoundToCreated() const { return created_; }
    void MakeTexts() const;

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

  private:
    mutable std::string fullPath_;
    mutable std::string name_;
    mutable std::string date_;
    mutable const SearchList* list_ = nullptr;
    bool created_ = false;
};

using ResultRecords = std::vector<std::unique_ptr<LISTDATA>>;

// Makes the texts of every record bound to the list: before the list changes.
void MakeRecordTexts(ResultRecords& records);
// The name and the date of a record without making its texts (a sort reads them for every row):
// views into the list or into the record, or (a bound record's date) into buffer.
std::string_view RecordNameView(const LISTDATA& record);
std::string_view RecordDateView(const LISTDATA& record, char buffer[16]);
// FullPath's text, made without keeping it in a bound record.
std::string RecordPathText(const LISTDATA& record);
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
