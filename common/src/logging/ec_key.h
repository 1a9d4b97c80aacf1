#pragma once

// secp256k1 keys and their Diffie-Hellman agreement, as the log files use them: a writer
// agrees a stream key with a reader's public key through a key pair made for each file, and
// the reader agrees the same key from its private key and the writer's public key.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logging/log_records.h"

struct evp_pkey_st;

namespace base {

using Shared_secret = std::array<std::uint8_t, 32>;  // X of the shared point, big-endian

class Ec_key {
public:
    static std::optional<Ec_key> generate();
    // Nothing when the bytes are not a point of the curve.
    static std::optional<Ec_key> from_public_bytes(const Public_key_bytes& bytes);
    // A secp256k1 private key in PEM form (PKCS#8 or the traditional EC form, unencrypted).
    static std::optional<Ec_key> from_private_pem(std::string_view pem);

    std::optional<Public_key_bytes> public_bytes() const;
    // PKCS#8 PEM; empty when the key has no private half.
    std::string private_pem() const;
    std::optional<Shared_secret> derive_shared_secret(const Ec_key& peer) const;

private:
    struct Free_key {
        void operator()(evp_pkey_st* key) const;
    };
    explicit Ec_key(evp_pkey_st* key) : key_(key) {}

    std::unique_ptr<evp_pkey_st, Free_key> key_;
};

// Lowercase hexadecimal digits, two a byte: a public key configured as text is the 128 digits
// of X then Y.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::optional<Public_key_bytes> public_key_from_hex(std::string_view hex);

}  // namespace base
