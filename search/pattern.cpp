#include "search/pattern.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>
#include <algorithm>

#include "platform/codepage.h"

namespace kestrel {

namespace {

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

void LowerAsciiInPlace(std::string& text) {
    for (char& c : text) c = LowerAscii(c);
}

// An ASCII character as a literal of an RE2 expression.
void AppendLiteral(std::string& out, char c) {
    if (static_cast<uint8_t>(c) < 0x80 && !IsAsciiLetterOrDigit(c)) out += '\\';
    out += c;
}

// Where the class that opens at `open` ("[") ends (its "]"), or npos when it is not closed. A
// "]" right after "[" or "[!" belongs to the class.
size_t ClassEnd(std::string_view text, size_t open) {
    size_t at = open + 1;
    if (at < text.size() && text[at] == '!') ++at;
    if (at < text.size() && text[at] == ']') ++at;
    size_t close = text.find(']', at);
    return close;
}

RE2::Options PatternOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    options.set_never_capture(true);
    options.set_dot_nl(true);
    options.set_case_sensitive(true);
    return options;
}

std::string ErrorText(RE2::ErrorCode code) {
    switch (code) {
        case RE2::ErrorBadEscape:
            return "不正なエスケープがあります";
        case RE2::ErrorBadCharClass:
            return "文字クラスが不正です";
        case RE2::ErrorBadCharRange:
            return "文字クラスの範囲が不正です";
        case RE2::ErrorMissingBracket:
            return "文字クラスを閉じる ] がありません";
        case RE2::ErrorMissingParen:
            return "閉じる ) がありません";
        case RE2::ErrorUnexpectedParen:
            return "対応する ( のない ) があります";
        case RE2::ErrorTrailingBackslash:
            return "末尾に \\ があります";
        case RE2::ErrorRepeatArgument:
            return "繰り返す対象がありません";
        case RE2::ErrorRepeatSize:
            return "繰り返しの回数が不正です";
        case RE2::ErrorRepeatOp:
            return "繰り返しの記号が不正です";
        case RE2::ErrorBadPerlOp:
            return "(? の後が不正です";
        case RE2::ErrorBadUTF8:
            return "文字として読めないバイトがあります";
        case RE2::ErrorBadNamedCapture:
            return "名前付きグループが不正です";
        case RE2::ErrorPatternTooLarge:
            return "正規表現が大きすぎます";
        default:
            return "正規表現が不正です";
    }
}

// Characters whose case the index does not fold and that no other character folds to: the
// lower-cased pattern's literal holds them exactly as a matching text does.
bool Caseless(char32_t c) {
    return c < 0x80 || (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF61 && c <= 0xFF9F);
}

// The longest run of characters of the literal (UTF-8) that the index holds as they are.
std::string_view LongestCaselessRun(std::string_view text) {
    std::string_view best;
    size_t runStart = 0;
    for (size_t i = 0; i <= text.size();) {
        char32_t c = 0;
        size_t length = 1;
        bool caseless = false;
        if (i < text.size()) {
            const auto b = static_cast<uint8_t>(text[i]);
            if (b < 0x80) {
                c = b;
            } else if (b >= 0xE0 && b < 0xF0 && i + 2 < text.size()) {
                c = (b & 0x0F) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3F) << 6 |
                    (static_cast<uint8_t>(text[i + 2]) & 0x3F);
                length = 3;
            } else {
                // Two- and four-byte characters: Latin, Greek, Cyrillic and others with case.
                length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                c = 0x80;
            }
            caseless = Caseless(c);
        }
        if (!caseless) {
            if (i - runStart > best.size()) best = text.substr(runStart, i - runStart);
            runStart = std::min(text.size(), i + length);
        }
        i += length;
    }
    return best;
}

// A literal of the expression (lower-cased UTF-8) in the list's form, or empty when the index
// cannot look for it. Of a literal with cased letters beyond ASCII (which the index keeps as
// they are, and which other letters fold to) its longest part without them is looked for.
std::string ListLiteral(const std::string& atom) {
    std::string native(LongestCaselessRun(atom));
    if (ActiveCodePage() == CodePage::Cp932) {
        const std::string utf8 = native;
        native = FromUtf8(utf8);
        if (ToUtf8(native) != utf8) return {};  // a character the code page lacks
    }
    std::string literal = ToListName(native);
    return literal.size() >= 3 ? literal : std::string();
}

}  // namespace

bool IsWildcardTerm(std::string_view term) {
    return term.find_first_of("*?") != std::string_view::npos;
}

std::string WildcardToRegex(std::string_view wildcard) {
    std::string out = "^(?:";
    for (size_t i = 0; i < wildcard.size(); ++i) {
        const char c = wildcard[i];
        if (c == '*') {
            out += ".*";
        } else if (c == '?') {
            out += '.';
        } else if (c == '[' && ClassEnd(wildcard, i) != std::string_view::npos) {
            const size_t close = ClassEnd(wildcard, i);
            size_t at = i + 1;
            out += '[';
            if (wildcard[at] == '!') {
                out += '^';
                ++at;
            }
            for (; at < close; ++at) {
                const char d = wildcard[at];
                if (d == '-' && at != i + 1 && at + 1 != close)
                    out += '-';
                else
                    AppendLiteral(out, d);
            }
            out += ']';
            i = close;
        } else {
            AppendLiteral(out, c);
        }
    }
    out += ")$";
    return out;
}

