/*
 * Holds folders and files as parallel arrays, with the names of each kind in one byte arena, and
 * converts them to and from the four list texts. A file name starts at a 64-bit block base plus a
 * 32-bit offset and ends where the next one starts. An info line that would not format back to the
 * same text is kept whole in a map, marked by kUnpackableTime in the time arrays. Arrays may be
 * read in place from a mapped image, so getters clamp offsets, and the same templates serve plain
 * reads and SparseReader. Appending, erasing or loading files drops the cached fold and pair
 * indexes.
 */
#include "index/search_list.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <utility>

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/parallel.h"

namespace kestrel {

namespace {

// Set in every time packed from digits, above the 30 bits that hold the fields, so a packed date
// is never 0.
constexpr uint32_t kTimeValid = 1u << 30;
// Marks a size that does not fit 32 bits; the real value is then in fileBigSize_. A size of
// exactly this value is stored there too, so the mark stays unambiguous.
constexpr uint32_t kBigSize = 0xFFFFFFFF;
constexpr std::string_view kPlaceholderText = "yyyy/mm/dd hh:nn";
constexpr size_t kInfoHead = 34;  // two times and the attribute code
// Sixteen decimal digits stay below 10^16, so adding them up cannot overflow 64 bits.
constexpr size_t kMaxSizeDigits = 16;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Stricter than HexValue: FormatInfo writes capitals, so a code in small letters is readable but
// would not come back as the same text.
bool IsUpperHex(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F');
}

int TwoDigits(const char* p) {
    if (!IsDigit(p[0]) || !IsDigit(p[1])) return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// Attribute code as readers take it: "x" + characters 33-34 as a hexadecimal number, 0 when
// that is not one.
uint8_t ReadAttr(std::string_view line) {
    // Needs at least 33 characters. With exactly 33 the single digit is the whole number, so "A"
    // gives 10.
    if (line.size() <= 32) return 0;
    std::string_view digits = line.substr(32, 2);
    int value = 0;
    for (char c : digits) {
        int digit = HexValue(c);
        if (digit < 0) return 0;
        value = value * 16 + digit;
    }
    return static_cast<uint8_t>(value);
}

// Size as readers take it: at most 16 characters from character 35, decimal, 0 when not a
// number.
uint64_t ReadSize(std::string_view line) {
    if (line.size() <= kInfoHead) return 0;
    std::string_view digits = line.substr(kInfoHead, kMaxSizeDigits);
    // A leading plus is skipped but still counts among the 16 characters, so at most 15 digits
    // follow it.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    uint64_t value = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// A decimal folder number as the text before "=" gives it: optional sign, digits, within the
// signed 32-bit range; negative numbers name no folder.
uint32_t ReadFolderNumber(std::string_view text, bool& canonical) {
    // Gives the number together with whether std::to_string would write the same text back. "7" is
    // canonical; "007", "+7" and "-0" give a number but are not, so the callers keep their text.
    // Each failing return leaves canonical false, which means unreadable text is kept as well.
    canonical = false;
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // Ten digits are enough for the signed 32-bit range and cannot overflow the 64-bit sum; the
    // range itself is tested after the loop.
    if (digits.empty() || digits.size() > 10) return kNoFolderNumber;
    uint64_t value = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return kNoFolderNumber;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0x7FFFFFFF) return kNoFolderNumber;
    if (negative && value != 0) return kNoFolderNumber;
    // Equal lengths mean there was no sign, and a leading zero is allowed only when it is the
    // whole number.
    canonical = digits.size() == text.size() && (digits.size() == 1 || digits[0] != '0');
    return static_cast<uint32_t>(value);
}

// The next CR or LF at or after p, or end.
const char* FindLineEnd(const char* p, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // Compares 16 bytes at a time and only while 16 are left, so nothing past end is read; the
    // plain loop below takes the rest.
    for (; p + 16 <= end; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        // The lowest set bit belongs to the first match. The mask is tested first because
        // __builtin_ctz is undefined for 0.
        if (mask != 0) return p + __builtin_ctz(mask);
    }
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

// Calls line(text) for each line: lines end at CR LF, CR or LF; a last line without an end
// counts when it is not empty.
template <typename Line>
void ForEachLine(std::string_view text, Line&& line) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* stop = FindLineEnd(p, end);
        line(std::string_view(p, static_cast<size_t>(stop - p)));
        // Reached by a last line without a line end. It cannot be empty, since p was still before
        // end.
        if (stop == end) return;
        // CR LF is stepped over as one line end. Stepping over the CR alone would make the LF an
        // extra empty line and shift the numbers of all entries after it.
        p = stop + (*stop == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
    }
}

// The text ends at the first NUL; lines behind it are not parsed.
std::string_view CutAtNul(std::string_view text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    return nul ? text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()))
               : text;
}

// Splits the text into about `pieces` stretches that end just after a LF, so that no line (and
// no CR LF pair) is cut.
std::vector<std::string_view> SplitAtLines(std::string_view text, size_t pieces) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Stretches are at least 64 KiB, so a short text gives fewer of them than asked for, perhaps
    // just one.
    size_t step = std::max<size_t>(text.size() / std::max<size_t>(pieces, 1), 1 << 16);
    while (start < text.size()) {
        size_t cut = start + step;
        if (cut >= text.size()) {
            cut = text.size();
        } else {
            // The LF itself belongs to the stretch before the cut. A text whose lines end in CR
            // alone has no LF to cut at, so all that is left becomes one stretch.
            size_t lf = text.find('\n', cut);
            cut = lf == std::string_view::npos ? text.size() : lf + 1;
        }
        parts.push_back(text.substr(start, cut - start));
        start = cut;
    }
    return parts;
}

// Counts with the same ForEachLine that parses the lines later, because the entry numbers worked
// out from the count have to agree with the parse.
size_t CountLines(std::string_view text) {
    size_t count = 0;
    ForEachLine(text, [&](std::string_view) { ++count; });
    return count;
}

// When usual is false, the attribute and size are still the values the tolerant readers got, but
// the times were not taken over. The caller then marks both times kUnpackableTime and keeps the
// whole line.
struct ParsedInfo {
    EntryInfo info;
    bool usual = false;  // packs into the fields and formats back to the same text
};

ParsedInfo ParseInfo(std::string_view line, bool isFile) {
    ParsedInfo parsed;
    EntryInfo& info = parsed.info;
    // The tolerant readings come first, so that every early return below still hands back an
    // attribute and a size.
    info.attr = ReadAttr(line);
    if (isFile) info.sizeKB = ReadSize(line);
    if (line.size() < kInfoHead) return parsed;
    PackedTime created = PackTimeText(line.substr(0, 16));
    PackedTime written = PackTimeText(line.substr(16, 16));
    // One bad date makes the whole line unusual, since the mark and the kept text cover both times
    // together.
    if (created == kUnpackableTime || written == kUnpackableTime) return parsed;
    if (!IsUpperHex(line[32]) || !IsUpperHex(line[33])) return parsed;
    if (isFile) {
        std::string_view digits = line.substr(kInfoHead);
        if (digits.empty() || digits.size() > kMaxSizeDigits) return parsed;
        // A size of "012" reads as 12 and would be written back as "12", so the line has to be
        // kept as text.
        if (digits.size() > 1 && digits[0] == '0') return parsed;
        for (char c : digits)
            if (!IsDigit(c)) return parsed;
    } else if (line.size() != kInfoHead) {
        return parsed;
    }
    info.created = created;
    info.written = written;
    parsed.usual = true;
    return parsed;
}

// The kept text of an info line. Every marked entry has one in a list made here; a damaged image
// could mark an entry without one, which then reads as an empty line instead of failing.
const std::string& RawLine(const std::unordered_map<uint32_t, std::string>& lines, size_t i) {
    // A static string, so that the returned reference stays valid when the map has no line for the
    // entry.
    static const std::string kNone;
    auto line = lines.find(static_cast<uint32_t>(i));
    return line == lines.end() ? kNone : line->second;
}

// Writes exactly 34 characters without a closing NUL and returns the place after them, where a
// file's size follows. An attribute of 32 comes out as "20".
char* FormatInfo(char* out, PackedTime created, PackedTime written, uint8_t attr) {
    FormatPackedTime(created, out);
    FormatPackedTime(written, out + 16);
    static const char kHex[] = "0123456789ABCDEF";
    out[32] = kHex[attr >> 4];
    out[33] = kHex[attr & 15];
    return out + kInfoHead;
}

}  // namespace

// ---- time texts

PackedTime PackTimeText(std::string_view text) {
    if (text.size() != 16) return kUnpackableTime;
    // The placeholder is tested before the digits, which it would fail, and so gets a value of its
    // own.
    if (text == kPlaceholderText) return kPlaceholderTime;
    const char* p = text.data();
    if (p[4] != '/' || p[7] != '/' || p[10] != ' ' || p[13] != ':') return kUnpackableTime;
    int century = TwoDigits(p);
    int yearLow = TwoDigits(p + 2);
    int month = TwoDigits(p + 5);
    int day = TwoDigits(p + 8);
    int hour = TwoDigits(p + 11);
    int minute = TwoDigits(p + 14);
    if (century < 0 || yearLow < 0 || month < 0 || day < 0 || hour < 0 || minute < 0)
        return kUnpackableTime;
    int year = century * 100 + yearLow - 1900;
    // These limits are the widths of the bit fields, not those of a calendar. "2024/13/31 25:61"
    // packs and formats back unchanged, while a year before 1900 or after 2923 or a minute above
    // 63 leaves the line to be kept as text.
    if (year < 0 || year > 1023 || month > 15 || day > 31 || hour > 31 || minute > 63)
        return kUnpackableTime;
    // Year sits above month, day, hour and minute, so packed times compare in time order as plain
    // integers. "2024/03/05 14:07" is stored as year 124, month 3, day 5, hour 14 and minute 7.
    return kTimeValid | static_cast<uint32_t>(year) << 20 | static_cast<uint32_t>(month) << 16 |
           static_cast<uint32_t>(day) << 11 | static_cast<uint32_t>(hour) << 6 |
           static_cast<uint32_t>(minute);
}

