#pragma once

// The cipher of the local data cache: TEA with 16 iterations on big-endian words, in a
// chaining mode where each block is mixed with the previous cipher block before enciphering
// and with the previous mixed block after it. The data travels in a frame of random bytes in
// front and seven zero bytes behind, which deciphering checks.

#include <optional>
#include <string>
#include <string_view>

#include "logging/tea.h"

namespace omra_zast::common {

// The first 16 bytes of `key_text` as four big-endian words; nothing when it is shorter.
std::optional<base::Tea_key> cache_key_from(std::string_view key_text);

// Nothing when no random bytes could be had.
std::optional<std::string> encipher_cache_blob(std::string_view data, const base::Tea_key& key);

// Nothing when the length is not a multiple of 8 or below 16, when the frame's padding leaves
// no room for the data, or when the frame does not end in seven zero bytes.
std::optional<std::string> decipher_cache_blob(std::string_view cipher, const base::Tea_key& key);

}  // namespace omra_zast::common
