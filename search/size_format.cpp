#include "search/size_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/codepage.h"

namespace kestrel {
namespace {

// What a number format such as "0", "0.##", "#,##0" or "#,000" asks for. Characters other than
// "0", "#", "," and "." are not supported and are ignored.
struct NumberFormat {
    int minIntegerDigits = 0;   // "0" before the point
    bool grouped = false;       // "," before the point: thousands separated by ","
    int minFractionDigits = 0;  // "0" after the point
    int maxFractionDigits = 0;  // "0" and "#" after the point
};

NumberFormat ParseFormat(std::string_view format) {
    NumberFormat parsed;
    const size_t point = format.find('.');
    for (char c : format.substr(0, point)) {
        if (c == '0') ++parsed.minIntegerDigits;
        if (c == ',') parsed.grouped = true;
    }
    if (point != std::string_view::npos) {
        for (char c : format.substr(point + 1)) {
            if (c == '0') ++parsed.minFractionDigits;
            if (c == '0' || c == '#') ++parsed.maxFractionDigits;
        }
    }
    return parsed;
}

// Joins the sign, the integer digits and exactly maxFractionDigits fraction digits as the format
// asks: leading and optional trailing zeros dropped, the integer part padded and grouped.
std::string Compose(bool negative, std::string integerDigits, std::string fractionDigits,
                    const NumberFormat& format) {
    const size_t firstNonZero = integerDigits.find_first_not_of('0');
    integerDigits.erase(0, std::min(firstNonZero, integerDigits.size()));
    while (static_cast<int>(fractionDigits.size()) > format.minFractionDigits &&
           fractionDigits.back() == '0') {
        fractionDigits.pop_back();
    }
    const bool isZero =
        integerDigits.empty() && fractionDigits.find_first_not_of('0') == std::string::npos;
    if (static_cast<int>(integerDigits.size()) < format.minIntegerDigits)
        integerDigits.insert(0, format.minIntegerDigits - integerDigits.size(), '0');

    std::string text;
    if (negative && !isZero) text += '-';
    for (size_t i = 0; i < integerDigits.size(); ++i) {
        if (format.grouped && i > 0 && (integerDigits.size() - i) % 3 == 0) text += ',';
        text += integerDigits[i];
    }
    if (!fractionDigits.empty()) text += '.' + fractionDigits;
    return text;
}

std::string FormatInteger(std::string_view formatText, int64_t value) {
    const NumberFormat format = ParseFormat(formatText);
    // The magnitude as unsigned, so that the most negative value has one too.
    const uint64_t magnitude =
        value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    return Compose(value < 0, std::to_string(magnitude), std::string(format.maxFractionDigits, '0'),
                   format);
}

// Rounds like the classic float formatter: the value is first taken to 15 significant decimal
// digits, then rounded half away from zero at the last shown decimal, so 1.125 gives "1.13"
// with "0.##" and 2.5 gives "3" with "0" (printf would round both to even).
std::string FormatFloat(std::string_view formatText, double value) {
    if (!std::isfinite(value)) return {};
    const NumberFormat format = ParseFormat(formatText);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    // buffer is "d.dddddddddddddde+XX": 15 digits, then the power of ten of the first one.
    std::string digits;
    const char* c = buffer;
    for (; *c != 'e'; ++c) {
        if (*c != '.') digits += *c;
    }
    int pointPosition = std::atoi(c + 1) + 1;  // digits before the decimal point

    const int kept = pointPosition + format.maxFractionDigits;
    if (kept < 0) {
        digits.clear();
    } else if (kept < static_cast<int>(digits.size())) {
        const bool roundUp = digits[kept] >= '5';
        digits.resize(kept);
        if (roundUp) {
            int i = kept - 1;
            for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                ++pointPosition;
            }
        }
    }

