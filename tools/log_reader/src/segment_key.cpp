/*
 * Derives a segment's block key by combining the reader's private key with the writer public key
 * stored in the segment header.
 */
#include "segment_key.h"

namespace log_reader {

std::optional<base::Tea_key> segment_key(const base::Log_header& header,
                                         const base::Ec_key& private_key) {
    const auto writer = base::Ec_key::from_public_bytes(header.writer_public_key);
    if (!writer)
        return std::nullopt;
    const auto secret = private_key.derive_shared_secret(*writer);
    // An empty result means no shared secret could be derived, and the caller reports the header
    // as unusable.
    if (!secret)
        return std::nullopt;
    return base::tea_key_from(*secret);
}

}  // namespace log_reader
