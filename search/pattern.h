// Name patterns: a regular expression (RE2 syntax: linear time, so no pattern can hang a search)
// or a wildcard term ("*" any run, "?" one character, "[...]" one of a class), tested against a
// name or a whole native path, and the literals a matching text must hold, which the trigram
// index narrows the entries with. Made on the main thread, then only read, by any number of
// threads.
//
// Latin case is ignored as plain terms ignore it: the text's ASCII letters are lower-cased and so
// are the pattern's, outside escapes. With folding, the text is compared by its fold key and the
// pattern's non-ASCII characters are folded the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace kestrel {

// Whether a term is a wildcard: it holds "*" or "?".
bool IsWildcardTerm(std::string_view term);

// The wildcard as an RE2 expression that matches the whole text: "*" any run of characters, "?"
// one character, "[...]" and "[!...]" a class (a "[" without its "]" is itself); every other
// character stands for itself.
std::string WildcardToRegex(std::string_view wildcard);

// The pattern's letters lower-cased outside escapes (which keep their meaning: "\D", "\x41",
// "\pL"), so that it matches a text whose ASCII letters are lower-cased.
std::string LowerPatternLetters(std::string_view pattern);

// What a matching text must hold: a tree of literals joined by AND and OR. Literals are in the
// list's form (code page, escapes) and at least three bytes long; a literal's ASCII letters are
// lower-cased, as the trigram index keys them.
struct LiteralQuery {
    enum class Kind {
        Any,      // no literal is known to be needed
        Literal,  // `literal` must occur
        All,      // every part must hold
        AnyOf,    // at least one part must hold
    };
    Kind kind = Kind::Any;
    std::string literal;
    std::vector<LiteralQuery> parts;
};

// Evaluates the query with lookup(literal, entries), which gives the entries that may hold the
// literal, ascending, or false when it cannot say. The entries that may match, ascending; false
// when the query cannot narrow them down.
template <typename Lookup>
bool EvaluateLiteralQuery(const LiteralQuery& query, Lookup&& lookup,
                          std::vector<uint32_t>& entries) {
    entries.clear();
    switch (query.kind) {
        case LiteralQuery::Kind::Any:
            return false;
        case LiteralQuery::Kind::Literal:
            return lookup(query.literal, entries);
        case LiteralQuery::Kind::All: {
            bool narrowed = false;
            std::vector<uint32_t> part, merged;
            for (const LiteralQuery& sub : query.parts) {
                if (!EvaluateLiteralQuery(sub, lookup, part)) continue;  // narrows nothing
                if (!narrowed) {
                    entries.swap(part);
                    narrowed = true;
                    continue;
                }
                merged.clear();
                std::set_intersection(entries.begin(), entries.end(), part.begin(), part.end(),
                                      std::back_inserter(merged));
                entries.swap(merged);
            }
            return narrowed;
        }
        case LiteralQuery::Kind::AnyOf: {
            std::vector<uint32_t> part, merged;
            for (const LiteralQuery& sub : query.parts) {
                if (!EvaluateLiteralQuery(sub, lookup, part)) return false;
                merged.clear();
                std::set_union(entries.begin(), entries.end(), part.begin(), part.end(),
                               std::back_inserter(merged));
                entries.swap(merged);
            }
            return !query.parts.empty();
        }
    }
    return false;
}

class NamePattern {
  public:
    // `text` in the code page. `wildcard`: a wildcard term, else a regular expression. On an
    // invalid pattern returns null and sets `error` to a message for the user.
    static std::shared_ptr<const NamePattern> Make(std::string_view text, bool wildcard, bool fold,
                                                   std::string& error);
    ~NamePattern();

    // A name (or program path) as the list stores it.
    bool MatchListText(std::string_view listText) const;
    // A native text (a native path) in the code page.
    bool MatchNative(std::string_view nativeText) const;

    const LiteralQuery& Required() const { return required_; }
    // The RE2 expression the texts are tested with.
    const std::string& Expression() const { return expression_; }

  private:
    NamePattern() = default;
    bool MatchUtf8(std::string& text) const;

    std::unique_ptr<re2::RE2> re_;
    std::string expression_;
    LiteralQuery required_;
    bool fold_ = false;
};

// The literals a pattern needs, from an RE2 expression over lower-cased texts: a needed literal
// of three bytes or more in the list's form. Exposed for the fuzz target.
LiteralQuery RequiredLiterals(const std::string& expression);

}  // namespace kestrel
