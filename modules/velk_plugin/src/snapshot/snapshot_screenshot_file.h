#pragma once

// The screenshot file the game announced, read and decoded off the main thread. A file larger
// than any screenshot is refused before it is read, and bytes other than the announced ones
// are never decoded.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "snapshot/snapshot_canvas.h"

namespace omra_zast::mira_plugin {

// A JPEG of the largest picture decoded (an 8K screen) at the highest quality stays below it,
// and so does a PNG of a 4K screen several times over.
inline constexpr std::uintmax_t largest_screenshot_file = 32 * 1024 * 1024;

struct Screenshot_read {
    enum class Outcome {
        decoded,
        // Missing, a folder, unreadable, or bytes other than the announced ones.
        not_announced,
        too_large,
        // The announced bytes, which do not decode: damaged, or a picture beyond the canvas's
        // bounds.
        undecodable,
    };
    Outcome outcome = Outcome::not_announced;
    std::uintmax_t file_size = 0;
    // When decoded. Shared, as it is drawn on by later work off the main thread.
    std::shared_ptr<Snapshot_canvas> canvas;
};

// `expected_md5`: lowercase hexadecimal, as announced.
Screenshot_read read_screenshot(const std::filesystem::path& image,
                                const std::string& expected_md5);

// The bytes of a regular file of at most `limit` bytes; nothing for a folder, a file that
// cannot be opened, or one that holds more (reading stops there).
std::optional<std::string> read_file_within(const std::filesystem::path& file,
                                            std::uintmax_t limit);

}  // namespace omra_zast::mira_plugin
