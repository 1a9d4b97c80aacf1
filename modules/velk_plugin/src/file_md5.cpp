/*
 * Computes MD5 digests as lowercase hex through OpenSSL's EVP interface. md5_hex hashes bytes
 * already in memory, and file_md5_hex streams a regular file through a 64 KiB buffer. Both use
 * Md5, which owns the context and turns any OpenSSL failure into an empty result.
 */
#include "file_md5.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>

namespace omra_zast::mira_plugin {

namespace {

struct Free_digest_context {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest_context = std::unique_ptr<EVP_MD_CTX, Free_digest_context>;

std::string to_hex(const unsigned char* digest, unsigned int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0f];
    }
    return hex;
}

// Feeds the digest in pieces so that a large screenshot is never held twice.
class Md5 {
public:
    Md5() : context_(EVP_MD_CTX_new()) {
        // A failed init drops the context, so later update and hex calls report failure.
        if (context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1)
            context_.reset();
    }
    bool update(const void* data, std::size_t size) {
        return context_ && EVP_DigestUpdate(context_.get(), data, size) == 1;
    }
    std::optional<std::string> hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!context_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1)
            return std::nullopt;
        return to_hex(digest, length);
    }

private:
    Digest_context context_;
};

}  // namespace

std::string md5_hex(std::string_view bytes) {
    Md5 md5;
    md5.update(bytes.data(), bytes.size());
    // A failure yields an empty string, not an error.
    return md5.hex().value_or(std::string());
}

std::optional<std::string> file_md5_hex(const std::filesystem::path& file) {
    std::error_code error;
    // Directories, missing paths and stat errors all give nullopt; the error_code keeps the check
    // from throwing.
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Md5 md5;
    std::array<char, 64 * 1024> buffer;
    // Also runs for the last short read, which fails at end of file with gcount still nonzero; an
    // empty file hashes zero bytes.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        if (!md5.update(buffer.data(), static_cast<std::size_t>(in.gcount())))
            return std::nullopt;
    }
    // End of file sets failbit, which is expected; only badbit means a read error.
    if (in.bad())
        return std::nullopt;
    return md5.hex();
}

}  // namespace omra_zast::mira_plugin
