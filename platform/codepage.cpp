// The ANSI code page: lead-byte tables, single-byte casing, conversions, the full-width mapping
// and the folding key.
//
// Choices that the header leaves open:
// - Bytes that form no character of the code page become U+FFFD in ToUtf8 and ToUtf16 (one per
//   broken character: in CP932 a lead byte and the byte after it are one character, whatever
//   that byte is), because Qt needs well-formed text. Conversions into the code page (FromUtf8,
//   FromUtf16) write "?" both for characters the code page lacks and for broken input.
// - FoldKey writes each byte that forms no character as its own code U+DC00 + byte, a surrogate
//   that no well-formed text can contain, so broken names never compare equal to one another or
//   to a real character.
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kestrel {
namespace {

// ---- the active code page

constexpr int kUndecided = -1;
std::atomic<int> gCodePage{kUndecided};

bool IsShiftJisCharset(const char* name) {
    if (!name) return false;
    std::string normalized;
    for (const char* p = name; *p; ++p) {
        if (*p == '-' || *p == '_') continue;
        char c = *p;
        normalized += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return normalized == "SHIFTJIS" || normalized == "SJIS" || normalized == "CP932" ||
           normalized == "WINDOWS31J" || normalized == "MS932";
}

// The locale LC_CTYPE would take from the environment, when it is plainly not Shift-JIS: the C
// locale or one whose name says UTF-8. Loading a locale costs a command-line run about half a
// millisecond, as much as its whole search.
bool PlainlyNotShiftJis() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name && *name) break;
    }
    if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return true;
    const char* codeset = std::strchr(name, '.');
    if (!codeset) return false;
    std::string normalized;
    for (const char* p = codeset + 1; *p && *p != '@'; ++p)
        if (*p != '-')
            normalized += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return normalized == "UTF8";
}

CodePage DetectCodePage() {
    const char* forced = std::getenv("KESTREL_CODEPAGE");
    if (forced && std::strcmp(forced, "932") == 0) return CodePage::Cp932;
    if (PlainlyNotShiftJis()) return CodePage::Utf8;
    // A private locale object reads the environment as setlocale(LC_CTYPE, "") would, without
    // switching the whole process away from the C locale that the rest of the program assumes.
    locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!userLocale) return CodePage::Utf8;
    bool shiftJis = IsShiftJisCharset(nl_langinfo_l(CODESET, userLocale));
    freelocale(userLocale);
    return shiftJis ? CodePage::Cp932 : CodePage::Utf8;
}

CodePage DetectedCodePage() {
    static const CodePage detected = DetectCodePage();
    return detected;
}

// ---- lead-byte tables

using ByteTable = std::array<bool, 256>;

constexpr ByteTable MakeLeadTable(CodePage codePage) {
    ByteTable table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = codePage == CodePage::Cp932
                       ? (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)
                       : (b >= 0xC2 && b <= 0xF4);
    }
    return table;
}

constexpr ByteTable kCp932Lead = MakeLeadTable(CodePage::Cp932);
constexpr ByteTable kUtf8Lead = MakeLeadTable(CodePage::Utf8);

inline uint8_t ByteAt(std::string_view text, size_t pos) {
    return static_cast<uint8_t>(text[pos]);
}

// ---- UTF-8 sequences

