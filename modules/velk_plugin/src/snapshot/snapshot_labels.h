#pragma once

// The game's mode and map codes and the names a snapshot shows for them, read from a table
// in the helper's assets: lists compared in order, exact and case-sensitive, with one name for
// every code the table does not list.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omra_zast::mira_plugin {

class Snapshot_labels {
public:
    // A missing or unreadable table leaves only the names for unlisted codes.
    static Snapshot_labels read(const std::filesystem::path& table);

    const std::string& mode_label(std::string_view code) const;
    const std::string& map_label(std::string_view code) const;

private:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    Entries modes_;
    Entries maps_;
    std::string other_mode_ = "其他模式";
    std::string other_map_ = "其他地图";
};

}  // namespace omra_zast::mira_plugin
