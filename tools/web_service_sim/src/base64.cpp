/*
 * Encodes bytes as base64 through OpenSSL's EVP_EncodeBlock.
 */
#include "base64.h"

#include <openssl/evp.h>

namespace web_service_sim {

std::string base64(std::string_view bytes) {
    // Room for 4 characters per started 3-byte group plus the NUL that EVP_EncodeBlock writes; 4
    // bytes need 8 + 1. The resize then drops the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace web_service_sim
