/*
 * Turns raw search inputs into a prepared query and tests single entries against it. PrepareQuery
 * has to run first: it lower-cases, cuts, escapes and width-maps the query text once, and the
 * match functions only read the result. The terms, patterns, pathTerms and foldedTerms vectors
 * share one index per term wherever they are filled, so a change to one must keep the others in
 * step. MatchEntry tests the name and then hands date, size and attributes to MatchCriteria; a
 * path search uses MatchPath in place of the name test.
 */
#include "search/query.h"

#include <cstring>

#include "platform/codepage.h"

namespace kestrel {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Gives -1 at the first non-digit, which MatchTime then refuses because it is below the lowest
// value of every field. The caller must make sure that at + count lies within the text.
int Digits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already be known to lie in 1 to 12.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Empty pieces in the middle are kept: "a//b" gives "a", "" and "b", while "a/" gives just "a" and
// "/" gives one empty term. The result therefore holds at least one term.
std::vector<std::string> CutTerms(std::string_view query) {
    std::vector<std::string> terms;
    size_t start = 0;
    while (true) {
        size_t slash = query.find('/', start);
        if (slash == std::string_view::npos) {
            // The text after the last "/" is a term unless it is empty; a query without "/"
            // is one term, even when empty.
            if (start < query.size() || terms.empty()) terms.emplace_back(query.substr(start));
            return terms;
        }
        terms.emplace_back(query.substr(start, slash - start));
        start = slash + 1;
        if (start == query.size()) return terms;
    }
}

SearchQuery PrepareQuery(const SearchInputs& in) {
    SearchQuery q;
    static_cast<SearchCriteria&>(q) = in;
    q.query = LowerText(in.queryText);
    q.driveLetters = UpperText(in.driveText);
    // A view into q.query, so that string must not change while text is in use. As it is
    // lower-cased already, the prefix is recognised in capitals too.
    std::string_view text = q.query;
    bool regex = in.regex;
    if (text.starts_with(kRegexPrefix)) {
        regex = true;
        text.remove_prefix(kRegexPrefix.size());
    }
    const bool byName = in.mode == SearchMode::ByName;
    if (regex) {
        // One expression: a "/" in it is the expression's own.
        q.multipleTerms = false;
        q.terms = {std::string(text)};
        if (byName)
            q.patterns.push_back(
                NamePattern::Make(text, /*wildcard=*/false, in.fold, q.patternError));
    } else {
        q.multipleTerms = q.query.find('/') != std::string::npos;
        q.terms = CutTerms(q.query);
        bool anyPattern = false;
        for (const std::string& term : q.terms) {
            std::shared_ptr<const NamePattern> pattern;
            // After the first invalid pattern no more are made, which keeps its message; the query
            // matches nothing from then on.
            if (byName && IsWildcardTerm(term) && q.patternError.empty()) {
                pattern = NamePattern::Make(term, /*wildcard=*/true, in.fold, q.patternError);
                anyPattern = true;
            }
            // Pushed for plain terms as well, as null, so that patterns[t] belongs to terms[t].
            q.patterns.push_back(std::move(pattern));
        }
        if (!anyPattern) q.patterns.clear();
    }
    // Has to come before the loop below, which rewrites the terms into the escaped form of list
    // names.
    if (in.pathSearch) {
        // A path is native text: the terms are looked for as typed.
        for (const std::string& term : q.terms)
            q.pathTerms.push_back(q.fold ? ToFullWidth(term) : term);
    }
    for (std::string& term : q.terms) {
        // Names keep a "\" or ":" as its escape, so a term looks for the escape too; escaped
        // before the width mapping, which would turn the byte into a full-width sign.
        term = ToListName(term);
        if (q.fold) {
            term = ToFullWidth(term);
            q.foldedTerms.push_back(FoldKey(term));
        }
    }
    return q;
}

size_t FindTerm(std::string_view name, std::string_view term) {
    if (term.empty() || term.size() > name.size()) return 0;
    // In a double-byte code page a trail byte can equal an ASCII letter, so finding the bytes is
    // not enough: the hit must also start on the right kind of byte.
    const ByteKind wanted =
        IsLeadByte(static_cast<uint8_t>(term[0])) ? ByteKind::Lead : ByteKind::Single;
    for (size_t from = 0;;) {
        size_t at = name.find(term, from);
        if (at == std::string_view::npos) return 0;
        if (ByteKindAt(name, at) == wanted) return at + 1;
        // An occurrence that starts inside a character does not count; look further on.
        from = at + 1;
    }
}

size_t FindFoldedTerm(std::string_view name, std::string_view term) {
    if (name.empty() || term.empty()) return 0;
    const std::string termKey = FoldKey(term);
    if (termKey.empty()) return 0;
    // The key of the name, character by character, remembering where each character starts in
    // the name, so that a key match maps back to a byte position.
    std::string nameKey;
    std::vector<std::pair<size_t, size_t>> starts;  // (position in key, position in name)
    for (size_t pos = 0; pos < name.size();) {
        // Both texts are mapped to full width, so no half-width kana with a separate voiced
        // mark is left to fold across two characters.
        size_t length = CharLengthAt(name, pos);
        // Recorded before the key grows, so it is the key offset at which this character begins.
        // Keys can differ in length from their characters, hence the pair.
        starts.push_back({nameKey.size(), pos});
        nameKey += FoldKey(name.substr(pos, length));
        pos += length;
    }
    for (const auto& [keyAt, nameAt] : starts) {
        // Comparing only at character starts rules out a match beginning inside a character's key.
        // Near the end the compared piece is shorter than termKey and so unequal.
        if (nameKey.compare(keyAt, termKey.size(), termKey) == 0) return nameAt + 1;
    }
    return 0;
}

namespace {

bool TermMatches(const SearchQuery& q, std::string_view name, std::string_view lowered,
                 size_t termIndex) {
    // A pattern gets the name as stored, not the lowered copy, and the prefix option does not
    // apply to it.
    if (q.HasPatterns() && q.patterns[termIndex]) return q.patterns[termIndex]->MatchListText(name);
    size_t at = q.fold ? FindFoldedTerm(lowered, q.terms[termIndex])
                       : FindTerm(lowered, q.terms[termIndex]);
    // The search gives the earliest occurrence, so position 1 is enough to tell whether the name
    // begins with the term.
    return at != 0 && (!q.prefix || at == 1);
}

}  // namespace

bool MatchName(const SearchQuery& q, std::string_view name) {
    if (!q.patternError.empty()) return false;
    std::string lowered = LowerText(name);
    if (q.fold) lowered = ToFullWidth(lowered);
    if (!q.multipleTerms) return TermMatches(q, name, lowered, 0);
    bool result = false;
    // With allTerms the first miss decides, otherwise the first hit does.
    for (size_t t = 0; t < q.terms.size(); ++t) {
        if (TermMatches(q, name, lowered, t)) {
            result = true;
            if (!q.allTerms) return true;
        } else if (q.allTerms) {
            return false;
        }
    }
    return result;
}

// The month is checked before DaysInMonth runs, since || stops at the first true test. 29 February
// passes for 2024 but not for 2023. Hour and minute must be valid but do not affect the
// comparison: 5 March 2024 becomes 20240305, and both end days are included.
bool MatchTime(const SearchQuery& q, int year, int month, int day, int hour, int minute) {
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || day > DaysInMonth(year, month))
        return false;
    int key = year * 10000 + month * 100 + day;
    return key >= q.dateFrom.Key() && key <= q.dateTo.Key();
}