int PackedYear(PackedTime time) {
    // The mask also drops kTimeValid, which the shift brings down to the bit just above the year's
    // ten.
    return static_cast<int>((time >> 20) & 1023) + 1900;
}
int PackedMonth(PackedTime time) {
    return static_cast<int>((time >> 16) & 15);
}
int PackedDay(PackedTime time) {
    return static_cast<int>((time >> 11) & 31);
}
int PackedHour(PackedTime time) {
    return static_cast<int>((time >> 6) & 31);
}
int PackedMinute(PackedTime time) {
    return static_cast<int>(time & 63);
}

// Writes 16 characters without a closing NUL. Only packed times and the placeholder have a text
// here; the callers deal with kUnpackableTime before they come to this.
void FormatPackedTime(PackedTime time, char out[16]) {
    if (time == kPlaceholderTime) {
        std::memcpy(out, kPlaceholderText.data(), 16);
        return;
    }
    auto two = [](char* p, int value) {
        p[0] = static_cast<char>('0' + value / 10);
        p[1] = static_cast<char>('0' + value % 10);
    };
    int year = PackedYear(time);
    two(out, year / 100);
    two(out + 2, year % 100);
    out[4] = '/';
    two(out + 5, PackedMonth(time));
    out[7] = '/';
    two(out + 8, PackedDay(time));
    out[10] = ' ';
    two(out + 11, PackedHour(time));
    out[13] = ':';
    two(out + 14, PackedMinute(time));
}

// ---- folders

struct SearchList::DirectRead {
    // The By templates take this reader or a SparseReader through the same two operations: one
    // element of an array, or a stretch of an arena. This one refers straight to the array's
    // memory and copies nothing.
    template <typename T>
    const T& operator()(const ListArray<T>& array, size_t i) const {
        return array[i];
    }
    std::string_view Bytes(const ListArray<char>& arena, uint64_t start, uint64_t length) const {
        return std::string_view(arena.data() + start, length);
    }
};

// A slot read from a mapped image is not checked at load (that would read every slot of a list
// a search may hardly touch): it is held inside the arena here, at every read.
template <typename Read>
std::string_view SearchList::FolderPathBy(Read& read, size_t i) const {
    const FolderSlot slot = read(folderSlots_, i);
    const uint64_t arena = folderArena_.size();
    // The start is clamped first, so arena - start below cannot wrap. In an arena of 100 bytes a
    // slot at 90 with length 20 gives 10 bytes, and a slot at 120 gives an empty path.
    const uint64_t start = std::min<uint64_t>(slot.start, arena);
    const uint64_t length = std::min<uint64_t>(slot.length, arena - start);
    return read.Bytes(folderArena_, start, length);
}

std::string_view SearchList::FolderPath(size_t i) const {
    DirectRead read;
    return FolderPathBy(read, i);
}

std::string_view SearchList::FolderName(size_t i) const {
    std::string_view path = FolderPath(i);
    // string_view::substr throws when the offset lies past the end, which a clamped path could
    // otherwise bring about; the name is then empty.
    return path.substr(std::min<size_t>(folderSlots_[i].nameOffset, path.size()));
}

std::string SearchList::FolderInfoLine(size_t i) const {
    // The created time alone tells that a line was kept, since the parsing code marks both times
    // together.
    if (folderCreated_[i] == kUnpackableTime) return RawLine(folderRawInfo_, i);
    std::string line(kInfoHead, ' ');
    FormatInfo(line.data(), folderCreated_[i], folderWritten_[i], folderAttr_[i]);
    return line;
}

// The result points into the kept line or into the caller's buffer, so it lives only as long as
// those. A kept line is cut by position, 0 to 15 for created and 16 to 31 for written, and may
// give a shorter or an empty text.
std::string_view SearchList::InfoDate(const std::string* raw, PackedTime time, bool created,
                                      char buffer[16]) const {
    if (raw) {
        std::string_view line(*raw);
        size_t from = created ? 0 : 16;
        if (line.size() <= from) return {};
        return line.substr(from, 16);
    }
    FormatPackedTime(time, buffer);
    return std::string_view(buffer, 16);
}

template <typename Read>
std::string_view SearchList::DateTextBy(Read& read, const ListArray<PackedTime>& createdTimes,
                                        const ListArray<PackedTime>& writtenTimes,
                                        const std::unordered_map<uint32_t, std::string>& raw,
                                        size_t i, bool created, char buffer[16]) const {
    const PackedTime createdTime = read(createdTimes, i);
    // RawLine returns a reference to a map entry or to its static empty string, so taking the
    // address is not taking that of a temporary.
    if (createdTime == kUnpackableTime) return InfoDate(&RawLine(raw, i), 0, created, buffer);
    return InfoDate(nullptr, created ? createdTime : read(writtenTimes, i), created, buffer);
}

template <typename Read>
PackedTime SearchList::TimeBy(Read& read, const ListArray<PackedTime>& createdTimes,
                              const ListArray<PackedTime>& writtenTimes, size_t i,
                              bool created) const {
    const PackedTime createdTime = read(createdTimes, i);
    // Both times count as unpackable when the line was kept, even if one of the two texts would
    // have packed.
    if (createdTime == kUnpackableTime) return kUnpackableTime;
    return created ? createdTime : read(writtenTimes, i);
}

std::string_view SearchList::FolderDateText(size_t i, bool created, char buffer[16]) const {
    DirectRead read;
    return DateTextBy(read, folderCreated_, folderWritten_, folderRawInfo_, i, created, buffer);
}

PackedTime SearchList::FolderTime(size_t i, bool created) const {
    DirectRead read;
    return TimeBy(read, folderCreated_, folderWritten_, i, created);
}

// ---- files

// Offsets read from a mapped image are not checked at load either: a start is held inside the
// arena and a name never ends before it starts, so a damaged image reads short names, never
// bytes outside its arena.
template <typename Read>
uint64_t SearchList::FileNameStartBy(Read& read, size_t k) const {
    const uint64_t arena = fileArena_.size();
    // Asking for the start after the last name gives the arena's end. That is how FileNameBy finds
    // where the last name stops without a closing element in the array.
    if (k >= fileNameStart_.size()) return arena;
    const uint64_t base = read(fileBlockBase_, k >> kBlockShift);
    // The base is compared on its own first: a damaged base near the top of 64 bits would wrap
    // around when the offset is added.
    return base > arena ? arena : std::min<uint64_t>(base + read(fileNameStart_, k), arena);
}

template <typename Read>
std::string_view SearchList::FileNameBy(Read& read, size_t k) const {
    const uint64_t start = FileNameStartBy(read, k);
    // With starts 0 and 5 in an arena of 7 bytes, name 0 is bytes 0 to 4, and name 1 runs from 5
    // to the arena's end. An end below its start is raised to it, giving an empty name.
    const uint64_t end = std::max(start, FileNameStartBy(read, k + 1));
    return read.Bytes(fileArena_, start, end - start);
}

uint64_t SearchList::FileNameStart(size_t k) const {
    DirectRead read;
    return FileNameStartBy(read, k);
}

std::string_view SearchList::FileName(size_t k) const {
    DirectRead read;
    return FileNameBy(read, k);
}

// Fills out with the starts of names first to last, counted from the start of name first; the
// entry at last is where the name before it ends. Returns false when the starts go backwards or do
// not fit 32 bits, and out is then not to be used.
bool SearchList::FileNameStarts(size_t first, size_t last, std::vector<uint32_t>& out) const {
    out.resize(last - first + 1);
    const uint64_t arena = fileArena_.size();
    const uint64_t origin = FileNameStart(first);
    const uint32_t* starts = fileNameStart_.data();
    const size_t counted = std::min(last + 1, fileNameStart_.size());
    // No result may pass this: the arena's end as seen from the first name, or the largest 32-bit
    // number.
    const uint64_t limit = std::min<uint64_t>(arena - origin, 0xFFFFFFFFu);
    uint32_t* to = out.data();
    for (size_t k = first; k < counted;) {
        // One block at a time: its names share a base, so the loop below is plain arithmetic.
        const size_t blockEnd = std::min(counted, ((k >> kBlockShift) + 1) << kBlockShift);
        const uint64_t base = std::min<uint64_t>(fileBlockBase_[k >> kBlockShift], arena);
        bool ascending = true;
        // Names inside the arena and within the limit after the first one (all of them, in a
        // sound list) start at plain 32-bit sums: that loop is vectorised. Any other start sends
        // the block through the general loop, which gives the same values.
        bool plain = false;
        const uint64_t low = origin > base ? origin - base : 0;  // the least start allowed
        // The fast loop works in 32 bits, so it is entered only when the block's base is within
        // reach of the origin and the least allowed offset fits.
        if (origin + limit >= base && low <= 0xFFFFFFFFu) {
            const uint64_t high =
                std::min({arena - base, origin + limit - base, uint64_t{0xFFFFFFFFu}});
            if (high >= low) {
                const auto least = static_cast<uint32_t>(low);
                const auto span = static_cast<uint32_t>(high - low);
                const auto offset = static_cast<uint32_t>(base + low - origin);
                uint32_t outside = 0;
                for (size_t j = k; j < blockEnd; ++j) {
                    // An offset below least wraps to a large number, so one unsigned comparison
                    // tests both ends of the range. With base 1000, origin 1200 and offset 250,
                    // least is 200, over is 50 and the result is 50.
                    const uint32_t over = starts[j] - least;
                    // Gathered with a bitwise or and tested once after the loop, because leaving
                    // the loop early would keep it from being vectorised.
                    outside |= static_cast<uint32_t>(over > span);
                    to[j - first] = over + offset;
                }
                plain = outside == 0;
            }
        }
        for (size_t j = k; j < blockEnd && !plain; ++j) {
            // Below the first name's start wraps around to above the limit.
            const uint64_t start = std::min<uint64_t>(base + starts[j], arena) - origin;
            ascending &= start <= limit;
            to[j - first] = static_cast<uint32_t>(start);
        }
        // Starting at k also compares the first name of this block with the last of the block
        // before; only the very first name has nothing before it.
        for (size_t j = std::max(k, first + 1); j < blockEnd; ++j)
            ascending &= to[j - first] >= to[j - 1 - first];
        if (!ascending) return false;
        k = blockEnd;
    }
    // Where the list ends: the arena's end.
    for (size_t k = std::max(first, counted); k <= last; ++k) {
        if (arena - origin > limit) return false;
        to[k - first] = static_cast<uint32_t>(arena - origin);
    }
    return true;
}

