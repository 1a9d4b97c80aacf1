// The process id read from a shared-memory file name: anyone may make files in that folder, and
// an id taken from one decides which objects a starting helper removes. A name is accepted only
// as head + the id's own decimal digits + tail, and the id is a positive one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shared_memory.h"

namespace {

constexpr std::string_view head = "comm_center";
constexpr std::string_view tail = ".1000";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    const auto pid = platform::pid_in_name(entry, head, tail);
    if (!pid)
        return 0;
    if (*pid <= 0 || entry != std::string(head) + std::to_string(*pid) + std::string(tail))
        std::abort();
    return 0;
}