// Accepts exactly the 16-character form "2024/03/05 09:07"; the length test comes first, so the
// fixed offsets stay inside the text.
bool MatchDate(const SearchQuery& q, std::string_view text) {
    if (text.size() >= 2 && text[0] == 'y' && text[1] == 'y') return false;
    if (text.size() != 16 || text[4] != '/' || text[7] != '/' || text[10] != ' ' || text[13] != ':')
        return false;
    return MatchTime(q, Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2),
                     Digits(text, 11, 2), Digits(text, 14, 2));
}

// Limits are inclusive: with a limit of 100, a size of 100 passes both Smaller and Larger. A range
// whose end lies below its start matches nothing.
bool MatchSize(const SearchQuery& q, uint64_t sizeKB) {
    switch (q.sizeRule) {
        case SizeRule::Smaller:
            return sizeKB <= q.sizeLimitKB;
        case SizeRule::Larger:
            return sizeKB >= q.sizeLimitKB;
        case SizeRule::Range:
            return q.sizeLimitKB <= sizeKB && sizeKB <= q.sizeRangeEndKB;
        case SizeRule::None:
            return true;
    }
    return true;
}

// Bit 1 is tested for system, 2 for hidden and 4 for read-only; higher bits are ignored. An entry
// with none of them passes only in a name search. Otherwise one chosen attribute is enough: 5
// passes with either system or readOnly.
bool MatchAttributes(const SearchQuery& q, uint8_t attr) {
    if (q.mode == SearchMode::ByDate || q.mode == SearchMode::BySize) return true;
    const int a = attr & 7;
    if (a == 0) return q.mode == SearchMode::ByName;
    // Needs both bits, so 3 and 7 pass but 1 and 2 do not; the single switches are then not
    // consulted.
    if (q.systemHidden) return (a & 3) == 3;
    return (q.system && (a & 1)) || (q.hidden && (a & 2)) || (q.readOnly && (a & 4));
}

// Needs a query prepared with pathSearch set, because pathTerms is filled only then and is indexed
// here without a check.
bool MatchPath(const SearchQuery& q, std::string_view nativePath) {
    if (!q.patternError.empty()) return false;
    std::string lowered = LowerText(nativePath);
    if (q.fold) lowered = ToFullWidth(lowered);
    auto matches = [&](size_t t) {
        if (q.HasPatterns() && q.patterns[t]) return q.patterns[t]->MatchNative(nativePath);
        const std::string& term = q.pathTerms[t];
        size_t at = q.fold ? FindFoldedTerm(lowered, term) : FindTerm(lowered, term);
        return at != 0 && (!q.prefix || at == 1);
    };
    if (!q.multipleTerms) return matches(0);
    bool result = false;
    for (size_t t = 0; t < q.terms.size(); ++t) {
        if (matches(t)) {
            result = true;
            if (!q.allTerms) return true;
        } else if (q.allTerms) {
            return false;
        }
    }
    return result;
}

bool MatchEntry(const SearchQuery& q, std::string_view name, uint64_t sizeKB, uint8_t attr,
                std::string_view dateText) {
    if (q.mode == SearchMode::ByName && !MatchName(q, name)) return false;
    return MatchCriteria(q, sizeKB, attr, dateText);
}

// A date or size filter counts only in a name search or in its own mode, so a search by attributes
// ignores both even when they are switched on.
bool MatchCriteria(const SearchQuery& q, uint64_t sizeKB, uint8_t attr, std::string_view dateText) {
    if (q.dateFilter && (q.mode == SearchMode::ByName || q.mode == SearchMode::ByDate) &&
        !MatchDate(q, dateText))
        return false;
    if (q.sizeFilter && (q.mode == SearchMode::ByName || q.mode == SearchMode::BySize) &&
        !MatchSize(q, sizeKB))
        return false;
    return MatchAttributes(q, attr);
}

}  // namespace kestrel