// Length of the well-formed UTF-8 character at p (1 for ASCII), 0 when the bytes there start
// none: a stray continuation byte, an overlong or surrogate form, or a truncated sequence.
inline size_t Utf8CharLength(const uint8_t* p, size_t remaining) {
    uint8_t b = p[0];
    if (b < 0x80) return 1;
    size_t length;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // overlong below U+0800
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;   // overlong below U+10000
        if (b == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (remaining < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

inline char32_t DecodeUtf8(const uint8_t* p, size_t length) {
    switch (length) {
        case 1:
            return p[0];
        case 2:
            return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3:
            return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                   (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
}

// Encodes any code point below U+110000, surrogates included (the folding key's private codes).
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

bool IsAscii(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < n; ++i) {
        if (static_cast<uint8_t>(p[i]) >= 0x80) return false;
    }
    return true;
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t length = Utf8CharLength(p + i, n - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// ---- decoding characters of either code page

// The character at a position: its code point and its byte length. Bytes that form no character
// give kNoChar with the length the broken character occupies.
struct CharAt {
    char32_t code;
    size_t length;
};
constexpr char32_t kNoChar = 0xFFFFFFFF;

constexpr int kCp932LeadCount = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);

constexpr int Cp932LeadIndex(uint8_t lead) {
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

constexpr const char* kUtf16Native =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

iconv_t OpenIconv(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // glibc knows the code page under both names; other libraries may know only one.
    if (cd == reinterpret_cast<iconv_t>(-1) && std::strcmp(from, "CP932") == 0) {
        cd = iconv_open(to, "WINDOWS-31J");
    }
    if (cd == reinterpret_cast<iconv_t>(-1) && std::strcmp(to, "CP932") == 0) {
        cd = iconv_open("WINDOWS-31J", from);
    }
    return cd;
}

// The double-byte characters of CP932 as UTF-16, read once from iconv, so that decoding (the
// folding key runs on every name of a folded search) costs a table look-up per character.
class Cp932Decoder {
  public:
    Cp932Decoder() {
        for (auto& row : table_) row.fill(0);
        iconv_t cd = OpenIconv(kUtf16Native, "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;  // every double byte stays broken
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!kCp932Lead[lead]) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char16_t unit[2] = {0, 0};
                char* inPtr = in;
                size_t inLeft = 2;
                char* outPtr = reinterpret_cast<char*>(unit);
                size_t outLeft = sizeof(unit);
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
                if (rc != static_cast<size_t>(-1) && inLeft == 0 &&
                    outLeft == sizeof(unit) - sizeof(char16_t)) {
                    table_[Cp932LeadIndex(lead)][trail] = unit[0];
                }
            }
        }
        iconv_close(cd);
    }

    // 0 when the pair is no character of the code page.
    char16_t Double(uint8_t lead, uint8_t trail) const {
        return table_[Cp932LeadIndex(lead)][trail];
    }

  private:
    std::array<std::array<char16_t, 256>, kCp932LeadCount> table_;
};

const Cp932Decoder& Cp932Table() {
    static const Cp932Decoder decoder;
    return decoder;
}

inline CharAt DecodeCp932At(const Cp932Decoder& decoder, const uint8_t* p, size_t remaining) {
    uint8_t b = p[0];
    if (b < 0x80) return {b, 1};
    if (b >= 0xA1 && b <= 0xDF) return {char32_t(0xFF61 + (b - 0xA1)), 1};
    if (!kCp932Lead[b]) return {kNoChar, 1};
    if (remaining < 2) return {kNoChar, 1};
    char16_t c = decoder.Double(b, p[1]);
    return {c ? char32_t(c) : kNoChar, 2};
}

inline CharAt DecodeUtf8At(const uint8_t* p, size_t remaining) {
    size_t length = Utf8CharLength(p, remaining);
    if (length == 0) return {kNoChar, 1};
    return {DecodeUtf8(p, length), length};
}

// ---- conversions into the code page through iconv

// One set of descriptors per thread: an iconv descriptor carries state and is not to be shared.
class ThreadConverters {
  public:
    ThreadConverters() = default;
    ~ThreadConverters() {
        if (fromUtf8_ != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf8_);
        if (fromUtf16_ != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf16_);
    }
    ThreadConverters(const ThreadConverters&) = delete;  // owns the descriptors
    ThreadConverters& operator=(const ThreadConverters&) = delete;

    iconv_t FromUtf8() {
        if (!fromUtf8Opened_) {
            fromUtf8_ = OpenIconv("CP932", "UTF-8");
            fromUtf8Opened_ = true;
        }
        return fromUtf8_;
    }
    iconv_t FromUtf16() {
        if (!fromUtf16Opened_) {
            fromUtf16_ = OpenIconv("CP932", kUtf16Native);
            fromUtf16Opened_ = true;
        }
        return fromUtf16_;
    }

  private:
    iconv_t fromUtf8_ = reinterpret_cast<iconv_t>(-1);
    iconv_t fromUtf16_ = reinterpret_cast<iconv_t>(-1);
    bool fromUtf8Opened_ = false;
    bool fromUtf16Opened_ = false;
};

ThreadConverters& Converters() {
    thread_local ThreadConverters converters;
    return converters;
}

// Converts `size` bytes at `in` into CP932, writing "?" for each character the code page lacks
// or the input does not form; `charLength(offset)` is the byte length of the input character at
// an offset (at least 1).
template <typename CharLength>
std::string ConvertToCp932(iconv_t cd, const char* in, size_t size, CharLength charLength) {
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: nothing can be written but the replacement.
        for (size_t offset = 0; offset < size; offset += charLength(offset)) out += '?';
        return out;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(size + 16);
    size_t written = 0;
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = size;
    while (inLeft > 0) {
        char* outPtr = out.data() + written;
        size_t outLeft = out.size() - written;
        size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        written = static_cast<size_t>(outPtr - out.data());
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ: a character the code page lacks or a broken one; EINVAL: a truncated one at
        // the end. Either way one character becomes "?" and the conversion goes on after it.
        size_t skip = std::min(std::max<size_t>(charLength(size - inLeft), 1), inLeft);
        if (written == out.size()) out.resize(out.size() * 2);
        out[written++] = '?';
        inPtr += skip;
        inLeft -= skip;
    }
    out.resize(written);
    return out;
}

// ---- the full-width mapping

// Full-width counterparts of the half-width katakana and punctuation U+FF61..U+FF9F, in order.
constexpr char16_t kHalfWidthKana[] =
    u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
    u"ハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
static_assert(std::size(kHalfWidthKana) == 0xFF9F - 0xFF61 + 2);

constexpr char32_t kVoicedMark = 0xFF9E;
constexpr char32_t kSemiVoicedMark = 0xFF9F;

inline bool IsHalfWidthKana(char32_t c) {
    return c >= 0xFF61 && c <= 0xFF9F;
}

// The full-width character for the half-width kana `half` followed by `next`; `combined` tells
// whether `next` (a voiced or semi-voiced mark) went into it.
inline char16_t CombineHalfWidthKana(char32_t half, char32_t next, bool& combined) {
    char16_t full = kHalfWidthKana[half - 0xFF61];
    combined = true;
    if (next == kVoicedMark) {
        // ｶ..ﾄ and ﾊ..ﾎ: the voiced form follows the plain one in the katakana block.
        if ((half >= 0xFF76 && half <= 0xFF84) || (half >= 0xFF8A && half <= 0xFF8E)) {
            return static_cast<char16_t>(full + 1);
        }
        if (half == 0xFF73) return u'ヴ';
    } else if (next == kSemiVoicedMark && half >= 0xFF8A && half <= 0xFF8E) {
        return static_cast<char16_t>(full + 2);
    }
    combined = false;
    return full;
}

// CP932 codes of U+FF01..U+FF5E.
constexpr uint16_t kCp932FullWidthAscii[94] = {
    0x8149, 0xFA57, 0x8194, 0x8190, 0x8193, 0x8195, 0xFA56, 0x8169, 0x816A, 0x8196, 0x817B, 0x8143,
    0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256, 0x8257,
    0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262, 0x8263,
    0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E, 0x826F,
    0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D, 0x815F,
    0x816E, 0x814F, 0x8151, 0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287, 0x8288,
    0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293, 0x8294,
    0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160,
};

// CP932 code of a full-width kana or punctuation that the half-width block maps to.
inline uint16_t Cp932KanaCode(char16_t c) {
    if (c >= 0x30A1 && c <= 0x30F6) {
        // Katakana are JIS row 5 in code order; the trail byte skips 0x7F.
        unsigned cell = c - 0x30A0;
        return static_cast<uint16_t>(0x8300 | (cell + 0x3F + (cell >= 0x40 ? 1 : 0)));
    }
    switch (c) {
        case u'、':
            return 0x8141;
        case u'。':
            return 0x8142;
        case u'・':
            return 0x8145;
        case u'゛':
            return 0x814A;
        case u'゜':
            return 0x814B;
        case u'ー':
            return 0x815B;
        case u'「':
            return 0x8175;
        case u'」':
            return 0x8176;
        default:
            return 0;  // not reached: every target of the half-width block is listed
    }
}

inline void AppendCp932(std::string& out, uint16_t code) {
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

std::string ToFullWidthCp932(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n;) {
        uint8_t b = p[i];
        if (kCp932Lead[b]) {
            size_t length = std::min<size_t>(2, n - i);
            out.append(text.data() + i, length);
            i += length;
        } else if (b == 0x20) {
            AppendCp932(out, 0x8140);
            ++i;
        } else if (b >= 0x21 && b <= 0x7E) {
            AppendCp932(out, kCp932FullWidthAscii[b - 0x21]);
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            // The byte after a single byte is never a trail byte, so a mark there is a character.
            char32_t next = 0;
            if (i + 1 < n && (p[i + 1] == 0xDE || p[i + 1] == 0xDF)) {
                next = 0xFF61 + (p[i + 1] - 0xA1);
            }
            bool combined;
            char16_t full = CombineHalfWidthKana(0xFF61 + (b - 0xA1), next, combined);
            AppendCp932(out, Cp932KanaCode(full));
            i += combined ? 2 : 1;
        } else {
            out += static_cast<char>(b);
            ++i;
        }
    }
    return out;
}

std::string ToFullWidthUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    std::string out;
    out.reserve(n * 3);
    for (size_t i = 0; i < n;) {
        uint8_t b = p[i];
        if (b < 0x80) {
            if (b == 0x20) {
                AppendUtf8(out, 0x3000);
            } else if (b >= 0x21 && b <= 0x7E) {
                AppendUtf8(out, 0xFF01 + (b - 0x21));
            } else {
                out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        CharAt at = DecodeUtf8At(p + i, n - i);
        if (IsHalfWidthKana(at.code)) {
            CharAt next = i + at.length < n ? DecodeUtf8At(p + i + at.length, n - i - at.length)
                                            : CharAt{kNoChar, 0};
            bool combined;
            AppendUtf8(out, CombineHalfWidthKana(at.code, next.code, combined));
            i += at.length + (combined ? next.length : 0);
        } else {
            out.append(text.data() + i, at.length);  // broken bytes are kept as they are
            i += at.length;
        }
    }
    return out;
}

// ---- the folding key

// Narrow forms of U+FFE0..U+FFE6 and U+FFE8..U+FFEE (U+FFE7 is unassigned).
constexpr char32_t kNarrowSigns[7] = {0x00A2, 0x00A3, 0x00AC, 0x00AF, 0x00A6, 0x00A5, 0x20A9};
constexpr char32_t kNarrowForms[7] = {0x2502, 0x2190, 0x2191, 0x2192, 0x2193, 0x25A0, 0x25CB};

inline char32_t LowerLatin(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// One character of the key: full-width ASCII and the ideographic space become ASCII, katakana
// become hiragana. Half-width kana have been widened before. Latin capitals of either width
// become small letters: queries ignore case, and lower-casing the bytes of a text reaches only
// its single-byte letters.
inline char32_t FoldChar(char32_t c) {
    if (c < 0x3000) return LowerLatin(c);
    if (c == 0x3000) return ' ';
    if ((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE) return c - 0x60;
    if (c >= 0xFF01 && c <= 0xFF5E) return LowerLatin(c - 0xFEE0);
    if (c == 0xFF5F) return 0x2985;
    if (c == 0xFF60) return 0x2986;
    if (c >= 0xFFE0 && c <= 0xFFE6) return kNarrowSigns[c - 0xFFE0];
    if (c >= 0xFFE8 && c <= 0xFFEE) return kNarrowForms[c - 0xFFE8];
    return c;
}

constexpr char32_t kPrivateBase = 0xDC00;

template <typename Decode>
std::string FoldKeyWith(std::string_view text, Decode decode) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    std::string key;
    key.reserve(n + n / 2);
    size_t i = 0;
    while (i < n) {
        // ASCII is its own key but for case, and in either code page a byte below 0x80 reached
        // here starts a character.
        for (; i < n && p[i] < 0x80; ++i) key += static_cast<char>(LowerLatin(p[i]));
        if (i == n) break;

        CharAt at = decode(p + i, n - i);
        if (at.code == kNoChar) {
            for (size_t k = 0; k < at.length; ++k) AppendUtf8(key, kPrivateBase + p[i + k]);
            i += at.length;
            continue;
        }
        i += at.length;
        char32_t c = at.code;
        if (IsHalfWidthKana(c)) {
            CharAt next = i < n ? decode(p + i, n - i) : CharAt{kNoChar, 0};
            bool combined;
            c = CombineHalfWidthKana(c, next.code, combined);
            if (combined) i += next.length;
        }
        AppendUtf8(key, FoldChar(c));
    }
    return key;
}

}  // namespace

CodePage ActiveCodePage() {
    int value = gCodePage.load(std::memory_order_relaxed);
    if (value == kUndecided) {
        int detected = static_cast<int>(DetectedCodePage());
        // A test may have chosen first; its choice stands.
        if (gCodePage.compare_exchange_strong(value, detected, std::memory_order_relaxed)) {
            value = detected;
        }
    }
    return static_cast<CodePage>(value);
}

void SetActiveCodePageForTesting(CodePage codePage) {
    gCodePage.store(static_cast<int>(codePage), std::memory_order_relaxed);
}

bool IsLeadByte(uint8_t byte) {
    return ActiveCodePage() == CodePage::Cp932 ? kCp932Lead[byte] : kUtf8Lead[byte];
}

ByteKind ByteKindAt(std::string_view text, size_t pos) {
    if (pos >= text.size()) return ByteKind::Single;
    uint8_t b = ByteAt(text, pos);
    if (ActiveCodePage() == CodePage::Cp932) {
        // A byte outside the lead range always ends a character, so only the run of lead-range
        // bytes just before pos matters: they pair up from its start, and an odd run leaves the
        // last one waiting for the byte at pos.
        size_t run = 0;
        while (run < pos && kCp932Lead[ByteAt(text, pos - 1 - run)]) ++run;
        if (run % 2 == 1) return ByteKind::Trail;
        return kCp932Lead[b] ? ByteKind::Lead : ByteKind::Single;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (b < 0x80) return ByteKind::Single;
    if (b >= 0xC0)
        return Utf8CharLength(p + pos, text.size() - pos) > 1 ? ByteKind::Lead : ByteKind::Single;
    // A continuation byte: a lead byte is never part of another character, so the nearest one
    // before pos starts a character when reading from the text's start.
    for (size_t back = 1; back <= 3 && back <= pos; ++back) {
        uint8_t before = p[pos - back];
        if ((before & 0xC0) == 0x80) continue;
        return Utf8CharLength(p + pos - back, text.size() - pos + back) > back ? ByteKind::Trail
                                                                               : ByteKind::Single;
    }
    return ByteKind::Single;
}

size_t CharLengthAt(std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (ActiveCodePage() == CodePage::Cp932) {
        return kCp932Lead[p[pos]] && pos + 1 < text.size() ? 2 : 1;
    }
    size_t length = Utf8CharLength(p + pos, text.size() - pos);
    return length ? length : 1;
}

namespace {

// Shifts ASCII letters in [first, first + 26) by `shift`, leaving the bytes of multi-byte
// characters alone.
std::string MapSingleByteLetters(std::string_view text, uint8_t first, int shift) {
    std::string result(text);
    char* p = result.data();
    size_t n = result.size();
    if (ActiveCodePage() == CodePage::Cp932) {
        for (size_t i = 0; i < n; ++i) {
            auto b = static_cast<uint8_t>(p[i]);
            if (kCp932Lead[b]) {
                ++i;  // the trail byte, whatever its value, belongs to this character
                continue;
            }
            if (static_cast<uint8_t>(b - first) < 26) p[i] = static_cast<char>(b + shift);
        }
    } else {
        // Every byte of a UTF-8 multi-byte character is 0x80 or above.
        for (size_t i = 0; i < n; ++i) {
            auto b = static_cast<uint8_t>(p[i]);
            if (static_cast<uint8_t>(b - first) < 26) p[i] = static_cast<char>(b + shift);
        }
    }
    return result;
}

}  // namespace

std::string LowerText(std::string_view text) {
    return MapSingleByteLetters(text, 'A', 'a' - 'A');
}

std::string UpperText(std::string_view text) {
    return MapSingleByteLetters(text, 'a', 'A' - 'a');
}

std::string ToUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    if (ActiveCodePage() == CodePage::Utf8) {
        if (IsValidUtf8(text)) return std::string(text);
        std::string out;
        out.reserve(n + 8);
        for (size_t i = 0; i < n;) {
            size_t length = Utf8CharLength(p + i, n - i);
            if (length == 0) {
                AppendUtf8(out, 0xFFFD);
                ++i;
            } else {
                out.append(text.data() + i, length);
                i += length;
            }
        }
        return out;
    }
    if (IsAscii(text)) return std::string(text);
    const Cp932Decoder& decoder = Cp932Table();
    std::string out;
    out.reserve(n * 3 / 2 + 8);
    for (size_t i = 0; i < n;) {
        CharAt at = DecodeCp932At(decoder, p + i, n - i);
        AppendUtf8(out, at.code == kNoChar ? 0xFFFD : at.code);
        i += at.length;
    }
    return out;
}

std::string FromUtf8(std::string_view utf8) {
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t n = utf8.size();
    auto charLength = [p, n](size_t offset) {
        size_t length = Utf8CharLength(p + offset, n - offset);
        return length ? length : size_t{1};
    };
    if (ActiveCodePage() == CodePage::Cp932) {
        if (IsAscii(utf8)) return std::string(utf8);
        return ConvertToCp932(Converters().FromUtf8(), utf8.data(), n, charLength);
    }
    if (IsValidUtf8(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        size_t length = Utf8CharLength(p + i, n - i);
        if (length == 0) {
            out += '?';
            ++i;
        } else {
            out.append(utf8.data() + i, length);
            i += length;
        }
    }
    return out;
}

std::u16string ToUtf16(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    std::u16string out;
    out.reserve(n);
    if (ActiveCodePage() == CodePage::Cp932) {
        const Cp932Decoder& decoder = Cp932Table();
        for (size_t i = 0; i < n;) {
            CharAt at = DecodeCp932At(decoder, p + i, n - i);
            AppendUtf16(out, at.code == kNoChar ? 0xFFFD : at.code);
            i += at.length;
        }
    } else {
        for (size_t i = 0; i < n;) {
            CharAt at = DecodeUtf8At(p + i, n - i);
            AppendUtf16(out, at.code == kNoChar ? 0xFFFD : at.code);
            i += at.length;
        }
    }
    return out;
}

std::string FromUtf16(std::u16string_view utf16) {
    const char16_t* units = utf16.data();
    size_t count = utf16.size();
    auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    if (ActiveCodePage() == CodePage::Cp932) {
        // iconv counts bytes: a surrogate pair is one character of four bytes.
        auto charLength = [&](size_t byteOffset) {
            size_t k = byteOffset / sizeof(char16_t);
            bool pair = k + 1 < count && isHigh(units[k]) && isLow(units[k + 1]);
            return (pair ? 2 : 1) * sizeof(char16_t);
        };
        return ConvertToCp932(Converters().FromUtf16(), reinterpret_cast<const char*>(units),
                              count * sizeof(char16_t), charLength);
    }
    std::string out;
    out.reserve(count * 3);
    for (size_t k = 0; k < count; ++k) {
        char16_t u = units[k];
        if (isHigh(u) && k + 1 < count && isLow(units[k + 1])) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[k + 1] - 0xDC00));
            ++k;
        } else if (isHigh(u) || isLow(u)) {
            out += '?';  // a lone surrogate is no character
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string ToFullWidth(std::string_view text) {
    return ActiveCodePage() == CodePage::Cp932 ? ToFullWidthCp932(text) : ToFullWidthUtf8(text);
}

std::string FoldKey(std::string_view text) {
    if (IsAscii(text)) return LowerText(text);
    if (ActiveCodePage() == CodePage::Cp932) {
        const Cp932Decoder& decoder = Cp932Table();
        return FoldKeyWith(text, [&decoder](const uint8_t* p, size_t remaining) {
            return DecodeCp932At(decoder, p, remaining);
        });
    }
    return FoldKeyWith(
        text, [](const uint8_t* p, size_t remaining) { return DecodeUtf8At(p, remaining); });
}

// ---- list names
//
// A native name may hold any byte but "/" and NUL, while a list path separates its names with
// "\" and a drive with ":", and a list file its entries with line breaks. Each native byte that
// would break that form is stored as an escape of its own, one per byte:
// - UTF-8: byte b becomes U+F000 + b (EF, 80 + b / 64, 80 + b % 64), the convention of POSIX
//   layers over Windows paths. Escaped: "\", ":", CR and LF; and, so that every escape in a list is
//   one, the three bytes of a native character U+F000..U+F0FF. Broken sequences stay as they
//   are: no continuation byte is "\" or ":", so they cannot join a separator.
// - CP932 cannot encode U+F05C. Byte b becomes the user-defined double-byte character
//   F0 + b / 64, 80 + b % 64: its trail byte lies in 80..BF, so an escape never holds 0x5C or 0x3A
//   and never ends with a lead byte. Escaped: a "\", ":", CR or LF that is a character of its own;
//   a lead byte that has no trail byte after it (at the end of the name or before a byte outside
//   40..7E, 80..FC), which would otherwise take the separator after it as its trail byte; and
//   both bytes of a native pair F0..F3 / 80..BF, so that every such pair in a list is an escape.
// Every other byte is kept. Reading the list text character by character therefore meets
// escapes exactly where the native name had escaped bytes, and ToNativeName restores it.

namespace {

constexpr uint8_t kEscapeUtf8Lead = 0xEF;
constexpr uint8_t kEscapeCp932FirstLead = 0xF0;

bool IsReservedByte(uint8_t b) {
    return b == '\\' || b == ':' || b == '\r' || b == '\n';
}

bool IsCp932Trail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The escape code point of a UTF-8 character: U+F000..U+F0FF.
bool IsUtf8Escape(const uint8_t* p, size_t length) {
    return length == 3 && p[0] == kEscapeUtf8Lead && p[1] >= 0x80 && p[1] <= 0x83;
}

bool IsCp932Escape(uint8_t lead, uint8_t trail) {
    return lead >= kEscapeCp932FirstLead && lead <= kEscapeCp932FirstLead + 3 && trail >= 0x80 &&
           trail <= 0xBF;
}

void AppendEscape(std::string& out, uint8_t b, bool cp932) {
    if (cp932) {
        out += static_cast<char>(kEscapeCp932FirstLead + (b >> 6));
    } else {
        out += static_cast<char>(kEscapeUtf8Lead);
        out += static_cast<char>(0x80 + (b >> 6));
    }
    out += static_cast<char>(0x80 + (b & 0x3F));
}

// Calls onChar(position, length, escapedByte) for each character of list text, escapedByte
// being -1 for a character that is no escape.
template <typename OnChar>
void ForEachListChar(std::string_view text, OnChar onChar) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    const bool cp932 = ActiveCodePage() == CodePage::Cp932;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            onChar(i, size_t{1}, -1);
            ++i;
        } else if (cp932) {
            if (kCp932Lead[p[i]] && i + 1 < n) {
                onChar(i, size_t{2},
                       IsCp932Escape(p[i], p[i + 1])
                           ? ((p[i] - kEscapeCp932FirstLead) << 6) | (p[i + 1] - 0x80)
                           : -1);
                i += 2;
            } else {
                onChar(i, size_t{1}, -1);
                ++i;
            }
        } else {
            size_t length = std::max<size_t>(Utf8CharLength(p + i, n - i), 1);
            onChar(i, length,
                   IsUtf8Escape(p + i, length) ? ((p[i + 1] - 0x80) << 6) | (p[i + 2] - 0x80) : -1);
            i += length;
        }
    }
}

bool MayHoldEscape(std::string_view text) {
    const uint8_t first =
        ActiveCodePage() == CodePage::Cp932 ? kEscapeCp932FirstLead : kEscapeUtf8Lead;
    const uint8_t last = first + (ActiveCodePage() == CodePage::Cp932 ? 3 : 0);
    for (char c : text) {
        auto b = static_cast<uint8_t>(c);
        if (b >= first && b <= last) return true;
    }
    return false;
}

}  // namespace

std::string ToListName(std::string_view nativeName) {
    std::string out;
    AppendListName(out, nativeName);
    return out;
}

void AppendListName(std::string& out, std::string_view nativeName) {
    const auto* p = reinterpret_cast<const uint8_t*>(nativeName.data());
    const size_t n = nativeName.size();
    const bool cp932 = ActiveCodePage() == CodePage::Cp932;
    out.reserve(out.size() + n + 8);
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            if (IsReservedByte(b))
                AppendEscape(out, b, cp932);
            else
                out += static_cast<char>(b);
            ++i;
        } else if (cp932) {
            if (!kCp932Lead[b]) {
                out += static_cast<char>(b);
                ++i;
            } else if (i + 1 == n || !IsCp932Trail(p[i + 1])) {
                AppendEscape(out, b, cp932);
                ++i;
            } else if (IsCp932Escape(b, p[i + 1])) {
                AppendEscape(out, b, cp932);
                AppendEscape(out, p[i + 1], cp932);
                i += 2;
            } else {
                out.append(nativeName.data() + i, 2);
                i += 2;
            }
        } else {
            size_t length = std::max<size_t>(Utf8CharLength(p + i, n - i), 1);
            if (IsUtf8Escape(p + i, length)) {
                for (size_t k = 0; k < length; ++k) AppendEscape(out, p[i + k], cp932);
            } else {
                out.append(nativeName.data() + i, length);
            }
            i += length;
        }
    }
}

std::string ToNativeName(std::string_view listName) {
    if (!MayHoldEscape(listName)) return std::string(listName);
    std::string out;
    out.reserve(listName.size());
    ForEachListChar(listName, [&](size_t at, size_t length, int escaped) {
        if (escaped >= 0)
            out += static_cast<char>(escaped);
        else
            out.append(listName.data() + at, length);
    });
    return out;
}

std::string ToDisplayUtf8(std::string_view listText) {
    if (!MayHoldEscape(listText)) return ToUtf8(listText);
    // Runs of escapes are decoded as the native bytes they stand for, each run on its own: a
    // lone lead byte shows as a broken character and takes nothing from the text after it.
    std::string out, plain, native;
    auto flush = [&] {
        if (!plain.empty()) out += ToUtf8(plain);
        if (!native.empty()) out += ToUtf8(native);
        plain.clear();
        native.clear();
    };
    ForEachListChar(listText, [&](size_t at, size_t length, int escaped) {
        if (escaped >= 0) {
            if (!plain.empty()) flush();
            native += static_cast<char>(escaped);
        } else {
            if (!native.empty()) flush();
            plain.append(listText.data() + at, length);
        }
    });
    flush();
    return out;
}

size_t LastComponentStart(std::string_view path) {
    // UTF-8 never uses bytes below 0x80 inside a multi-byte character.
    if (ActiveCodePage() == CodePage::Utf8) {
        const size_t pos = path.find_last_of("\\:");
        return pos == std::string_view::npos ? 0 : pos + 1;
    }
    size_t start = 0;
    for (size_t pos = 0; pos < path.size();) {
        const size_t length = CharLengthAt(path, pos);
        if (length == 0) break;
        if (length == 1 && (path[pos] == '\\' || path[pos] == ':')) start = pos + 1;
        pos += length;
    }
    return start;
}

}  // namespace kestrel
