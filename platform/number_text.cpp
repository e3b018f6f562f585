#include "platform/number_text.h"

namespace kestrel {

std::string FormatGrouped(int64_t value, bool zeroAsEmpty) {
    if (value == 0) return zeroAsEmpty ? std::string() : std::string("0");
    // The magnitude as unsigned, so that the most negative value has one too.
    const uint64_t magnitude =
        value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string text = value < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace kestrel
