/*
 * Wraps OpenSSL's EVP interface for secp256k1 keys. A key comes from generation, from the raw
 * bytes of a public point, or from an unencrypted private PEM, and each key lives in a unique_ptr
 * that frees it with EVP_PKEY_free. A public point leaves as X then Y, each a 32-byte big-endian
 * coordinate, and the hex helpers move those bytes to and from text. Each OpenSSL object made
 * along the way is owned by a small deleter type, so every early return frees what was already
 * made.
 */
#include "logging/ec_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>

namespace base {

namespace {

constexpr char curve_name[] = "secp256k1";
constexpr std::size_t coordinate_size = 32;

struct Free_context {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, Free_context>;

struct Free_bio {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, Free_bio>;

struct Free_bignum {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, Free_bignum>;

bool is_on_our_curve(const EVP_PKEY* key) {
    // Zero-filled so the name read back is terminated; a group name that does not fit in 64 bytes
    // makes the parameter read fail, and the key is then refused.
    char group[64] = {};
    return EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                          nullptr) == 1 &&
           std::string_view(group) == curve_name;
}

bool copy_coordinate(const EVP_PKEY* key, const char* name, std::uint8_t* to) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        return false;
    const Bignum number(raw);
    // Left-pads with zeros to exactly 32 bytes, so a coordinate with leading zero bytes still
    // fills its whole slot; a number longer than 32 bytes does not give 32 and the copy fails.
    return BN_bn2binpad(number.get(), to, coordinate_size) == coordinate_size;
}

// A key file must never make the reader wait for a passphrase on the terminal.
int refuse_passphrase(char*, int, int, void*) {
    // Answering a passphrase of length zero makes an encrypted PEM fail to read instead of waiting
    // for input.
    return 0;
}

}  // namespace

void Ec_key::Free_key::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

std::optional<Ec_key> Ec_key::generate() {
    EVP_PKEY* key = EVP_EC_gen(curve_name);
    if (key == nullptr)
        return std::nullopt;
    return Ec_key(key);
}

std::optional<Ec_key> Ec_key::from_public_bytes(const Public_key_bytes& bytes) {
    // The 0x04 prefix followed by X and Y makes 65 bytes, from which OpenSSL builds the key and
    // rejects a point that is not on the curve.
    std::array<unsigned char, 1 + 2 * coordinate_size> point{};
    point[0] = 0x04;  // uncompressed form
    std::copy(bytes.begin(), bytes.end(), point.begin() + 1);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve_name),
                                         0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end()};
    const Context context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return std::nullopt;
    return Ec_key(key);
}

std::optional<Ec_key> Ec_key::from_private_pem(std::string_view pem) {
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return std::nullopt;
    EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, refuse_passphrase, nullptr);
    if (raw == nullptr)
        return std::nullopt;
    // Owned before the curve check, so a key of another type or curve is freed when it is refused.
    Ec_key key(raw);
    if (!is_on_our_curve(raw))
        return std::nullopt;
    return key;
}

std::optional<Public_key_bytes> Ec_key::public_bytes() const {
    Public_key_bytes bytes{};
    if (!copy_coordinate(key_.get(), OSSL_PKEY_PARAM_EC_PUB_X, bytes.data()) ||
        !copy_coordinate(key_.get(), OSSL_PKEY_PARAM_EC_PUB_Y, bytes.data() + coordinate_size))
        return std::nullopt;
    return bytes;
}

std::string Ec_key::private_pem() const {
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    // The memory BIO owns these bytes; the string copies them before the BIO is freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::optional<Shared_secret> Ec_key::derive_shared_secret(const Ec_key& peer) const {
    const Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    Shared_secret secret{};
    std::size_t size = secret.size();
    // Any derived length other than 32 is refused rather than returned with zeros left at the end
    // of the secret.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.key_.get()) != 1 ||
        EVP_PKEY_derive(context.get(), secret.data(), &size) != 1 || size != secret.size())
        return std::nullopt;
    return secret;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        // High nibble first: the byte 0xA7 gives "a7".
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0F]);
    }
    return hex;
}

std::optional<Public_key_bytes> public_key_from_hex(std::string_view hex) {
    Public_key_bytes key{};
    // Exactly two digits per byte, each a hex digit of either case; anything else gives nothing.
    if (hex.size() != 2 * key.size() || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    // Maps '0' to '9' to 0 to 9 and 'a' to 'f' or 'A' to 'F' to 10 to 15; correct only because
    // every character was checked above.
    const auto value = [](char c) {
        return static_cast<std::uint8_t>(std::isdigit(static_cast<unsigned char>(c))
                                             ? c - '0'
                                             : std::tolower(static_cast<unsigned char>(c)) - 'a' +
                                                   10);
    };
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
    return key;
}

}  // namespace base
