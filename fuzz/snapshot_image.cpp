// The decoding of the pictures the helper reads from outside: the screenshot file the game
// announces (JPEG or PNG, told by content) and the overlay images, whose bytes pass the check
// list before they are decoded but are still files on disk.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "snapshot/snapshot_canvas.h"

namespace {

using omra_zast::mira_plugin::largest_picture_pixels;

void check(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace

// A picture is refused from its header when it has more pixels than an 8K screen.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto canvas = omra_zast::mira_plugin::Snapshot_canvas::decode(bytes))
        check(static_cast<long>(canvas->width()) * canvas->height() <= largest_picture_pixels);
    if (const auto overlay = omra_zast::mira_plugin::Overlay_image::decode(bytes))
        check(static_cast<long>(overlay->width()) * overlay->height() <= largest_picture_pixels);
    return 0;
}
