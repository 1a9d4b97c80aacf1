/*
 * Computes MD5 digests and returns them as lowercase hex, either of bytes in memory in one call or
 * of a file read in 64 KiB chunks. For files, a local class owns an OpenSSL digest context through
 * a unique_ptr. The context is created and initialised once, then fed each chunk, and finalised
 * once into hex. Any failure along the way yields nothing rather than a partial digest.
 */
#include "bytes/md5.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>

#include "bytes/hex_text.h"

namespace omra_zast::common {

Md5_digest md5_digest(std::string_view bytes) {
    Md5_digest digest{};
    // The one-shot digest fails only when the library cannot allocate its context; the digest
    // then stays all zero.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_md5(), nullptr);
    return digest;
}

std::string md5_hex(std::string_view bytes) {
    return lower_hex(md5_digest(bytes));
}

namespace {

struct Free_digest_context {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest_context = std::unique_ptr<EVP_MD_CTX, Free_digest_context>;

// Fed in pieces.
class Md5 {
public:
    // A context that cannot be allocated or initialised is dropped, so update and hex both report
    // failure instead of using it.
    Md5() : context_(EVP_MD_CTX_new()) {
        if (context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1)
            context_.reset();
    }
    bool update(const void* data, std::size_t size) {
        return context_ && EVP_DigestUpdate(context_.get(), data, size) == 1;
    }
    std::optional<std::string> hex() {
        Md5_digest digest{};
        unsigned int length = 0;
        // A finished length other than 16 is treated as failure, so the hex text is always 32
        // digits.
        if (!context_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
            length != digest.size())
            return std::nullopt;
        return lower_hex(digest);
    }

private:
    Digest_context context_;
};

}  // namespace

std::optional<std::string> file_md5_hex(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Md5 md5;
    std::array<char, 64 * 1024> buffer;
    // The last, partial read sets failbit but gcount still holds its bytes, so they are fed before
    // the loop stops; a 100000-byte file gives one 65536-byte chunk, then 34464 bytes, then gcount
    // 0 ends it.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        if (!md5.update(buffer.data(), static_cast<std::size_t>(in.gcount())))
            return std::nullopt;
    }
    // The loop also stops on a plain end of file; only bad() marks a real read error.
    if (in.bad())
        return std::nullopt;
    return md5.hex();
}

}  // namespace omra_zast::common
