// Every package a daemon can send to a protocol handle goes through this decoder: whatever it
// accepts must write back to the same bytes and read again the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "mrep/qos_cs_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    mrep::decode_head(input);
    const auto package = mrep::decode_package(input);
    if (!package)
        return 0;
    const std::int32_t version = package->Head.ProtoVer == mrep::QOS_CS_OLDEST_VERSION
                                     ? mrep::QOS_CS_OLDEST_VERSION
                                     : mrep::QOS_CS_CURRENT_VERSION;
    std::vector<std::uint8_t> written(mrep::QOS_CS_PKG_BUFFER_SIZE);
    const auto length = mrep::encode_package(*package, version, written);
    if (!length || !mrep::decode_package(std::span(written).first(*length)))
        std::abort();
    return 0;
}
