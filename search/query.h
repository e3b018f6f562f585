// The snapshot of every search input (SearchQuery), the name test and the test of one entry.
// A query is prepared on the main thread and then only read, by any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/pattern.h"

namespace kestrel {

enum class SearchMode { ByName, ByAttributes, ByDate, BySize };

enum class DateField { Created = 0, Updated = 1 };
enum class SizeRule { None = -1, Smaller = 0, Larger = 1, Range = 2 };

// A calendar day, comparable as yyyymmdd.
struct Day {
    int year = 0, month = 0, day = 0;
    int Key() const { return year * 10000 + month * 100 + day; }
};

// The criteria of a search, as the controls and the settings give them.
struct SearchCriteria {
    SearchMode mode = SearchMode::ByName;
    bool allTerms = false;    // CheckBox5 "AND"
    bool prefix = false;      // CheckBox7 "先頭"
    bool fold = false;        // CheckBox11
    bool regex = false;       // the query is one regular expression (also a "regex:" prefix)
    bool pathSearch = false;  // terms and patterns are tested against the whole native path
    bool folders = false;     // CheckBox1
    bool files = true;        // CheckBox2
    bool system = false, hidden = false, systemHidden = false, readOnly = true;
    bool dateFilter = false;
    DateField dateField = DateField::Updated;
    Day dateFrom, dateTo;
    bool sizeFilter = false;
    SizeRule sizeRule = SizeRule::Smaller;
    uint64_t sizeLimitKB = 1, sizeRangeEndKB = 1;
    int32_t maxHits = 1000;
    bool stopAtMax = true, checkExistence = false, hideMissing = false, includeRecycleBin = false;
};

// The raw inputs of a search as the controls hold them.
struct SearchInputs : SearchCriteria {
    std::string queryText;  // Edit1, in the code page
    std::string driveText;  // Edit3
};

// The snapshot a search run works from: the criteria and the prepared query text.
struct SearchQuery : SearchCriteria {
    std::string query;                     // lower-cased query text
    std::vector<std::string> terms;        // cut at "/"; with folding mapped to full width
    std::vector<std::string> foldedTerms;  // with folding: FoldKey of each term
    bool multipleTerms = false;
    std::string driveLetters;  // upper-cased
    // For each term, its pattern when it is a wildcard or the regular expression; null for a
    // plain term. Empty in the criteria modes, which test no name.
    std::vector<std::shared_ptr<const NamePattern>> patterns;
    std::string patternError;            // an invalid pattern: the message; nothing matches then
    std::vector<std::string> pathTerms;  // path search: the terms as native text, lower-cased
    bool HasPatterns() const { return !patterns.empty(); }
};

// The query prefix that makes the rest of the query one regular expression.
inline constexpr std::string_view kRegexPrefix = "regex:";

SearchQuery PrepareQuery(const SearchInputs& inputs);
// The query cut at every "/" (an empty last piece dropped).
std::vector<std::string> CutTerms(std::string_view query);

// Whether the name (as stored) matches the query's terms.
bool MatchName(const SearchQuery& query, std::string_view name);
// The same test of a whole native path (path search): plain terms are looked for in the path,
// patterns matched against it.
bool MatchPath(const SearchQuery& query, std::string_view nativePath);
// 1-based byte position of the first occurrence of term in name that starts on a character of
// the same kind as the term's first byte; 0 when there is none or the term is empty. name must
// already be lower-cased.
size_t FindTerm(std::string_view name, std::string_view term);
// 1-based position where term occurs in name ignoring width and kana type; both already mapped
// to full width. 0 when there is none.
size_t FindFoldedTerm(std::string_view name, std::string_view term);

// The whole test of one entry: name (by mode), date, size and attributes.
bool MatchEntry(const SearchQuery& query, std::string_view name, uint64_t sizeKB, uint8_t attr,
                std::string_view dateText);
// MatchEntry without the name test: date, size and attributes.
bool MatchCriteria(const SearchQuery& query, uint64_t sizeKB, uint8_t attr,
                   std::string_view dateText);
// The date test of MatchEntry for one date text.
bool MatchDate(const SearchQuery& query, std::string_view dateText);
// The same for a time already read: a real time whose day lies in the query's days.
bool MatchTime(const SearchQuery& query, int year, int month, int day, int hour, int minute);
bool MatchSize(const SearchQuery& query, uint64_t sizeKB);
bool MatchAttributes(const SearchQuery& query, uint8_t attr);

}  // namespace kestrel