    std::string integerDigits;
    std::string fractionDigits;
    for (int i = 0; i < pointPosition; ++i)
        integerDigits += i < static_cast<int>(digits.size()) ? digits[i] : '0';
    for (int i = pointPosition; i < pointPosition + format.maxFractionDigits; ++i)
        fractionDigits += i >= 0 && i < static_cast<int>(digits.size()) ? digits[i] : '0';
    return Compose(value < 0, integerDigits, fractionDigits, format);
}

// Trim of blanks and control characters, as the edit fields give them.
std::string TrimBlanks(std::string text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && isBlank(text[start])) ++start;
    return text.substr(start, end - start);
}

}  // namespace

std::string FormatSize(std::string_view format, uint64_t bytes) {
    constexpr uint64_t kKB = 1024;
    constexpr uint64_t kMB = kKB * 1024;
    constexpr uint64_t kGB = kMB * 1024;
    constexpr uint64_t kTB = kGB * 1024;
    const char* unit = "B";
    double value = static_cast<double>(bytes);
    if (bytes >= kTB) {
        unit = "TB";
        value /= static_cast<double>(kTB);
    } else if (bytes >= kGB) {
        unit = "GB";
        value /= static_cast<double>(kGB);
    } else if (bytes >= kMB) {
        unit = "MB";
        value /= static_cast<double>(kMB);
    } else if (bytes >= kKB) {
        unit = "KB";
        value /= static_cast<double>(kKB);
    }
    // Whole numbers up to 1 MB exactly; above it two decimals tell 1.5MB from 2MB.
    if (format.empty()) format = bytes <= kMB ? "0" : "0.##";
    return FormatFloat(format, value) + unit;
}

uint64_t SizeUnitFactor(int unitIndex) {
    return unitIndex == 1 ? 1024 : 1;
}

std::string FormatSizeLimit(int unitIndex, int64_t position) {
    // The up-down keeps the position between 1 and 1024; anything else is bounded, not wrapped.
    const uint64_t perStep = SizeUnitFactor(unitIndex) * 1024;
    const uint64_t steps = position < 0 ? 0 : static_cast<uint64_t>(position);
    const uint64_t bytes = steps > std::numeric_limits<uint64_t>::max() / perStep
                               ? std::numeric_limits<uint64_t>::max()
                               : steps * perStep;
    return FormatSize("0", bytes);
}

std::string ReplaceAllText(std::string_view text, std::string_view find,
                           std::string_view replacement) {
    std::string result(text);
    if (!find.empty()) {
        const ByteKind findKind =
            IsLeadByte(static_cast<uint8_t>(find[0])) ? ByteKind::Lead : ByteKind::Single;
        // From the end, so that a replacement never shifts a position still to be tested and
        // the kind of every byte before p is that of the original text.
        for (size_t p = result.size(); p-- > 0;) {
            if (p + find.size() > result.size()) continue;
            if (result.compare(p, find.size(), find) != 0) continue;
            if (ByteKindAt(result, p) != findKind) continue;
            result.replace(p, find.size(), replacement);
        }
    }
    return TrimBlanks(std::move(result));
}

int32_t BoundMaxHits(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, kMinMaxHits, kMaxMaxHits));
}

std::string FormatMaxHits(int32_t maxHits) {
    return FormatInteger("#,000", maxHits);
}

bool ParseMaxHitsText(std::string_view text, int64_t& value) {
    const std::string number = ReplaceAllText(text, ",", "");
    std::string_view digits = number;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return false;
    // Accumulated as a magnitude; the negative side reaches one further than the positive.
    const uint64_t limit =
        static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
    return true;
}

std::string HitCountCaption(size_t recordCount, int64_t hitCount, bool belowMaxHits) {
    // UTF-8, not the engine's code page: the caption goes only to the window.
    std::string caption = "名前  [ ";
    caption += FormatGrouped(static_cast<int64_t>(recordCount), /*zeroAsEmpty=*/false);
    if (!belowMaxHits && hitCount > 0)
        caption += " < " + FormatGrouped(hitCount, /*zeroAsEmpty=*/true);
    caption += " ]";
    return caption;
}

}  // namespace kestrel
