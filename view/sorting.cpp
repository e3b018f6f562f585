#include "view/sorting.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/parallel.h"

namespace kestrel {
namespace {

// Drives and files are not folders: only Kind 0 is kept together at the top.
int FolderRule(const LISTDATA& a, const LISTDATA& b) {
    const bool aFolder = a.Kind == kKindFolder;
    const bool bFolder = b.Kind == kKindFolder;
    if (aFolder == bFolder) return 0;
    return aFolder ? -1 : 1;
}

int Directed(int result, bool ascending) {
    return ascending ? result : -result;
}

int CompareNumbers(uint64_t a, uint64_t b) {
    if (a == b) return 0;
    return a < b ? -1 : 1;
}

// The letters AttrText gives, without a heap allocation: the comparator runs millions of times
// in one sort.
class AttrLetters {
  public:
    AttrLetters() = default;
    explicit AttrLetters(uint8_t code) {
        for (const AttrLetter& entry : kAttrLetters)
            if (code & entry.bit) text_[length_++] = entry.letter;
    }
    std::string_view View() const { return {text_, length_}; }

  private:
    char text_[std::size(kAttrLetters)] = {};
    size_t length_ = 0;
};

bool IsDelimiter(char c) {
    return c == '\\' || c == ':';
}

// The path without its last element. The "\" stays when it follows the drive's colon (or another
// "\"), so "C:\a" gives "C:\" and "C:\" itself stays "C:\". Only single-byte characters
// separate: in CP932 a trail byte may be 0x5C.
std::string_view FolderPart(std::string_view path) {
    size_t last = std::string_view::npos;
    bool lastFollowsDelimiter = false;
    if (ActiveCodePage() == CodePage::Utf8) {
        // UTF-8 never uses bytes below 0x80 inside a multi-byte character.
        last = path.find_last_of("\\:");
        if (last != std::string_view::npos)
            lastFollowsDelimiter = last > 0 && IsDelimiter(path[last - 1]);
    } else {
        bool previousIsDelimiter = false;
        for (size_t pos = 0; pos < path.size();) {
            const size_t length = std::max<size_t>(1, CharLengthAt(path, pos));
            const bool delimiter = length == 1 && IsDelimiter(path[pos]);
            if (delimiter) {
                last = pos;
                lastFollowsDelimiter = previousIsDelimiter;
            }
            previousIsDelimiter = delimiter;
            pos += length;
        }
    }
    if (last == std::string_view::npos) return {};
    if (path[last] == '\\' && last > 0 && !lastFollowsDelimiter) return path.substr(0, last);
    return path.substr(0, last + 1);
}

// The folder as the path column shows it, in the native bytes: "C:\a\b" -> "<dir of C>/a". A
// letter without a drive keeps the program form.
std::string ShownFolder(const DriveTable& drives, std::string_view path) {
    const std::string_view folder = FolderPart(path);
    std::string native = drives.ToNative(folder);
    return native.empty() ? std::string(folder) : native;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The drive letter and colon of both paths, ignoring ASCII case.
bool SameDrive(std::string_view a, std::string_view b) {
    a = a.substr(0, 2);
    b = b.substr(0, 2);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// One record's keys for a sort, cut once before it: the comparisons then read this array
// instead of chasing each record's strings, and most of them end at the 8-byte prefix.
struct SortItem {
    uint64_t prefix = 0;      // bytes of key after the part all keys share, big-endian, 0-padded
    uint64_t number = 0;      // SizeKB for the size column
    std::string_view key;     // the column's text (Name for the name and size columns)
    uint64_t namePrefix = 0;  // as prefix, of Name for the tie-break of the other columns
    std::string_view name;
    bool keyFits = false;  // the prefix holds all of key after the shared part
    bool nameFits = false;
    LISTDATA* record = nullptr;
    uint32_t drive = 0;  // first two bytes of FullPath, lower case, for the path column
    bool folder = false;
};

// Prefixes that differ order like the keys: a padding 0 only ever meets a real byte where the
// shorter key ends, and the shorter key is then a beginning of the longer one.
uint64_t PrefixOf(std::string_view key) {
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0u);
    return prefix;
}

uint32_t DriveKey(std::string_view path) {
    uint32_t key = 0;
    for (size_t i = 0; i < 2; ++i) {
        const uint32_t byte = i < path.size() ? static_cast<uint8_t>(AsciiLower(path[i])) + 1u : 0u;
        key = (key << 16) | byte;
    }
    return key;
}

// Equal prefixes that hold both texts whole leave only the lengths to compare, without reading
// the texts again.
int CompareByPrefix(uint64_t aPrefix, bool aFits, std::string_view a, uint64_t bPrefix, bool bFits,
                    std::string_view b) {
    if (aPrefix != bPrefix) return aPrefix < bPrefix ? -1 : 1;
    if (aFits && bFits) return CompareNumbers(a.size(), b.size());
    return CompareBytes(a, b);
}

int CompareItemKeys(const SortItem& a, const SortItem& b) {
    return CompareByPrefix(a.prefix, a.keyFits, a.key, b.prefix, b.keyFits, b.key);
}

int CompareItemNames(const SortItem& a, const SortItem& b) {
    return CompareByPrefix(a.namePrefix, a.nameFits, a.name, b.namePrefix, b.nameFits, b.name);
}

int CompareItemFolders(const SortItem& a, const SortItem& b) {
    if (a.folder == b.folder) return 0;
    return a.folder ? -1 : 1;
}

// The comparators again, on the cut keys; the sort test holds them to the record comparators.
int CompareItems(int column, const SortItem& a, const SortItem& b, bool ascending) {
    int result = 0;
    if (column == kColumnPath) {
        if (a.drive == b.drive) {
            result = CompareItemFolders(a, b);
            if (result != 0) return result;
        }
        return Directed(CompareItemKeys(a, b), ascending);
    }
    result = CompareItemFolders(a, b);
    if (result == 0 && column == kColumnSize) result = CompareNumbers(a.number, b.number);
    if (result == 0) result = CompareItemKeys(a, b);
    if (result == 0 && column != kColumnName && column != kColumnSize)
        result = CompareItemNames(a, b);
    return Directed(result, ascending);
}

// How many bytes every item's text begins with ("C:\home\..." in a path sort). Skipping them
// lets the prefixes tell the texts apart.
size_t SharedBeginning(const std::vector<SortItem>& items, std::string_view SortItem::*text) {
    if (items.empty()) return 0;
    const std::string_view first = items[0].*text;
    size_t shared = first.size();
    for (size_t i = 1; i < items.size() && shared > 0; ++i) {
        const std::string_view other = items[i].*text;
        shared = std::min(shared, other.size());
        size_t same = 0;
        while (same < shared && other[same] == first[same]) ++same;
        shared = same;
    }
    return shared;
}

// Rows whose keys one task cuts, and the fewest rows worth sorting in pieces on several threads:
// below it one thread is done before the others would have started.
constexpr size_t kKeyPiece = 4096;
constexpr size_t kParallelSortRows = 16384;

// Sorts pieces of the items on several threads, then merges neighbouring pieces, a level at a
// time, until one is left. The merges keep the pieces' order for equal items, so the result
// depends only on the comparisons, never on the threads.
template <int column>
void SortItems(std::vector<SortItem>& items, bool ascending) {
    const auto less = [ascending](const SortItem& a, const SortItem& b) {
        return CompareItems(column, a, b, ascending) < 0;
    };
    const size_t count = items.size();
    const size_t pieces = count < kParallelSortRows ? 1 : std::min<size_t>(WorkerCount(), 16);
    std::vector<size_t> bounds(pieces + 1);
    for (size_t p = 0; p <= pieces; ++p) bounds[p] = count * p / pieces;
    const auto at = [&items](size_t position) {
        return items.begin() + static_cast<std::ptrdiff_t>(position);
    };
    ParallelFor(pieces, [&](size_t p) {
        if constexpr (column == kColumnPath) {
            // The drive test ignores case but the folder parts compare bytes, so paths whose
            // drive letters differ only in case ("c:" and "C:") can make the order cyclic.
            // std::sort may then run past the range; the merge sort stays inside it whatever the
            // answers, and so do the merges below.
            std::stable_sort(at(bounds[p]), at(bounds[p + 1]), less);
        } else {
            std::sort(at(bounds[p]), at(bounds[p + 1]), less);
        }
    });
    for (size_t width = 1; width < pieces; width *= 2) {
        ParallelFor((pieces + 2 * width - 1) / (2 * width), [&](size_t pair) {
            const size_t first = pair * 2 * width;
            const size_t middle = std::min(pieces, first + width);
            const size_t last = std::min(pieces, first + 2 * width);
            if (middle < last)
                std::inplace_merge(at(bounds[first]), at(bounds[middle]), at(bounds[last]), less);
        });
    }
}

}  // namespace

int CompareBytes(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    if (common > 0) {
        const int result = std::memcmp(a.data(), b.data(), common);
        if (result != 0) return result < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareByName(const LISTDATA& a, const LISTDATA& b, bool ascending) {
    int result = FolderRule(a, b);
    if (result == 0) result = CompareBytes(RecordNameView(a), RecordNameView(b));
    return Directed(result, ascending);
}

int CompareBySize(const LISTDATA& a, const LISTDATA& b, bool ascending) {
    int result = FolderRule(a, b);
    if (result == 0) result = CompareNumbers(a.SizeKB, b.SizeKB);
    if (result == 0) result = CompareBytes(RecordNameView(a), RecordNameView(b));
    return Directed(result, ascending);
}

int CompareByDate(const LISTDATA& a, const LISTDATA& b, bool ascending) {
    // "yyyy/mm/dd hh:nn" has fixed widths, so text order is time order.
    int result = FolderRule(a, b);
    char aDate[16], bDate[16];
    if (result == 0) result = CompareBytes(RecordDateView(a, aDate), RecordDateView(b, bDate));
    if (result == 0) result = CompareBytes(RecordNameView(a), RecordNameView(b));
    return Directed(result, ascending);
}

int CompareByAttr(const LISTDATA& a, const LISTDATA& b, bool ascending) {
    // The letters, not the text a missing row shows in the column.
    int result = FolderRule(a, b);
    if (result == 0) result = CompareBytes(AttrLetters(a.Attr).View(), AttrLetters(b.Attr).View());
    if (result == 0) result = CompareBytes(RecordNameView(a), RecordNameView(b));
    return Directed(result, ascending);
}

int CompareByType(const LISTDATA& a, const LISTDATA& b, bool ascending) {
    int result = FolderRule(a, b);
    if (result == 0) result = CompareBytes(a.TypeName, b.TypeName);
    if (result == 0) result = CompareBytes(RecordNameView(a), RecordNameView(b));
    return Directed(result, ascending);
}

int CompareByPath(const LISTDATA& a, const LISTDATA& b, bool ascending, const DriveTable* drives) {
    const std::string aPath = RecordPathText(a), bPath = RecordPathText(b);
    if (SameDrive(aPath, bPath)) {
        // Not directed: on one drive the folders lead in both directions.
        const int folderFirst = FolderRule(a, b);
        if (folderFirst != 0) return folderFirst;
    }
    if (drives)
        return Directed(CompareBytes(ShownFolder(*drives, aPath), ShownFolder(*drives, bPath)),
                        ascending);
    return Directed(CompareBytes(FolderPart(aPath), FolderPart(bPath)), ascending);
}

int CompareByPath(const LISTDATA& a, const LISTDATA& b, bool ascending) {
    return CompareByPath(a, b, ascending, nullptr);
}

void SortRecords(ResultRecords& records, int column, bool ascending, const DriveTable* drives) {
    if (column < kColumnName || column > kColumnPath) return;  // no such column: the order stays
    const size_t count = records.size();
    // The keys live in these while the items move; each is sized once, so views into it stay.
    std::vector<AttrLetters> letters(column == kColumnAttr ? count : 0);
    std::vector<std::string> shown(column == kColumnPath && drives ? count : 0);  // native folders
    std::vector<std::string> paths(column == kColumnPath ? count : 0);
    std::vector<std::array<char, 16>> dates(column == kColumnDate ? count : 0);  // bound records
    std::vector<SortItem> items(count);
    // Cutting the keys reads every record and, for bound ones, the list: pieces on several
    // threads. Nothing here writes a record (the views make no texts).
    ParallelFor((count + kKeyPiece - 1) / kKeyPiece, [&](size_t piece) {
        const size_t last = std::min(count, (piece + 1) * kKeyPiece);
        for (size_t i = piece * kKeyPiece; i < last; ++i) {
            LISTDATA& record = *records[i];
            SortItem& item = items[i];
            item.record = &record;
            item.folder = record.Kind == kKindFolder;
            switch (column) {
                case kColumnName:
                    item.key = RecordNameView(record);
                    break;
                case kColumnSize:
                    item.number = record.SizeKB;
                    item.key = RecordNameView(record);
                    break;
                case kColumnDate:
                    item.key = RecordDateView(record, dates[i].data());
                    break;
                case kColumnAttr:
                    letters[i] = AttrLetters(record.Attr);
                    item.key = letters[i].View();
                    break;
                case kColumnType:
                    item.key = record.TypeName;
                    break;
                case kColumnPath:
                    // A bound record's path is made for the sort only, not kept in the record.
                    paths[i] = RecordPathText(record);
                    if (drives) {
                        shown[i] = ShownFolder(*drives, paths[i]);
                        item.key = shown[i];
                    } else {
                        item.key = FolderPart(paths[i]);
                    }
                    item.drive = DriveKey(paths[i]);
                    break;
            }
        }
    });
    const size_t sharedKey = SharedBeginning(items, &SortItem::key);
    for (SortItem& item : items) {
        item.prefix = PrefixOf(item.key.substr(sharedKey));
        item.keyFits = item.key.size() - sharedKey <= 8;
    }
    if (column != kColumnName && column != kColumnSize) {
        for (SortItem& item : items) item.name = RecordNameView(*item.record);
        const size_t sharedName = SharedBeginning(items, &SortItem::name);
        for (SortItem& item : items) {
            item.namePrefix = PrefixOf(item.name.substr(sharedName));
            item.nameFits = item.name.size() - sharedName <= 8;
        }
    }

    switch (column) {
        case kColumnName:
            SortItems<kColumnName>(items, ascending);
            break;
        case kColumnSize:
            SortItems<kColumnSize>(items, ascending);
            break;
        case kColumnDate:
            SortItems<kColumnDate>(items, ascending);
            break;
        case kColumnAttr:
            SortItems<kColumnAttr>(items, ascending);
            break;
        case kColumnType:
            SortItems<kColumnType>(items, ascending);
            break;
        case kColumnPath:
            SortItems<kColumnPath>(items, ascending);
            break;
    }
    // Nothing below can throw: ownership moves from the old order to the new one in two passes.
    for (auto& record : records) (void)record.release();
    for (size_t i = 0; i < count; ++i) records[i].reset(items[i].record);
}

}  // namespace kestrel
