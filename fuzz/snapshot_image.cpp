// The decoding of the pictures the helper reads from outside: the screenshot file the game
// announces (JPEG or PNG, told by content) and the overlay images, whose bytes pass the check
// list before they are decoded but are still files on disk.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "snapshot_canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    omra_zast::mira_plugin::Snapshot_canvas::decode(bytes);
    omra_zast::mira_plugin::Overlay_image::decode(bytes);
    return 0;
}
