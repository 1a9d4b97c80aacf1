#include "text/text_convert.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace omra_zast::common {

namespace {

std::size_t utf8_length(char16_t unit) {
    if (unit <= 0x7F) {
        return 1;
    }
    return unit <= 0x7FF ? 2 : 3;
}

struct Utf8_form {
    std::uint8_t lead_mask;
    std::size_t length;
};

// Longest form first: a lead byte belongs to the first form whose mask bits are all set in it.
constexpr std::array<Utf8_form, 6> utf8_forms{{
    {0xFC, 6},
    {0xF8, 5},
    {0xF0, 4},
    {0xE0, 3},
    {0xC0, 2},
    {0x00, 1},
}};

std::size_t sequence_length(std::uint8_t lead) {
    const auto form = std::find_if(utf8_forms.begin(), utf8_forms.end(), [lead](const auto& f) {
        return (lead & f.lead_mask) == f.lead_mask;
    });
    return form->length;
}

char16_t continuation_bits(char byte) {
    return static_cast<char16_t>(static_cast<std::uint8_t>(byte) & 0x3F);
}

// Three bytes of 4, 6 and 6 bits; longer forms are read from their last three bytes only.
char16_t decode_three_bytes(const char* bytes) {
    const auto lead = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[0]) & 0x0F);
    return static_cast<char16_t>(lead << 12 | continuation_bits(bytes[1]) << 6 |
                                 continuation_bits(bytes[2]));
}

char16_t decode_sequence(const char* bytes, std::size_t length) {
    switch (length) {
        case 1:
            // Read as a signed character, so a stray continuation byte becomes 0xFF80..0xFFBF.
            return static_cast<char16_t>(static_cast<signed char>(bytes[0]));
        case 2: {
            const auto lead = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[0]) & 0x1F);
            return static_cast<char16_t>(lead << 6 | continuation_bits(bytes[1]));
        }
        default:
            return decode_three_bytes(bytes + length - 3);
    }
}

void append_utf8(char16_t unit, std::string& utf8) {
    switch (utf8_length(unit)) {
        case 1:
            utf8 += static_cast<char>(unit);
            break;
        case 2:
            utf8 += static_cast<char>(0xC0 | unit >> 6);
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
            break;
        default:
            utf8 += static_cast<char>(0xE0 | unit >> 12);
            utf8 += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
            break;
    }
}

}  // namespace

bool to_utf8(std::u16string_view utf16, std::string& utf8) {
    utf8.clear();
    std::size_t total = 0;
    for (const char16_t unit : utf16) {
        total += utf8_length(unit);
    }
    utf8.reserve(total);
    for (const char16_t unit : utf16) {
        append_utf8(unit, utf8);
    }
    return true;
}

bool from_utf8(std::string_view utf8, std::u16string& utf16) {
    utf16.clear();
    std::size_t position = 0;
    while (position < utf8.size()) {
        const std::size_t length = sequence_length(static_cast<std::uint8_t>(utf8[position]));
        if (length > utf8.size() - position) {
            return false;
        }
        utf16 += decode_sequence(utf8.data() + position, length);
        position += length;
    }
    return true;
}

void replace_all(std::string& text, std::string_view what, std::string_view replacement) {
    if (what.empty()) {
        return;
    }
    // A replacement that holds the searched text would be found again for ever, so the search
    // then goes on after it. Otherwise a new occurrence can only start in the last
    // what.size() - 1 characters before the replacement, so the search backs up that far.
    const bool replacement_matches = replacement.find(what) != std::string_view::npos;
    std::size_t position = text.find(what);
    while (position != std::string::npos) {
        text.replace(position, what.size(), replacement);
        const std::size_t resume = replacement_matches
                                       ? position + replacement.size()
                                       : position - std::min(position, what.size() - 1);
        position = text.find(what, resume);
    }
}

}  // namespace omra_zast::common
