/*
 * Finds an overlay by path and reuses it only when the MD5 also matches; otherwise it decodes
 * afresh. The list stays ordered most recent first and trimmed to capacity.
 */
#include "snapshot/snapshot_overlay_cache.h"

#include <algorithm>

namespace omra_zast::mira_plugin {

std::shared_ptr<const Overlay_image> Snapshot_overlay_cache::get(const std::filesystem::path& file,
                                                                 const std::string& md5,
                                                                 std::string_view png) {
    const auto kept = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& entry) { return entry.file == file; });
    if (kept != entries_.end() && kept->md5 == md5) {
        // splice moves the node to the front without copying it.
        entries_.splice(entries_.begin(), entries_, kept);
        return kept->overlay;
    }
    if (kept != entries_.end())
        entries_.erase(kept);

    std::shared_ptr<const Overlay_image> overlay = Overlay_image::decode(png);
    // A failed decode leaves no entry, and any stale entry for the path is already gone.
    if (!overlay)
        return nullptr;
    entries_.push_front({file, md5, overlay});
    if (entries_.size() > capacity_)
        entries_.pop_back();
    return overlay;
}

}  // namespace omra_zast::mira_plugin
