#pragma once

// Wide texts of the library's interface are UTF-16.

#include <optional>
#include <string>
#include <string_view>

namespace tarnis_fact {

// Nothing when the text is not valid UTF-16 (a lone surrogate); null reads as empty.
std::optional<std::string> to_utf8(const char16_t* text);
// Nothing when the text is not valid UTF-8.
std::optional<std::u16string> to_utf16(std::string_view text);

}  // namespace tarnis_fact