// An index read from the image stays right while every array it depends on is still read in
// place: the first change of any of them makes it a copy of its own.
const GramIndex* SearchList::FileGrams() const {
    // The folder numbers count as well, because firstFileWithoutFolder_, which goes with this
    // index, is worked out from them.
    if (fileGrams_.Empty() || !fileArena_.Mapped() || !fileNameStart_.Mapped() ||
        !fileBlockBase_.Mapped() || !fileFolder_.Mapped())
        return nullptr;
    return &fileGrams_;
}

const GramIndex* SearchList::FolderGrams() const {
    if (folderGrams_.Empty() || !folderArena_.Mapped() || !folderSlots_.Mapped()) return nullptr;
    return &folderGrams_;
}

// Builds both indexes anew from the names and compares them with those read from the image, so it
// reads every name. A list that offers no index passes, as there is nothing that could disagree.
bool SearchList::IndexesMatchNames() const {
    if (const GramIndex* grams = FileGrams()) {
        size_t first = FileCount();
        // Stops at the first file whose number names no folder; first stays at FileCount() when
        // there is none.
        for (size_t k = 0; k < FileCount() && first == FileCount(); ++k)
            if (FileFolder(k) >= FolderCount()) first = k;
        if (first != firstFileWithoutFolder_ ||
            !grams->Holds(BuildGramIndex(FileCount(), [&](size_t k) { return FileName(k); })))
            return false;
    }
    const GramIndex* grams = FolderGrams();
    return !grams ||
           grams->Holds(BuildGramIndex(FolderCount(), [&](size_t i) { return FolderName(i); }));
}

bool SearchList::FileHasSeparator(size_t k) const {
    return fileRawPrefix_.HasSeparator(static_cast<uint32_t>(k));
}

// Entries must be added in ascending order, because Find searches them by halves. starts holds one
// element more than entries: "007" for entry 3 and "x" for entry 9 give entries 3 and 9, starts 0,
// 3 and 4, and the text "007x".
void SearchList::FilePrefixes::Append(uint32_t k, std::string_view prefix, bool hasSeparator) {
    if (starts.empty()) starts.push_back(0);
    entries.push_back(k);
    text.append(prefix);
    starts.push_back(text.size());
    if (!hasSeparator) withoutSeparator.push_back(k);
}

void SearchList::FilePrefixes::AppendAll(const FilePrefixes& later) {
    if (later.entries.empty()) return;
    if (starts.empty()) starts.push_back(0);
    const uint64_t base = text.size();
    entries.insert(entries.end(), later.entries.begin(), later.entries.end());
    // Element 0 is left out, since the last start already here marks the same place. Where this
    // text has 4 bytes, later starts of 0 and 2 add just a 6.
    for (size_t i = 1; i < later.starts.size(); ++i) starts.push_back(base + later.starts[i]);
    text += later.text;
    withoutSeparator.insert(withoutSeparator.end(), later.withoutSeparator.begin(),
                            later.withoutSeparator.end());
}

// Returns entries.size() for an entry without a kept prefix, which is the case for every canonical
// folder number.
size_t SearchList::FilePrefixes::Find(uint32_t k) const {
    auto at = std::lower_bound(entries.begin(), entries.end(), k);
    return at != entries.end() && *at == k ? static_cast<size_t>(at - entries.begin())
                                           : entries.size();
}

void SearchList::FilePrefixes::ShrinkToFit() {
    entries.shrink_to_fit();
    starts.shrink_to_fit();
    text.shrink_to_fit();
    withoutSeparator.shrink_to_fit();
}

std::string SearchList::FileLine(size_t k) const {
    std::string line;
    const size_t raw = fileRawPrefix_.Find(static_cast<uint32_t>(k));
    if (raw < fileRawPrefix_.entries.size()) {
        line = fileRawPrefix_.Text(raw);
        // A line that had no "=" was nothing but its kept text; adding the sign would change the
        // file when it is written again.
        if (!FileHasSeparator(k)) return line;
    } else {
        line = std::to_string(fileFolder_[k]);
    }
    line += '=';
    line += FileName(k);
    return line;
}

std::string SearchList::FileInfoLine(size_t k) const {
    if (fileCreated_[k] == kUnpackableTime) return RawLine(fileRawInfo_, k);
    std::string line(kInfoHead, ' ');
    FormatInfo(line.data(), fileCreated_[k], fileWritten_[k], fileAttr_[k]);
    line += std::to_string(FileSizeKB(k));
    return line;
}

std::string_view SearchList::FileDateText(size_t k, bool created, char buffer[16]) const {
    DirectRead read;
    return DateTextBy(read, fileCreated_, fileWritten_, fileRawInfo_, k, created, buffer);
}

template <typename Read>
uint64_t SearchList::FileSizeKBBy(Read& read, size_t k) const {
    const uint32_t size = read(fileSize_, k);
    // The number itself is returned unless it is the mark. A mark without a map entry gives the
    // mark's own value instead of failing.
    if (size != kBigSize) return size;
    auto big = fileBigSize_.find(static_cast<uint32_t>(k));
    return big == fileBigSize_.end() ? kBigSize : big->second;
}

uint64_t SearchList::FileSizeKB(size_t k) const {
    DirectRead read;
    return FileSizeKBBy(read, k);
}

PackedTime SearchList::FileTime(size_t k, bool created) const {
    DirectRead read;
    return TimeBy(read, fileCreated_, fileWritten_, k, created);
}

// ---- reading through the image file

std::string_view SearchList::SparseReader::FileName(size_t k) {
    // Runs the list's own FileNameBy with this reader, so both ways clamp alike and give the same
    // name. The view usually points into a buffer of the reader that the next file name
    // overwrites.
    return list_.FileNameBy(*this, k);
}

PackedTime SearchList::SparseReader::FileTime(size_t k, bool created) {
    return list_.TimeBy(*this, list_.fileCreated_, list_.fileWritten_, k, created);
}

std::string_view SearchList::SparseReader::FileDateText(size_t k, bool created, char buffer[16]) {
    return list_.DateTextBy(*this, list_.fileCreated_, list_.fileWritten_, list_.fileRawInfo_, k,
                            created, buffer);
}

uint64_t SearchList::SparseReader::FileSizeKB(size_t k) {
    return list_.FileSizeKBBy(*this, k);
}

std::string_view SearchList::SparseReader::FolderPath(size_t i) {
    return list_.FolderPathBy(*this, i);
}

std::string_view SearchList::SparseReader::FolderName(size_t i) {
    // Folder paths have a buffer apart from file names, so one of each can be held at the same
    // time; a second folder path replaces the first.
    std::string_view path = FolderPath(i);
    return path.substr(std::min<size_t>((*this)(list_.folderSlots_, i).nameOffset, path.size()));
}

PackedTime SearchList::SparseReader::FolderTime(size_t i, bool created) {
    return list_.TimeBy(*this, list_.folderCreated_, list_.folderWritten_, i, created);
}

std::string_view SearchList::SparseReader::FolderDateText(size_t i, bool created, char buffer[16]) {
    return list_.DateTextBy(*this, list_.folderCreated_, list_.folderWritten_, list_.folderRawInfo_,
                            i, created, buffer);
}

// The pages of the image a round of reads asks for, merged into runs.
class SearchList::SparseReader::Pages {
  public:
    explicit Pages(const SearchList& list) : list_(list) {}
    template <typename T>
    void Add(const ListArray<T>& array, size_t first, size_t count) {
        // An array that is no longer mapped has its data in memory already, so it has no pages to
        // ask for. The count is cut at the array's end, which lets callers ask for the element
        // after the last one.
        if (array.Mapped() && first < array.size())
            Add(reinterpret_cast<const char*>(array.data() + first),
                std::min(count, array.size() - first) * sizeof(T));
    }
    void Add(const char* at, uint64_t bytes) {
        const char* base = list_.imageBase_;
        if (!base || bytes == 0 || at < base ||
            static_cast<uint64_t>(at - base) >= list_.imageBytes_)
            return;
        const uint64_t offset = static_cast<uint64_t>(at - base);
        const uint64_t first = offset / kPage;
        // The last byte decides the last page: 10 bytes at offset 4090 reach byte 4099, so the run
        // is pages 0 and 1, stored as [0, 2).
        const uint64_t last = std::min(offset + bytes, uint64_t{list_.imageBytes_}) - 1;
        runs_.push_back({first, last / kPage + 1});
    }
    void Ask() {
        std::sort(runs_.begin(), runs_.end());
        for (size_t i = 0; i < runs_.size();) {
            uint64_t first = runs_[i].first, end = runs_[i].second;
            // Runs that overlap or just touch are joined, so [3, 4) and [4, 6) become one request.
            // They have to be sorted by first page for that.
            for (++i; i < runs_.size() && runs_[i].first <= end; ++i)
                end = std::max(end, runs_[i].second);
            // Only a hint that starts the reads without waiting for them, so its result is not
            // looked at; the reads that follow work either way.
            posix_fadvise(list_.imageFile_, static_cast<off_t>(first * kPage),
                          static_cast<off_t>((end - first) * kPage), POSIX_FADV_WILLNEED);
        }
        // Emptied so that the same object can gather the next round.
        runs_.clear();
    }

  private:
    static constexpr uint64_t kPage = 4096;
    const SearchList& list_;
    std::vector<std::pair<uint64_t, uint64_t>> runs_;  // [first, end) pages
};

namespace {

// Beyond this many entries a search is rarely cold, and each round costs a walk over them.
constexpr size_t kWillNeedEntries = 8192;

// Whether the pages of a few of these elements, spread over them, are in memory: then the
// image is warm and the rounds would only cost.
template <typename T>
bool LooksWarm(const ListArray<T>& array, const std::vector<uint32_t>& entries) {
    if (!array.Mapped()) return true;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    constexpr size_t kSamples = 8;
    for (size_t s = 0; s < kSamples && s < entries.size(); ++s) {
        // Samples are spread by position: for 80 entries they are numbers 0, 10, 20 and so on up
        // to 70.
        const size_t i = entries[entries.size() * s / kSamples];
        if (i >= array.size()) continue;
        // mincore only takes an address at the start of a page.
        const auto at = reinterpret_cast<uintptr_t>(array.data() + i) / page * page;
        unsigned char resident = 0;
        // A failed call counts as cold, which costs no more than needless hints.
        if (mincore(reinterpret_cast<void*>(at), 1, &resident) != 0 || !(resident & 1))
            return false;
    }
    return true;
}

}  // namespace

