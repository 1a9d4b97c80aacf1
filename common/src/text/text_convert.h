#pragma once

// The system's own converters between its UTF-8 texts and the UTF-16 texts of wire formats and
// outside interfaces. Their quirks (unpaired surrogates, signed stray bytes, long forms cut to
// 16 bits) are kept on purpose: peers and stored files were written by the same rules.

#include <string>
#include <string_view>

namespace omra_zast::common {

// Encodes each code unit on its own, so a surrogate pair becomes two three-byte sequences.
// Always succeeds.
bool to_utf8(std::u16string_view utf16, std::string& utf8);

// Decodes each sequence into one code unit: a stray byte keeps its sign (0xA9 -> 0xFFA9) and
// four- to six-byte forms keep the low 16 bits of their last three bytes. Fails when a sequence
// runs past the end of the input.
bool from_utf8(std::string_view utf8, std::u16string& utf16);

// Replaces every occurrence of `what`, including those that a replacement forms together with
// the text around it.
void replace_all(std::string& text, std::string_view what, std::string_view replacement);

}  // namespace omra_zast::common