std::string LowerPatternLetters(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '\\') {
            out += LowerAscii(c);
            continue;
        }
        out += c;
        if (++i == pattern.size()) break;
        const char e = pattern[i];
        out += e;
        if (e == 'Q') {
            // Quoted text up to "\E" is literal, so its letters are the text's.
            size_t end = pattern.find("\\E", i + 1);
            std::string_view quoted = pattern.substr(
                i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            for (char q : quoted) out += LowerAscii(q);
            i += quoted.size();
        } else if ((e == 'p' || e == 'P' || e == 'x') && i + 1 < pattern.size() &&
                   pattern[i + 1] == '{') {
            size_t end = pattern.find('}', i + 1);
            if (end == std::string_view::npos) end = pattern.size() - 1;
            out.append(pattern.substr(i + 1, end - i));
            i = end;
        } else if (e == 'x') {
            // Two hex digits; their case is no letter's.
            for (int k = 0; k < 2 && i + 1 < pattern.size(); ++k) out += pattern[++i];
        }
    }
    return out;
}

LiteralQuery RequiredLiterals(const std::string& expression) {
    LiteralQuery any;
    re2::FilteredRE2 filter(3);
    int id = 0;
    if (filter.Add(expression, PatternOptions(), &id) != RE2::NoError) return any;
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    if (atoms.empty()) return any;
    std::vector<int> present, potential;
    filter.AllPotentials(present, &potential);
    if (!potential.empty()) return any;  // a text may match without any of them
    std::vector<std::string> literals(atoms.size());
    bool allUsable = true;
    for (size_t a = 0; a < atoms.size(); ++a) {
        literals[a] = ListLiteral(atoms[a]);
        allUsable = allUsable && !literals[a].empty();
    }
    // Each literal without which the others cannot make a match is needed by every match.
    LiteralQuery all{LiteralQuery::Kind::All, {}, {}};
    for (size_t a = 0; a < atoms.size(); ++a) {
        if (literals[a].empty()) continue;
        present.clear();
        for (size_t b = 0; b < atoms.size(); ++b)
            if (b != a) present.push_back(static_cast<int>(b));
        filter.AllPotentials(present, &potential);
        if (potential.empty())
            all.parts.push_back(LiteralQuery{LiteralQuery::Kind::Literal, literals[a], {}});
    }
    auto byLiteral = [](const LiteralQuery& a, const LiteralQuery& b) {
        return a.literal < b.literal;
    };
    std::sort(all.parts.begin(), all.parts.end(), byLiteral);
    if (!all.parts.empty()) return all.parts.size() == 1 ? all.parts[0] : all;
    // Every match holds one of them at least.
    if (!allUsable) return any;
    LiteralQuery anyOf{LiteralQuery::Kind::AnyOf, {}, {}};
    for (std::string& literal : literals)
        anyOf.parts.push_back(LiteralQuery{LiteralQuery::Kind::Literal, std::move(literal), {}});
    std::sort(anyOf.parts.begin(), anyOf.parts.end(), byLiteral);
    return anyOf;
}

NamePattern::~NamePattern() = default;

std::shared_ptr<const NamePattern> NamePattern::Make(std::string_view text, bool wildcard,
                                                     bool fold, std::string& error) {
    std::string utf8;
    if (fold) {
        // Non-ASCII characters as their fold keys; ASCII keeps its meaning in the expression.
        std::string run;
        auto flush = [&] {
            if (!run.empty()) utf8 += FoldKey(run);
            run.clear();
        };
        for (size_t at = 0; at < text.size();) {
            const size_t length = CharLengthAt(text, at);
            if (length == 1 && static_cast<uint8_t>(text[at]) < 0x80) {
                flush();
                utf8 += text[at];
            } else {
                run.append(text.substr(at, length));
            }
            at += length;
        }
        flush();
    } else {
        utf8 = ToUtf8(text);
    }
    std::shared_ptr<NamePattern> pattern(new NamePattern);
    pattern->fold_ = fold;
    pattern->expression_ = LowerPatternLetters(wildcard ? WildcardToRegex(utf8) : utf8);
    pattern->re_ = std::make_unique<re2::RE2>(pattern->expression_, PatternOptions());
    if (!pattern->re_->ok()) {
        std::string arg = pattern->re_->error_arg();
        error = "正規表現が正しくありません: " + ErrorText(pattern->re_->error_code());
        if (!arg.empty()) error += " (" + arg + ")";
        return nullptr;
    }
    // Fold keys are no bytes of the list: the index cannot narrow a folded search.
    if (!fold) pattern->required_ = RequiredLiterals(pattern->expression_);
    return pattern;
}

bool NamePattern::MatchUtf8(std::string& text) const {
    LowerAsciiInPlace(text);
    return RE2::PartialMatch(text, *re_);
}

bool NamePattern::MatchNative(std::string_view nativeText) const {
    std::string text;
    if (fold_)
        text = FoldKey(nativeText);
    else if (ActiveCodePage() == CodePage::Cp932)
        text = ToUtf8(nativeText);
    else
        text.assign(nativeText);
    return MatchUtf8(text);
}

bool NamePattern::MatchListText(std::string_view listText) const {
    return MatchNative(ToNativeName(listText));
}

}  // namespace kestrel
