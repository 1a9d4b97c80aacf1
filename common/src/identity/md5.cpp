#include "identity/md5.h"

#include <openssl/evp.h>

#include "identity/hex_text.h"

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

}  // namespace omra_zast::common