// Asks for pages in rounds, because each round needs what the one before brought in: name starts
// and folder numbers first, then the names and the folders' slots, and last the folder paths.
// Asking for a whole round at once lets the disk work on many reads together instead of one after
// the other.
void SearchList::SparseReader::WillNeedFiles(const std::vector<uint32_t>& files) {
    if (files.size() > kWillNeedEntries || list_.imageFile_ < 0) return;
    const SearchList& list = list_;
    if (LooksWarm(list.fileNameStart_, files) && LooksWarm(list.fileFolder_, files)) return;
    Pages pages(list);
    for (uint32_t k : files) {
        pages.Add(list.fileBlockBase_, k >> kBlockShift, 1);
        // Two starts, because a name ends where the next one begins.
        pages.Add(list.fileNameStart_, k, 2);
        pages.Add(list.fileFolder_, k, 1);
        pages.Add(list.fileAttr_, k, 1);
    }
    pages.Ask();
    std::vector<uint32_t> folders;
    for (uint32_t k : files) {
        if (k >= list.FileCount()) continue;
        const uint64_t start = list.FileNameStartBy(*this, k);
        const uint64_t end = std::max(start, list.FileNameStartBy(*this, k + 1));
        if (list.fileArena_.Mapped()) pages.Add(list.fileArena_.data() + start, end - start);
        const uint32_t folder = FileFolder(k);
        // Neighbouring files often share a folder, so repeats in a row are dropped here cheaply;
        // the sort and unique below remove the others.
        if (folder < list.FolderCount() && (folders.empty() || folders.back() != folder))
            folders.push_back(folder);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (uint32_t i : folders) pages.Add(list.folderSlots_, i, 1);
    pages.Ask();
    for (uint32_t i : folders) {
        const FolderSlot slot = (*this)(list.folderSlots_, i);
        const uint64_t arena = list.folderArena_.size();
        const uint64_t start = std::min<uint64_t>(slot.start, arena);
        if (list.folderArena_.Mapped())
            pages.Add(list.folderArena_.data() + start,
                      std::min<uint64_t>(slot.length, arena - start));
    }
    pages.Ask();
}

// Two rounds are enough here: the slots tell where the paths lie, and then the paths are asked
// for.
void SearchList::SparseReader::WillNeedFolders(const std::vector<uint32_t>& folders) {
    if (folders.size() > kWillNeedEntries || list_.imageFile_ < 0) return;
    const SearchList& list = list_;
    if (LooksWarm(list.folderSlots_, folders)) return;
    Pages pages(list);
    for (uint32_t i : folders) {
        pages.Add(list.folderSlots_, i, 1);
        pages.Add(list.folderAttr_, i, 1);
    }
    pages.Ask();
    for (uint32_t i : folders) {
        if (i >= list.FolderCount()) continue;
        const FolderSlot slot = (*this)(list.folderSlots_, i);
        const uint64_t arena = list.folderArena_.size();
        const uint64_t start = std::min<uint64_t>(slot.start, arena);
        if (list.folderArena_.Mapped())
            pages.Add(list.folderArena_.data() + start,
                      std::min<uint64_t>(slot.length, arena - start));
    }
    pages.Ask();
}

// Copies a few bytes of the image through a read-ahead window. array only identifies whose window
// to use, while mapped is the address wanted, turned into a file offset from the image's base.
// False means nothing usable was read, and the caller has to get the bytes another way.
bool SearchList::SparseReader::Fetch(const void* array, const void* mapped, void* out,
                                     size_t bytes) {
    const char* base = list_.imageBase_;
    if (!mapped || !base || list_.imageFile_ < 0) return false;
    const auto* at = static_cast<const char*>(mapped);
    if (at < base || static_cast<size_t>(at - base) + bytes > list_.imageBytes_) return false;
    const uint64_t offset = static_cast<uint64_t>(at - base);
    // The array's own window, else a free one, else the last (arrays read together are few).
    Window* window = &windows_[std::size(windows_) - 1];
    for (Window& candidate : windows_) {
        // Windows are taken from the front and keep their array, so an array's own window is met
        // before any free one.
        if (candidate.array == array || candidate.array == nullptr) {
            window = &candidate;
            break;
        }
    }
    if (window->array != array || offset < window->first ||
        offset + bytes > window->first + window->bytes) {
        // A request of more than half the largest window would leave little room for reading
        // ahead, so it is refused before the window is touched.
        if (bytes > Window::kMost / 2) return false;
        const uint64_t end = window->first + window->bytes;
        // A read that goes on inside the window or shortly past its end doubles the reach, up to
        // kMost. A jump, a step back or another array starts again from kLeast, so scattered reads
        // do not fetch much they never use.
        const bool followsOn = window->array == array && window->bytes > 0 &&
                               offset >= window->first && offset < end + window->reach;
        window->reach =
            followsOn ? std::min(window->reach * 2, Window::kMost) : size_t{Window::kLeast};
        window->array = array;
        // The window starts at a multiple of kLeast, at or before the offset; the size below is
        // therefore counted from the window's start to the end of the request, and cut at the
        // image's end.
        window->first = offset / Window::kLeast * Window::kLeast;
        const size_t want =
            std::min<uint64_t>(std::max<uint64_t>(window->reach, offset + bytes - window->first),
                               list_.imageBytes_ - window->first);
        window->data.resize(want);
        const ssize_t got =
            pread(list_.imageFile_, window->data.data(), want, static_cast<off_t>(window->first));
        window->bytes = got > 0 ? static_cast<size_t>(got) : 0;
        if (offset + bytes > window->first + window->bytes) {
            // After a short read the window is marked empty, so that a later call cannot take its
            // bytes for good ones.
            window->bytes = 0;
            return false;
        }
    }
    std::memcpy(out, window->data.data() + (offset - window->first), bytes);
    return true;
}

std::string_view SearchList::SparseReader::Bytes(const ListArray<char>& arena, uint64_t start,
                                                 uint64_t length) {
    // One buffer for each arena: file names in the first, folder paths in the second. The returned
    // view holds until the next read from the same arena.
    std::string& text = texts_[&arena == &list_.fileArena_ ? 0 : 1];
    text.resize(length);
    if (length == 0) return text;
    // Short texts through the arena's window: neighbours (the names of one folder, the paths of
    // sibling folders) are often read one after the other.
    if (length <= Window::kLeast &&
        Fetch(&arena, arena.Mapped() ? arena.data() + start : nullptr, text.data(), length))
        return text;
    // Texts that are too long for the window, or that it could not give, are read straight from
    // the file into the buffer. When that fails too, the view goes to the arena itself.
    const char* base = list_.imageBase_;
    const char* at = arena.Mapped() ? arena.data() + start : nullptr;
    if (at && base && list_.imageFile_ >= 0 && at >= base &&
        static_cast<size_t>(at - base) + length <= list_.imageBytes_ &&
        pread(list_.imageFile_, text.data(), length, static_cast<off_t>(at - base)) ==
            static_cast<ssize_t>(length))
        return text;
    return std::string_view(arena.data() + start, length);
}

// ---- the fold keys

const FoldIndex& SearchList::FileFoldIndex() const {
    static const std::atomic<bool> kNever{false};
    // The flag is never set, and a stop is the only thing that makes the other overload return
    // nullptr, so the pointer can be followed.
    return *FileFoldIndex(kNever);
}

const FoldIndex* SearchList::FileFoldIndex(const std::atomic<bool>& stop) const {
    const int codePage = static_cast<int>(ActiveCodePage());
    // Keys depend on the code page as well as on the names, so an index made under another code
    // page is made again.
    if (foldIndex_ && foldIndexCodePage_ == codePage) return foldIndex_.get();
    constexpr size_t kPiece = 1 << 16;
    // Making the keys of a few thousand names takes well under a millisecond.
    constexpr size_t kStopCheck = 4096;
    const size_t count = FileCount();
    const size_t pieces = (count + kPiece - 1) / kPiece;
    // Each piece fills an index of its own, so the threads need no lock; the pieces are joined in
    // order afterwards, which keeps the entries ascending.
    std::vector<FoldIndex> parts(pieces);
    std::atomic<bool> stopped{false};
    ParallelFor(pieces, [&](size_t p) {
        FoldIndex& part = parts[p];
        part.keyStart.push_back(0);
        size_t last = std::min(count, (p + 1) * kPiece);
        for (size_t k = p * kPiece; k < last; ++k) {
            if (k % kStopCheck == 0 && stop.load(std::memory_order_relaxed)) {
                stopped = true;
                return;
            }
            std::string_view name = FileName(k);
            bool ascii = true;
            for (char c : name) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
            // Names of plain ASCII get no entry, so the index lists only those with a byte of 128
            // or more. Key i lies between keyStart[i] and keyStart[i + 1].
            if (ascii) continue;
            part.entries.push_back(static_cast<uint32_t>(k));
            part.keys += FoldKey(LowerText(name));
            part.keyStart.push_back(part.keys.size());
        }
    });
    // A stopped run leaves the cached index as it was; the parts made so far are thrown away.
    if (stopped) return nullptr;
    auto index = std::make_shared<FoldIndex>();
    size_t entries = 0, bytes = 0;
    for (const FoldIndex& part : parts) {
        entries += part.entries.size();
        bytes += part.keys.size();
    }
    index->entries.reserve(entries);
    index->keyStart.reserve(entries + 1);
    index->keys.reserve(bytes);
    index->keyStart.push_back(0);
    for (const FoldIndex& part : parts) {
        // The starts of a part count from its own first byte, so they are moved by the bytes
        // already joined. Its leading 0 is skipped, as the last start written marks that place.
        uint64_t base = index->keys.size();
        index->entries.insert(index->entries.end(), part.entries.begin(), part.entries.end());
        for (size_t i = 1; i < part.keyStart.size(); ++i)
            index->keyStart.push_back(base + part.keyStart[i]);
        index->keys += part.keys;
    }
    foldIndex_ = std::move(index);
    foldIndexCodePage_ = codePage;
    return foldIndex_.get();
}

// Hands the slot a way to visit the names instead of the names themselves; the slot decides
// whether an index is still wanted. Returns false only when stopped, and a later call may then try
// again.
bool SearchList::MakeFilePairs(const std::atomic<bool>& stop) const {
    return filePairs_.Make(
        FileCount(),
        [this](size_t first, size_t last, const PairIndex::Visit& visit) {
            VisitFileNames(first, last, visit);
        },
        stop);
}

bool SearchList::ReadImage(const void* mapped, void* out, size_t bytes) const {
    const char* base = imageBase_;
    const auto* at = static_cast<const char*>(mapped);
    if (!at || !base || imageFile_ < 0 || at < base ||
        static_cast<size_t>(at - base) + bytes > imageBytes_)
        return false;
    const auto offset = static_cast<off_t>(at - base);
    // pread may return fewer bytes than asked, so it is repeated from where it stopped. An error
    // or the end of the file gives false, with out perhaps partly filled.
    for (size_t done = 0; done < bytes;) {
        const ssize_t got = pread(imageFile_, static_cast<char*>(out) + done, bytes - done,
                                  offset + static_cast<off_t>(done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

void SearchList::VisitFileNames(size_t first, size_t last, const PairIndex::Visit& visit) const {
    const size_t folders = FolderCount();
    // All four arrays have to be mapped, since the block read below takes bases, starts, folder
    // numbers and names from the file by their mapped addresses.
    const bool throughFile = fileArena_.Mapped() && fileNameStart_.Mapped() &&
                             fileBlockBase_.Mapped() && fileFolder_.Mapped();
    // A mapped list is read through the image file, a block of names at a time: touching the
    // mapping would bring all of it in for names the index never needs again (and on a virtual
    // machine each first touch of a page is slow). Names that do not lie back to back (a
    // damaged image) are read one by one as the scan reads them.
    thread_local std::vector<uint32_t> starts, numbers;
    thread_local std::string bytes;
    const uint64_t arena = fileArena_.size();
    for (size_t k = first; k < last;) {
        const size_t block = k >> kBlockShift;
        const size_t end = std::min(last, (block + 1) << kBlockShift);
        const size_t count = end - k;
        bool read = false;
        uint64_t base = 0, endStart = arena;
        if (throughFile) {
            // One start more than names, to find where the block's last name ends.
            starts.resize(count + 1);
            numbers.resize(count);
            read = ReadImage(fileBlockBase_.data() + block, &base, 8) &&
                   ReadImage(fileNameStart_.data() + k, starts.data(), 4 * count) &&
                   ReadImage(fileFolder_.data() + k, numbers.data(), 4 * count);
            if (read && end < fileNameStart_.size()) {
                uint64_t endBase = base;
                // The end usually falls on the first name of the next block, whose start counts
                // from that block's own base. Only a range that stops inside a block can use the
                // base already read.
                read = (end >> kBlockShift == block ||
                        ReadImage(fileBlockBase_.data() + (end >> kBlockShift), &endBase, 8)) &&
                       ReadImage(fileNameStart_.data() + end, &starts[count], 4);
                endStart =
                    endBase > arena ? arena : std::min<uint64_t>(endBase + starts[count], arena);
            }
        }
        if (read) {
            // As FileNameStart gives them.
            auto startOf = [&](size_t i) -> uint64_t {
                return base > arena ? arena : std::min<uint64_t>(base + starts[i], arena);
            };
            const uint64_t from = startOf(0);
            bool ascending = endStart >= from;
            for (size_t i = 1; i < count && ascending; ++i)
                ascending = startOf(i) >= startOf(i - 1) && startOf(i) <= endStart;
            bytes.resize(endStart - from);
            read = ascending && ReadImage(fileArena_.data() + from, bytes.data(), bytes.size());
            for (size_t i = 0; i < count && read; ++i) {
                const uint64_t start = startOf(i);
                const uint64_t next = i + 1 < count ? startOf(i + 1) : endStart;
                visit(k + i, std::string_view(bytes).substr(start - from, next - start),
                      numbers[i] < folders);
            }
        }
        if (!read)
            for (size_t i = k; i < end; ++i) visit(i, FileName(i), fileFolder_[i] < folders);
        k = end;
    }
}

// ---- building

void SearchList::AppendFolder(std::string_view path, const EntryInfo& info) {
    filePairs_.Reset();  // it knows which files' folder numbers name a folder
    FolderSlot slot;
    slot.start = folderArena_.size();
    slot.length = static_cast<uint32_t>(path.size());
    slot.nameOffset = static_cast<uint32_t>(LastComponentStart(path));
    // The folder's number is its place in folderSlots_, so every folder array gets exactly one
    // element here.
    folderArena_.append(path.data(), path.size());
    folderSlots_.push_back(slot);
    folderCreated_.push_back(info.created);
    folderWritten_.push_back(info.written);
    folderAttr_.push_back(info.attr);
}

void SearchList::AppendDriveRoot(std::string_view path) {
    // A drive root gets the placeholder for both times and attribute 0, so its info line packs
    // like any usual one and needs no kept text.
    AppendFolder(path, EntryInfo{kPlaceholderTime, kPlaceholderTime, 0, 0});
}

void SearchList::AppendFileName(std::string_view name) {
    name = name.substr(0, kMaxNameBytes);
    size_t k = fileNameStart_.size();
    // The first name of each block records where the arena stands. If that is 5000 and the names
    // have 5 and 7 bytes, their offsets are 0 and 5, and the next name gets 12.
    if ((k & ((size_t{1} << kBlockShift) - 1)) == 0) fileBlockBase_.push_back(fileArena_.size());
    fileNameStart_.push_back(static_cast<uint32_t>(fileArena_.size() - fileBlockBase_.back()));
    fileArena_.insert(fileArena_.end(), name.begin(), name.end());
}

void SearchList::AppendFile(uint32_t folder, std::string_view name, const EntryInfo& info) {
    // Both cached indexes describe the names as they were, so they go before the list grows.
    foldIndex_.reset();
    filePairs_.Reset();
    // Taken before fileFolder_ grows, so it is the new entry's own number.
    size_t k = fileFolder_.size();
    AppendFileName(name);
    fileFolder_.push_back(folder);
    fileCreated_.push_back(info.created);
    fileWritten_.push_back(info.written);
    fileAttr_.push_back(info.attr);
    // A size of 5,000,000,000 KB leaves the mark in fileSize_ and the number in the map;
    // 4,294,967,294 is the largest size that stays in the array.
    if (info.sizeKB >= kBigSize) {
        fileSize_.push_back(kBigSize);
        fileBigSize_[static_cast<uint32_t>(k)] = info.sizeKB;
    } else {
        fileSize_.push_back(static_cast<uint32_t>(info.sizeKB));
    }
}

void SearchList::AppendFolderLines(std::string_view pathLine, std::string_view infoLine) {
    // The kept text is filed under the number AppendFolder is about to give, so this must be read
    // before that call.
    size_t i = folderSlots_.size();
    ParsedInfo parsed = ParseInfo(infoLine, /*isFile=*/false);
    if (!parsed.usual) {
        parsed.info.created = parsed.info.written = kUnpackableTime;
        folderRawInfo_[static_cast<uint32_t>(i)] = std::string(infoLine);
    }
    AppendFolder(pathLine, parsed.info);
}

void SearchList::AppendFileLines(std::string_view nameLine, std::string_view infoLine) {
    size_t k = fileFolder_.size();
    // Only the first "=" separates: "12=a=b.txt" is the file "a=b.txt" in folder 12.
    size_t separator = nameLine.find('=');
    std::string_view numberText = nameLine.substr(0, separator);
    bool canonical = false;
    uint32_t folder = ReadFolderNumber(numberText, canonical);
    std::string_view name =
        separator == std::string_view::npos ? std::string_view() : nameLine.substr(separator + 1);
    // Text that would not come back from the number alone is kept, so "007=x" belongs to folder 7
    // and is still written as "007=x".
    if (!canonical || separator == std::string_view::npos) {
        fileRawPrefix_.Append(static_cast<uint32_t>(k), numberText,
                              separator != std::string_view::npos);
    }
    ParsedInfo parsed = ParseInfo(infoLine, /*isFile=*/true);
    // Attribute and size stay usable for searching and sorting even when the line itself is kept
    // as text.
    if (!parsed.usual) {
        parsed.info.created = parsed.info.written = kUnpackableTime;
        fileRawInfo_[static_cast<uint32_t>(k)] = std::string(infoLine);
    }
    AppendFile(folder, name, parsed.info);
}

// ---- changes

void SearchList::ClearEntries() {
    // The drive counts move into a fresh list that then replaces this one, so everything except
    // those two tables goes back to its starting state.
    SearchList empty;
    empty.FolderDriveCounts = std::move(FolderDriveCounts);
    empty.FileDriveCounts = std::move(FileDriveCounts);
    *this = std::move(empty);
}

// The folder keeps its number, because files name their folder by number and removing the slot
// would shift all later ones. Its path bytes stay unused in the arena, and the empty kept line
// makes its info line come out empty.
void SearchList::EmptyFolder(size_t i) {
    folderSlots_[i].length = 0;
    folderSlots_[i].nameOffset = 0;
    folderCreated_[i] = folderWritten_[i] = kUnpackableTime;
    folderAttr_[i] = 0;
    folderRawInfo_[static_cast<uint32_t>(i)] = std::string();
}

// Copies what is kept into new arrays, one run of neighbouring entries at a time. It returns false
// before the list is changed when it meets a name that ends before it starts or is longer than
// kMaxNameBytes.
bool SearchList::EraseFilesInStretches(const std::vector<size_t>& ascendingNumbers) {
    // Read through const views: a mapped array is read in place, never copied first.
    const SearchList& self = *this;
    const size_t count = FileCount();
    // Numbers past the list name nothing.
    const size_t erased = static_cast<size_t>(
        std::lower_bound(ascendingNumbers.begin(), ascendingNumbers.end(), count) -
        ascendingNumbers.begin());
    const size_t keptCount = count - erased;
    ListArray<uint64_t> blockBase;
    ListArray<uint32_t> nameStart;
    nameStart.reserve(keptCount);
    blockBase.reserve((keptCount >> kBlockShift) + 1);
    // The names first: the only part that can find the list damaged.
    uint64_t keptBytes = 0;
    std::vector<std::pair<size_t, size_t>> stretches;  // [first, last) of kept entries
    size_t first = 0;
    // One round more than there are removed entries, for the stretch after the last of them.
    // Removing 3, 4 and 8 out of 10 gives the stretches [0, 3), [5, 8) and [9, 10).
    for (size_t next = 0; next <= erased; ++next) {
        const size_t last = next < erased ? ascendingNumbers[next] : count;
        if (last > first) {
            const uint64_t begin = FileNameStart(first);
            uint64_t start = begin;
            for (size_t k = first; k < last; ++k) {
                const uint64_t end = FileNameStart(k + 1);
                if (end < start || end - start > kMaxNameBytes) return false;
                // Where the name will lie in the new arena. Blocks are cut anew by the new
                // numbers, so bases and offsets have to be worked out again rather than copied.
                const uint64_t at = keptBytes + (start - begin);
                if ((nameStart.size() & ((size_t{1} << kBlockShift) - 1)) == 0)
                    blockBase.push_back(at);
                nameStart.push_back(static_cast<uint32_t>(at - blockBase.back()));
                start = end;
            }
            keptBytes += start - begin;
            stretches.emplace_back(first, last);
        }
        first = last + 1;
    }
    ListArray<char> arena;
    ListArray<uint32_t> folder, size;
    ListArray<PackedTime> created, written;
    ListArray<uint8_t> attr;
    arena.reserve(keptBytes);
    folder.reserve(keptCount);
    size.reserve(keptCount);
    created.reserve(keptCount);
    written.reserve(keptCount);
    attr.reserve(keptCount);
    for (const auto& [from, to] : stretches) {
        const uint64_t begin = FileNameStart(from);
        // Names of a stretch lie back to back, as the pass above checked, so they are copied as
        // one run of bytes.
        arena.append(self.fileArena_.data() + begin, FileNameStart(to) - begin);
        folder.append(self.fileFolder_.data() + from, to - from);
        size.append(self.fileSize_.data() + from, to - from);
        created.append(self.fileCreated_.data() + from, to - from);
        written.append(self.fileWritten_.data() + from, to - from);
        attr.append(self.fileAttr_.data() + from, to - from);
    }
    // Past the last point that can return false: from here on the list itself changes.
    RenumberKeptApart(ascendingNumbers);
    fileArena_ = std::move(arena);
    fileBlockBase_ = std::move(blockBase);
    fileNameStart_ = std::move(nameStart);
    fileFolder_ = std::move(folder);
    fileCreated_ = std::move(created);
    fileWritten_ = std::move(written);
    fileAttr_ = std::move(attr);
    fileSize_ = std::move(size);
    return true;
}

void SearchList::RenumberKeptApart(const std::vector<size_t>& ascendingNumbers) {
    // The entries kept apart by number move down by the removed entries before them.
    auto renumber = [&](uint32_t k, uint32_t& moved) {
        // The position found is the number of removed entries below k. With 3, 4 and 8 removed,
        // entry 7 becomes 5, entry 9 becomes 6, and entry 8 is dropped along with what was kept
        // for it.
        auto at = std::lower_bound(ascendingNumbers.begin(), ascendingNumbers.end(), size_t{k});
        if (at != ascendingNumbers.end() && *at == k) return false;
        moved = static_cast<uint32_t>(k - static_cast<size_t>(at - ascendingNumbers.begin()));
        return true;
    };
    std::unordered_map<uint32_t, uint64_t> bigSize;
    for (const auto& [k, value] : fileBigSize_)
        if (uint32_t moved; renumber(k, moved)) bigSize[moved] = value;
    std::unordered_map<uint32_t, std::string> rawInfo;
    for (auto& [k, text] : fileRawInfo_)
        if (uint32_t moved; renumber(k, moved)) rawInfo[moved] = std::move(text);
    FilePrefixes prefixes;
    // The prefixes are walked in ascending order and moving down keeps that order, as Append
    // requires. The two maps above have no order to keep.
    for (size_t i = 0; i < fileRawPrefix_.entries.size(); ++i) {
        const uint32_t k = fileRawPrefix_.entries[i];
        if (uint32_t moved; renumber(k, moved))
            prefixes.Append(moved, fileRawPrefix_.Text(i), fileRawPrefix_.HasSeparator(k));
    }
    fileBigSize_ = std::move(bigSize);
    fileRawInfo_ = std::move(rawInfo);
    fileRawPrefix_ = std::move(prefixes);
}

// Closes the gaps inside the arrays that are already there, which needs no second copy of the
// list. It returns false, with nothing changed, when an array is still mapped or a name is
// unsound, and EraseFiles then goes on to the next way.
bool SearchList::EraseFilesInPlace(const std::vector<size_t>& ascendingNumbers) {
    for (const bool mapped : {fileArena_.Mapped(), fileBlockBase_.Mapped(), fileNameStart_.Mapped(),
                              fileFolder_.Mapped(), fileCreated_.Mapped(), fileWritten_.Mapped(),
                              fileAttr_.Mapped(), fileSize_.Mapped()})
        if (mapped) return false;
    const size_t count = FileCount();
    const size_t erased = static_cast<size_t>(
        std::lower_bound(ascendingNumbers.begin(), ascendingNumbers.end(), count) -
        ascendingNumbers.begin());
    // Every number lies past the list's end, so there is nothing to remove and the request counts
    // as done.
    if (erased == 0) return true;
    // Entries before the first removed one keep their number and place and are not touched.
    const size_t firstGone = ascendingNumbers[0];
    // Nothing is moved before every name from the first removed one on is known sound.
    for (size_t k = firstGone; k < count; ++k) {
        const uint64_t start = FileNameStart(k), end = FileNameStart(k + 1);
        if (end < start || end - start > kMaxNameBytes) return false;
    }
    // Entries only move down: each is read before anything is written over it. The block
    // bases are written over while later entries still need the old ones: those are kept.
    const std::vector<uint64_t> oldBase(std::as_const(fileBlockBase_).begin(),
                                        std::as_const(fileBlockBase_).end());
    const uint64_t arenaSize = fileArena_.size();
    auto oldStart = [&](size_t k) -> uint64_t {
        if (k >= count) return arenaSize;
        // fileNameStart_ is also written over, but only at numbers below the one being read,
        // because at least one entry has been removed by then.
        return std::min<uint64_t>(oldBase[k >> kBlockShift] + fileNameStart_[k], arenaSize);
    };
    constexpr size_t kBlockMask = (size_t{1} << kBlockShift) - 1;
    size_t newK = firstGone;
    uint64_t writePos = oldStart(firstGone);
    size_t next = 0;
    for (size_t a = firstGone; a < count;) {
        // Steps over a run of removed entries, however long, so that a lands on the next kept one
        // or on the end.
        while (next < erased && ascendingNumbers[next] == a) {
            ++next;
            ++a;
        }
        if (a >= count) break;
        const size_t b = next < erased ? ascendingNumbers[next] : count;
        // Both ends are read before the loop writes new offsets and before the bytes move.
        const uint64_t begin = oldStart(a), end = oldStart(b);
        const size_t stretchStart = newK;
        for (size_t k = a; k < b; ++k, ++newK) {
            const uint64_t at = writePos + (oldStart(k) - begin);
            // A new block begins where its first name lands. With 3, 4 and 8 removed out of 10,
            // old entries 5 to 7 become 3 to 5 and old entry 9 becomes 6.
            if ((newK & kBlockMask) == 0) fileBlockBase_[newK >> kBlockShift] = at;
            fileNameStart_[newK] = static_cast<uint32_t>(at - fileBlockBase_[newK >> kBlockShift]);
        }
        char* arena = fileArena_.data();
        // Source and target may overlap when the gap is shorter than the stretch, so this has to
        // be memmove and not memcpy.
        std::memmove(arena + writePos, arena + begin, end - begin);
        writePos += end - begin;
        auto move = [&](auto& array) {
            auto* data = array.data();
            std::memmove(data + stretchStart, data + a, (b - a) * sizeof(*data));
        };
        move(fileFolder_);
        move(fileCreated_);
        move(fileWritten_);
        move(fileAttr_);
        move(fileSize_);
        a = b;
    }
    const size_t kept = count - erased;
    fileArena_.resize(writePos);
    // Rounded up, so that a last block that is only partly filled keeps its base.
    fileBlockBase_.resize((kept + kBlockMask) >> kBlockShift);
    fileNameStart_.resize(kept);
    fileFolder_.resize(kept);
    fileCreated_.resize(kept);
    fileWritten_.resize(kept);
    fileAttr_.resize(kept);
    fileSize_.resize(kept);
    RenumberKeptApart(ascendingNumbers);
    return true;
}

// Tries the cheapest way first: moving entries within the arrays, then copying whole stretches,
// then appending the kept entries one by one. The first two refuse without changing anything, so
// the next can start from the same list. The numbers must ascend without repeats, because entries
// are renumbered by counting the removed ones below them.
void SearchList::EraseFiles(const std::vector<size_t>& ascendingNumbers) {
    foldIndex_.reset();
    filePairs_.Reset();
    if (ascendingNumbers.empty()) return;
    if (EraseFilesInPlace(ascendingNumbers) || EraseFilesInStretches(ascendingNumbers)) return;
    // The slow way reads each name through the clamping getter and appends it again, so it also
    // works where the offsets are unsound; the new arrays then hold names in plain order.
    SearchList kept;
    size_t next = 0;
    size_t count = FileCount();
    kept.Reserve(0, count - std::min(count, ascendingNumbers.size()), fileArena_.size());
    for (size_t k = 0; k < count; ++k) {
        if (next < ascendingNumbers.size() && ascendingNumbers[next] == k) {
            ++next;
            continue;
        }
        // Read before the append, so it is the number the kept entry is about to get.
        size_t newNumber = kept.FileCount();
        uint32_t key = static_cast<uint32_t>(k);
        // FileSizeKB gives the full size, so AppendFile files a large one in the map again under
        // its new number.
        EntryInfo info{fileCreated_[k], fileWritten_[k], fileAttr_[k], FileSizeKB(k)};
        kept.AppendFile(fileFolder_[k], FileName(k), info);
        // Usual lines have nothing here. The marked times were copied by AppendFile, but their
        // text is in the map and has to follow by hand.
        if (auto raw = fileRawInfo_.find(key); raw != fileRawInfo_.end())
            kept.fileRawInfo_[static_cast<uint32_t>(newNumber)] = raw->second;
        if (size_t raw = fileRawPrefix_.Find(key); raw < fileRawPrefix_.entries.size())
            kept.fileRawPrefix_.Append(static_cast<uint32_t>(newNumber), fileRawPrefix_.Text(raw),
                                       FileHasSeparator(k));
    }
    // Only the file arrays are taken over; the folders and the drive counts of this list stay as
    // they are.
    fileArena_ = std::move(kept.fileArena_);
    fileBlockBase_ = std::move(kept.fileBlockBase_);
    fileNameStart_ = std::move(kept.fileNameStart_);
    fileFolder_ = std::move(kept.fileFolder_);
    fileCreated_ = std::move(kept.fileCreated_);
    fileWritten_ = std::move(kept.fileWritten_);
    fileAttr_ = std::move(kept.fileAttr_);
    fileSize_ = std::move(kept.fileSize_);
    fileBigSize_ = std::move(kept.fileBigSize_);
    fileRawInfo_ = std::move(kept.fileRawInfo_);
    fileRawPrefix_ = std::move(kept.fileRawPrefix_);
}

// Takes over the other list's folders and files but keeps this list's own drive counts; those of
// the other list are dropped.
void SearchList::ReplaceEntriesBy(SearchList& other) {
    // The tables are set aside first because the assignment below replaces every member.
    std::vector<std::string> folderCounts = std::move(FolderDriveCounts);
    std::vector<std::string> fileCounts = std::move(FileDriveCounts);
    *this = std::move(other);
    FolderDriveCounts = std::move(folderCounts);
    FileDriveCounts = std::move(fileCounts);
    // A moved-from list may be left half filled, so it is given a definite empty state.
    other = SearchList();
}

// Folder paths have no size parameter, so their arena is not reserved here; the loader does that
// itself.
void SearchList::Reserve(size_t folders, size_t files, size_t fileNameBytes) {
    folderSlots_.reserve(folders);
    folderCreated_.reserve(folders);
    folderWritten_.reserve(folders);
    folderAttr_.reserve(folders);
    fileArena_.reserve(fileNameBytes);
    fileBlockBase_.reserve((files >> kBlockShift) + 1);
    fileNameStart_.reserve(files);
    fileFolder_.reserve(files);
    fileCreated_.reserve(files);
    fileWritten_.reserve(files);
    fileAttr_.reserve(files);
    fileSize_.reserve(files);
}

void SearchList::ShrinkToFit() {
    folderArena_.shrink_to_fit();
    folderSlots_.shrink_to_fit();
    folderCreated_.shrink_to_fit();
    folderWritten_.shrink_to_fit();
    folderAttr_.shrink_to_fit();
    fileArena_.shrink_to_fit();
    fileBlockBase_.shrink_to_fit();
    fileNameStart_.shrink_to_fit();
    fileFolder_.shrink_to_fit();
    fileCreated_.shrink_to_fit();
    fileWritten_.shrink_to_fit();
    fileAttr_.shrink_to_fit();
    fileSize_.shrink_to_fit();
    fileRawPrefix_.ShrinkToFit();
}

// An estimate: it counts reserved room instead of used room, adds a flat 64 or 32 bytes for each
// map entry, and leaves out the gram indexes.
size_t SearchList::MemoryBytes() const {
    auto bytes = [](const auto& vector) {
        return vector.capacity() * sizeof(typename std::decay_t<decltype(vector)>::value_type);
    };
    size_t total = folderArena_.capacity() + bytes(folderSlots_) + bytes(folderCreated_) +
                   bytes(folderWritten_) + bytes(folderAttr_) + fileArena_.capacity() +
                   bytes(fileBlockBase_) + bytes(fileNameStart_) + bytes(fileFolder_) +
                   bytes(fileCreated_) + bytes(fileWritten_) + bytes(fileAttr_) + bytes(fileSize_);
    // The exception maps: a node and the text each.
    for (const auto& [key, text] : folderRawInfo_) total += 64 + text.capacity();
    for (const auto& [key, text] : fileRawInfo_) total += 64 + text.capacity();
    total += fileRawPrefix_.MemoryBytes();
    total += fileBigSize_.size() * 32;
    total += filePairs_.MemoryBytes();
    if (foldIndex_)
        total += foldIndex_->entries.capacity() * 4 + foldIndex_->keyStart.capacity() * 8 +
                 foldIndex_->keys.capacity();
    return total;
}

// ---- text of the list files

namespace {
constexpr size_t kEntriesPerPiece = 1 << 17;
}  // namespace

size_t SearchList::TextPieceCount(ListText which) const {
    size_t count = which == ListText::FolderPaths || which == ListText::FolderInfos ? FolderCount()
                                                                                    : FileCount();
    // Rounded up: 131,072 entries make one piece, 131,073 make two, and an empty list makes none.
    return (count + kEntriesPerPiece - 1) / kEntriesPerPiece;
}

// Adds one piece of a list text to the end of text without clearing it. The pieces joined in order
// are the whole file, and since each depends only on its own entries they can be made in any order
// or at the same time. A piece number past the end adds nothing.
void SearchList::MakeTextPiece(ListText which, size_t piece, std::string& text) const {
    const bool folders = which == ListText::FolderPaths || which == ListText::FolderInfos;
    const size_t first = piece * kEntriesPerPiece;
    const size_t last = std::min(folders ? FolderCount() : FileCount(), first + kEntriesPerPiece);
    if (first >= last) return;
    char digits[24];
    switch (which) {
        case ListText::FolderPaths:
            // The sizes reserved here and below are guesses per line; a longer text simply grows.
            text.reserve(text.size() + (last - first) * 64);
            for (size_t i = first; i < last; ++i) {
                text += FolderPath(i);
                text += "\r\n";
            }
            break;
        case ListText::FolderInfos:
            text.reserve(text.size() + (last - first) * (kInfoHead + 2));
            for (size_t i = first; i < last; ++i) {
                // A kept line is written exactly as it was read, so a line the list cannot pack
                // survives being loaded and saved.
                if (folderCreated_[i] == kUnpackableTime) {
                    text += RawLine(folderRawInfo_, i);
                } else {
                    size_t at = text.size();
                    text.resize(at + kInfoHead);
                    FormatInfo(text.data() + at, folderCreated_[i], folderWritten_[i],
                               folderAttr_[i]);
                }
                text += "\r\n";
            }
            break;
        case ListText::FileNames: {
            text.reserve(text.size() + (last - first) * 32);
            const std::vector<uint32_t>& rawEntries = fileRawPrefix_.entries;
            size_t nextRaw = static_cast<size_t>(
                std::lower_bound(rawEntries.begin(), rawEntries.end(), first) - rawEntries.begin());
            for (size_t k = first; k < last; ++k) {
                // The kept prefixes are in entry order: one search for the piece, then a walk.
                while (nextRaw < rawEntries.size() && rawEntries[nextRaw] < k) ++nextRaw;
                if (nextRaw < rawEntries.size() && rawEntries[nextRaw] == k) {
                    text += fileRawPrefix_.Text(nextRaw);
                    // Without a separator the kept text is the entire line.
                    if (FileHasSeparator(k)) {
                        text += '=';
                        text += FileName(k);
                    }
                } else {
                    text.append(digits,
                                std::to_chars(digits, digits + sizeof digits, fileFolder_[k]).ptr);
                    text += '=';
                    text += FileName(k);
                }
                text += "\r\n";
            }
            break;
        }
        case ListText::FileInfos:
            text.reserve(text.size() + (last - first) * (kInfoHead + 8));
            for (size_t k = first; k < last; ++k) {
                if (fileCreated_[k] == kUnpackableTime) {
                    text += RawLine(fileRawInfo_, k);
                } else {
                    size_t at = text.size();
                    // Makes room for the longest 64-bit number, 20 digits, writes straight into
                    // the string and then cuts it back to what was used.
                    text.resize(at + kInfoHead + 20);
                    char* end = FormatInfo(text.data() + at, fileCreated_[k], fileWritten_[k],
                                           fileAttr_[k]);
                    end = std::to_chars(end, end + 20, FileSizeKB(k)).ptr;
                    text.resize(static_cast<size_t>(end - text.data()));
                }
                text += "\r\n";
            }
            break;
    }
}

std::vector<std::string> SearchList::Text(ListText which) const {
    std::vector<std::string> pieces(TextPieceCount(which));
    // Each thread writes only the string of its own piece, so no lock is needed, and the vector
    // keeps the file's order.
    ParallelFor(pieces.size(), [&](size_t p) { MakeTextPiece(which, p, pieces[p]); });
    return pieces;
}

std::vector<std::string> SearchList::FolderPathsText() const {
    return Text(ListText::FolderPaths);
}
std::vector<std::string> SearchList::FolderInfosText() const {
    return Text(ListText::FolderInfos);
}
std::vector<std::string> SearchList::FileNamesText() const {
    return Text(ListText::FileNames);
}
std::vector<std::string> SearchList::FileInfosText() const {
    return Text(ListText::FileInfos);
}

// ---- loading

// Parses the four list files into a SearchList on several threads: each text is cut into
// stretches of whole lines, the lines of every stretch are counted first, so that each stretch
// then knows the entry number of its first line and writes straight into the final arrays.
class SearchListLoader {
  public:
    explicit SearchListLoader(SearchList& list) : list_(list) {}

    void Load(std::string_view folderPaths, std::string_view folderInfos,
              std::string_view fileNames, std::string_view fileInfos) {
        // The arrays are filled by position below, so they must start out empty; the drive counts
        // survive this.
        list_.ClearEntries();
        LoadFolders(CutAtNul(folderPaths), CutAtNul(folderInfos));
        LoadFiles(CutAtNul(fileNames), CutAtNul(fileInfos));
    }

  private:
    void LoadFolders(std::string_view paths, std::string_view infos) {
        // Folders are a few percent of the entries: one thread is quick enough.
        std::vector<std::string_view> pathLines;
        ForEachLine(paths, [&](std::string_view line) { pathLines.push_back(line); });
        std::vector<std::string_view> infoLines;
        infoLines.reserve(pathLines.size());
        ForEachLine(infos, [&](std::string_view line) {
            // Info lines beyond the last path belong to no folder and are not gathered.
            if (infoLines.size() < pathLines.size()) infoLines.push_back(line);
        });
        list_.Reserve(pathLines.size(), 0, 0);
        list_.folderArena_.reserve(paths.size());
        // A path without an info line gets an empty one, which is kept as text because it is not
        // usual.
        for (size_t i = 0; i < pathLines.size(); ++i)
            list_.AppendFolderLines(pathLines[i],
                                    i < infoLines.size() ? infoLines[i] : std::string_view());
    }

    // firstLine is the entry number of the stretch's first line. It is known only after every
    // stretch has been counted, and lets a thread write to its own elements of the shared arrays.
    struct Stretch {
        std::string_view text;
        size_t firstLine = 0;
        size_t lines = 0;
        size_t nameBytes = 0;
    };

    std::vector<Stretch> Count(std::string_view text, bool countNames) {
        std::vector<Stretch> stretches;
        // Four stretches for each worker, so that a slow one does not leave the other threads idle
        // for long.
        for (std::string_view part : SplitAtLines(text, WorkerCount() * 4))
            stretches.push_back(Stretch{part});
        ParallelFor(stretches.size(), [&](size_t s) {
            Stretch& stretch = stretches[s];
            if (!countNames) {
                stretch.lines = CountLines(stretch.text);
                return;
            }
            ForEachLine(stretch.text, [&](std::string_view line) {
                ++stretch.lines;
                // Must measure names exactly as LoadFiles copies them, with the same first "=" and
                // the same length limit, because each stretch's place in the arena is worked out
                // from this sum.
                size_t separator = line.find('=');
                if (separator != std::string_view::npos)
                    stretch.nameBytes +=
                        std::min(line.size() - separator - 1, SearchList::kMaxNameBytes);
            });
        });
        size_t line = 0;
        for (Stretch& stretch : stretches) {
            // A running total: stretches of 10, 7 and 5 lines start at entries 0, 10 and 17.
            stretch.firstLine = line;
            line += stretch.lines;
        }
        return stretches;
    }

    void LoadFiles(std::string_view names, std::string_view infos) {
        std::vector<Stretch> nameStretches = Count(names, /*countNames=*/true);
        std::vector<Stretch> infoStretches = Count(infos, /*countNames=*/false);
        // The name lines alone decide how many entries there are; the info lines are fitted to
        // them.
        size_t count = 0;
        size_t nameBytes = 0;
        for (const Stretch& stretch : nameStretches) {
            count += stretch.lines;
            nameBytes += stretch.nameBytes;
        }
        SearchList& l = list_;
        // All arrays get their final size before the threads start, since growing one while others
        // write to it would move it away under them.
        l.fileArena_.resize(nameBytes);
        l.fileNameStart_.resize(count);
        l.fileFolder_.resize(count);
        l.fileCreated_.resize(count);
        l.fileWritten_.resize(count);
        l.fileAttr_.resize(count);
        l.fileSize_.resize(count);
        // Full 64-bit starts, kept until the block bases are known.
        BulkVector<uint64_t> absoluteStart(count);

        // Exceptions found by each stretch, merged into the maps afterwards.
        struct Found {
            SearchList::FilePrefixes prefixes;
            std::vector<std::pair<uint32_t, std::string>> infos;
            std::vector<std::pair<uint32_t, uint64_t>> bigSizes;
        };
        std::vector<Found> foundByName(nameStretches.size());
        std::vector<Found> foundByInfo(infoStretches.size());

        std::vector<uint64_t> arenaStart(nameStretches.size());
        // Each stretch writes its names from here on, and the next one starts exactly where it
        // ends, so the arena has no gaps.
        for (size_t s = 0, at = 0; s < nameStretches.size(); ++s) {
            arenaStart[s] = at;
            at += nameStretches[s].nameBytes;
        }
        ParallelFor(nameStretches.size(), [&](size_t s) {
            size_t k = nameStretches[s].firstLine;
            uint64_t at = arenaStart[s];
            ForEachLine(nameStretches[s].text, [&](std::string_view line) {
                size_t separator = line.find('=');
                std::string_view numberText = line.substr(0, separator);
                bool canonical = false;
                l.fileFolder_[k] = ReadFolderNumber(numberText, canonical);
                std::string_view name;
                if (separator != std::string_view::npos)
                    name = line.substr(separator + 1, SearchList::kMaxNameBytes);
                if (!canonical || separator == std::string_view::npos)
                    foundByName[s].prefixes.Append(static_cast<uint32_t>(k), numberText,
                                                   separator != std::string_view::npos);
                absoluteStart[k] = at;
                // A line without "=" has no name, and its view no bytes to copy from.
                if (!name.empty()) std::memcpy(l.fileArena_.data() + at, name.data(), name.size());
                at += name.size();
                ++k;
            });
        });
        // Info lines are cut into stretches of their own that do not match those of the names; the
        // line number alone ties both to the same entry.
        ParallelFor(infoStretches.size(), [&](size_t s) {
            size_t k = infoStretches[s].firstLine;
            ForEachLine(infoStretches[s].text, [&](std::string_view line) {
                // Leaves only the function called for this line; the walk over the rest of the
                // stretch goes on, each line returning here.
                if (k >= count) return;  // info lines beyond the names belong to no entry
                ParsedInfo parsed = ParseInfo(line, /*isFile=*/true);
                if (!parsed.usual) {
                    parsed.info.created = parsed.info.written = kUnpackableTime;
                    // The text is copied, as the loaded file's bytes need not outlive the load.
                    foundByInfo[s].infos.push_back({static_cast<uint32_t>(k), std::string(line)});
                }
                l.fileCreated_[k] = parsed.info.created;
                l.fileWritten_[k] = parsed.info.written;
                l.fileAttr_[k] = parsed.info.attr;
                if (parsed.info.sizeKB >= kBigSize) {
                    l.fileSize_[k] = kBigSize;
                    foundByInfo[s].bigSizes.push_back(
                        {static_cast<uint32_t>(k), parsed.info.sizeKB});
                } else {
                    l.fileSize_[k] = static_cast<uint32_t>(parsed.info.sizeKB);
                }
                ++k;
            });
        });
        // Names without an info line get an empty one.
        size_t infoCount = 0;
        for (const Stretch& stretch : infoStretches) infoCount += stretch.lines;
        // With 10 names and 8 info lines, entries 8 and 9 are filled in here. The threads never
        // reached them, so every array needs a value.
        for (size_t k = infoCount; k < count; ++k) {
            l.fileCreated_[k] = l.fileWritten_[k] = kUnpackableTime;
            l.fileAttr_[k] = 0;
            l.fileSize_[k] = 0;
            l.fileRawInfo_[static_cast<uint32_t>(k)] = std::string();
        }
        // Joined in stretch order, which is entry order, so the prefixes stay ascending as Find
        // requires.
        for (Found& found : foundByName) l.fileRawPrefix_.AppendAll(found.prefixes);
        for (Found& found : foundByInfo) {
            for (auto& [k, text] : found.infos) l.fileRawInfo_[k] = std::move(text);
            for (auto& [k, size] : found.bigSizes) l.fileBigSize_[k] = size;
        }

        size_t blocks =
            (count + (size_t{1} << SearchList::kBlockShift) - 1) >> SearchList::kBlockShift;
        l.fileBlockBase_.resize(blocks);
        // Done after all names are placed, because a block may cross from one stretch into the
        // next and its first start may come from another thread.
        ParallelFor(blocks, [&](size_t b) {
            size_t first = b << SearchList::kBlockShift;
            size_t last = std::min(count, first + (size_t{1} << SearchList::kBlockShift));
            uint64_t base = absoluteStart[first];
            l.fileBlockBase_[b] = base;
            for (size_t k = first; k < last; ++k)
                l.fileNameStart_[k] = static_cast<uint32_t>(absoluteStart[k] - base);
        });
    }

    SearchList& list_;
};

namespace {

// The whole pages of [begin, end) of a mapping, given back: the next read maps them again.
void ReleasePages(const void* begin, const void* end) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so a page shared with data outside the range
    // stays. With pages of 4096 bytes, [5000, 13000) gives back only 8192 to 12287.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

template <typename T>
void ReleaseElements(const ListArray<T>& array, size_t first, size_t last) {
    last = std::min(last, array.size());
    // Only mapped arrays may be released: giving back pages of ordinary memory would lose their
    // contents, while mapped ones are read from the file again.
    if (array.Mapped() && first < last) ReleasePages(array.data() + first, array.data() + last);
}

}  // namespace

void SearchList::ReleaseMappedFiles(size_t first, size_t last) const {
    if (!image_ || first >= last || last > FileCount()) return;
    // Both ends are read before the pages that hold the starts are given back; reading them
    // afterwards would bring those pages in again.
    const uint64_t begin = FileNameStart(first);
    const uint64_t end = FileNameStart(last);
    ReleaseElements(fileFolder_, first, last);
    ReleaseElements(fileNameStart_, first, last);
    ReleaseElements(fileCreated_, first, last);
    ReleaseElements(fileWritten_, first, last);
    ReleaseElements(fileAttr_, first, last);
    ReleaseElements(fileSize_, first, last);
    // Offsets out of order, or an end past the arena, leave the name bytes mapped.
    if (begin < end && end <= fileArena_.size()) ReleaseElements(fileArena_, begin, end);
}

void SearchList::LoadEntries(std::string_view folderPaths, std::string_view folderInfos,
                             std::string_view fileNames, std::string_view fileInfos) {
    // The loader writes the file arrays directly and not through AppendFile, which would otherwise
    // drop these indexes.
    foldIndex_.reset();
    filePairs_.Reset();
    SearchListLoader(*this).Load(folderPaths, folderInfos, fileNames, fileInfos);
}

}  // namespace kestrel
