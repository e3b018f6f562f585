// The program's ANSI code page: every byte string of the engine (names, paths, list lines) is in
// it. CP932 when the locale's character set is Shift-JIS or KESTREL_CODEPAGE=932, else UTF-8.
// The choice is made once, on first use; every function here is thread-safe after that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

enum class CodePage { Utf8, Cp932 };

CodePage ActiveCodePage();
// Tests switch the code page between cases; never called while another thread works.
void SetActiveCodePageForTesting(CodePage codePage);

// Lead byte of a multi-byte character by the code page's table (CP932: 0x81-0x9F, 0xE0-0xFC;
// UTF-8: 0xC2-0xF4).
bool IsLeadByte(uint8_t byte);

enum class ByteKind { Single, Lead, Trail };
// Kind of the byte at `pos`, found by reading the text from its start as characters.
ByteKind ByteKindAt(std::string_view text, size_t pos);

// Byte length of the character that starts at `pos` (1 for a single byte or a broken sequence).
size_t CharLengthAt(std::string_view text, size_t pos);
// Where the last component of a program path starts: after its last "\" or ":" that is a
// character of its own (in CP932 0x5C is also a trail byte); 0 when there is none.
size_t LastComponentStart(std::string_view path);

// ASCII letters of single-byte characters only; multi-byte characters keep their bytes.
std::string LowerText(std::string_view text);
std::string UpperText(std::string_view text);

// Conversions with UTF-8 and UTF-16; characters the target lacks become "?".
std::string ToUtf8(std::string_view text);
std::string FromUtf8(std::string_view utf8);
std::u16string ToUtf16(std::string_view text);
std::string FromUtf16(std::u16string_view utf16);

// Every character that has a full-width form replaced by it: ASCII 0x21-0x7E, the blank, the
// half-width katakana and punctuation (a following voiced or semi-voiced mark combined where a
// combined character exists).
std::string ToFullWidth(std::string_view text);

// Canonical form for the folded comparison: two texts compare equal ignoring width, kana type
// and the case of Latin letters (of either width) exactly when their keys are equal. Character
// boundaries map to character boundaries, so a key match at the start of a key is a match at the
// start of the text.
std::string FoldKey(std::string_view text);

// Names in the lists never hold a byte that the program's path form reserves: a "\" or ":" of a
// native name, and in CP932 a lead byte that would join the separator after it, are stored as
// escapes (codepage.cpp says which) and turned back at every native boundary and on screen. Any
// native name comes back unchanged from its list name.
std::string ToListName(std::string_view nativeName);
// The same appended to `out`, for callers that keep many names in one string.
void AppendListName(std::string& out, std::string_view nativeName);
// The reverse; the separators of a program path pass through, so it also converts whole paths.
std::string ToNativeName(std::string_view listName);
// Text of the lists as UTF-8 for the screen: an escape shows the native character it stands for.
std::string ToDisplayUtf8(std::string_view listText);

}  // namespace kestrel
