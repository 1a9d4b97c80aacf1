#pragma once

// Small blobs kept on disk between runs: one file per cache type in the directory set at
// start-up, each recording when it was written and for how many minutes it stays valid, its
// contents enciphered. Set the directory and the key once before any other use.

#include <cstdint>
#include <string>
#include <string_view>

namespace omra_zast::common {

// The key text in use until SetLocalCacheKey replaces it; only its first 16 bytes count.
inline constexpr std::string_view default_local_cache_key =
    "{5C1D7E02-B3A6-4F81-8E47-D20A9B63F71E}";

// An existing folder of this user is narrowed to mode 0700; the files are written with 0600.
void SetLocalCacheDir(const std::u16string& directory);

// False (and the key unchanged) when the text is shorter than 16 bytes.
bool SetLocalCacheKey(std::string_view key_text);

// Types 1 and 2 only. True when the whole file was written.
bool CacheDataToLocal(std::uint32_t type, std::int32_t valid_minutes, std::string_view data);

// True and `data` filled when a blob of that type was read that deciphers and, unless
// `ignore_age` is set, has not outlived its validity.
bool GetLocalCacheData(std::uint32_t type, std::string& data, bool ignore_age);

}  // namespace omra_zast::common
