// Ordering of result records: byte-wise text comparison, the six column comparators and the
// in-place sort of ResultRecords. Main thread (the records are the main thread's then).
#pragma once

#include <string_view>

#include "view/records.h"

namespace kestrel {

class DriveTable;

// -1, 0 or 1 by unsigned byte values; a prefix sorts first.
int CompareBytes(std::string_view a, std::string_view b);

// The result list's columns, in the order they are shown.
enum SortColumnIndex {
    kColumnName = 0,
    kColumnSize,
    kColumnDate,
    kColumnAttr,
    kColumnType,
    kColumnPath
};
inline constexpr int kColumnCount = kColumnPath + 1;

// Each comparator keeps folders together and negates its result when ascending is false
// (CompareByPath keeps folders first on one drive in both directions).
int CompareByName(const LISTDATA& a, const LISTDATA& b, bool ascending);
int CompareBySize(const LISTDATA& a, const LISTDATA& b, bool ascending);
int CompareByDate(const LISTDATA& a, const LISTDATA& b, bool ascending);
int CompareByAttr(const LISTDATA& a, const LISTDATA& b, bool ascending);
int CompareByType(const LISTDATA& a, const LISTDATA& b, bool ascending);
// With a drive table the path column compares the native folders, the text it shows ("/srv/a"
// before "/usr" whatever their letters); without one, the program paths.
int CompareByPath(const LISTDATA& a, const LISTDATA& b, bool ascending);
int CompareByPath(const LISTDATA& a, const LISTDATA& b, bool ascending, const DriveTable* drives);

// Sorts the records in place by the column's comparator.
void SortRecords(ResultRecords& records, int column, bool ascending,
                 const DriveTable* drives = nullptr);

}  // namespace kestrel
