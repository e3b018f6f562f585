// Patterns as a user may type them, with names to test them on: the parser never fails but with
// a message, and the literals the index narrows a pattern's entries with are held by every name
// the pattern matches (else an indexed search would lose hits).
// Input: a byte of choices (wildcard or expression, folding, code page), the pattern, then names,
// the parts split by kPartSeparator.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "search/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel;
    if (size == 0) return 0;
    const uint8_t choices = data[0];
    SetActiveCodePageForTesting(choices & 4 ? CodePage::Cp932 : CodePage::Utf8);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<std::string_view> parts = fuzz::SplitParts(input, 5);
    const bool wildcard = choices & 1;
    const bool fold = choices & 2;
    std::string error;
    const auto pattern = NamePattern::Make(parts[0], wildcard, fold, error);
    if (!pattern) {
        if (error.empty()) fuzz::Fail("an invalid pattern without a message");
        return 0;
    }
    if (!error.empty()) fuzz::Fail("a valid pattern with a message");
    for (size_t p = 1; p < parts.size(); ++p) {
        const std::string name = ToListName(parts[p]);
        if (!pattern->MatchListText(name)) continue;
        // The index keys names with their ASCII letters lower-cased.
        std::string keyed = name;
        for (char& c : keyed)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        std::vector<uint32_t> entries;
        const bool narrowed = EvaluateLiteralQuery(
            pattern->Required(),
            [&](const std::string& literal, std::vector<uint32_t>& out) {
                if (literal.size() < 3) fuzz::Fail("a literal shorter than a trigram");
                out.clear();
                if (keyed.find(literal) != std::string::npos) out.push_back(0);
                return true;
            },
            entries);
        if (narrowed && entries.empty())
            fuzz::Fail("a matching name lacks the literals of \"" + pattern->Expression() + "\"");
    }
    return 0;
}
