#pragma once

// Overlays decoded at one step and kept for the next ones: decoding a full-frame PNG costs more
// than the rest of a decoration. An overlay is kept under its file's path with the MD5 of the
// bytes it was decoded from, so other bytes at the same path are decoded afresh. The callers
// still read and check the file at every step; only the decoding is saved.

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "snapshot/snapshot_canvas.h"

namespace omra_zast::mira_plugin {

class Snapshot_overlay_cache {
public:
    // At most `capacity` overlays are kept; the one unused for longest goes first.
    explicit Snapshot_overlay_cache(std::size_t capacity) : capacity_(capacity) {}

    // The overlay of `png`, the bytes read from `file` whose MD5 is `md5`; none when they do
    // not decode.
    std::shared_ptr<const Overlay_image> get(const std::filesystem::path& file,
                                             const std::string& md5,
                                             std::string_view png);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::filesystem::path file;
        std::string md5;
        std::shared_ptr<const Overlay_image> overlay;
    };

    std::size_t capacity_;
    // The most recently used first.
    std::list<Entry> entries_;
};

}  // namespace omra_zast::mira_plugin
