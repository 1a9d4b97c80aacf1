/*
 * Chooses the public key that a log output is enciphered for. On each call, peer_public_key reads
 * the setting for the index from the settings file. It keeps the setting only when the hex parses
 * and Ec_key accepts it as a public key, and otherwise falls back to the built-in key of the same
 * index.
 */
#include "logging/peer_keys.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "logging/ec_key.h"
#include "platform/debug_output.h"
#include "platform/ini_file.h"

namespace base {

namespace {

// The private halves are kept by the support team, never in the repository.
constexpr std::array<std::string_view, peer_key_count> built_in_keys = {
    "c120360fa2bb3990e5a13df51f3f35557157d330170a1d7197074dde40239903"
    "be7db69cf9b4c4bdf570552fe9be218d126b6a1e28029c96e830f14631c7db27",
    "04b40580323221578cf025925b0b43312984025fd7e6f2e59d775ee69f1b8f7d"
    "f722ed8ec0f0b45f78a7ba067bc800d69d8a13fbcf6c14177a905c431d4b298e",
    "9c11045dbd11b0a9f080e6b37b65fb25bf7c313edcb2f4ad818f5d754711f162"
    "41bec68484301006e487e2b55b9d9e7b915524e686b6cc66983648bdd55eac41",
};

// A relative path, so the file is looked up from the process's working directory.
constexpr char settings_file[] = "./brask.cfg";
constexpr std::size_t setting_size = 260;  // 128 digits and room to notice a longer value

std::optional<Public_key_bytes> usable_key(std::string_view hex) {
    const auto key = public_key_from_hex(hex);
    // Both steps must pass: the text must parse into 64 bytes, and Ec_key must accept those bytes
    // as a public key.
    if (!key || !Ec_key::from_public_bytes(*key))
        return std::nullopt;
    return key;
}

}  // namespace

std::optional<Public_key_bytes> peer_public_key(int index) {
    if (index < 0 || index >= peer_key_count)
        return std::nullopt;
    const std::string name = fmt::format("peer_key{}", index);
    const std::string setting =
        platform::get_private_profile_string("log", name, "", settings_file, setting_size);
    // An empty or missing setting falls through silently; only a setting that is present but
    // unusable is reported.
    if (!setting.empty()) {
        if (const auto key = usable_key(setting))
            return key;
        platform::output_debug_string(
            fmt::format("[log] {} in {} is not a secp256k1 public key, using the built-in key",
                        name, settings_file));
    }
    // The built-in keys are parsed but not checked with Ec_key.
    return public_key_from_hex(built_in_keys[static_cast<std::size_t>(index)]);
}

}  // namespace base
