// Packets of a remote application, any bytes and any length: read without throwing or
// reading past the length, with a text subscriber and a remote application registered.

#include <cstddef>
#include <cstdint>
#include <string>

#include "comm_center/comm_center.h"

namespace {

using namespace omra_zast::common;

void discard_packet(int, const char*, unsigned) {}

void register_once() {
    static const bool registered = [] {
        static int owner;
        register_text_broadcast(
            "evt", [](const std::string&) {}, &owner);
        register_remote_app(1, &discard_packet);
        return true;
    }();
    (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    register_once();
    // The input has no terminator: the length alone bounds the read.
    process_remote_pack(1, reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    return 0;
}
