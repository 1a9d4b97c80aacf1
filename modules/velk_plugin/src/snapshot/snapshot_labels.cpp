/*
 * Loads the mode and map name table from a JSON file once and then answers names by code. Each
 * lookup scans its list in order. A code that is not listed gets the table's fallback name, or the
 * built-in default when the table gives none.
 */
#include "snapshot/snapshot_labels.h"

#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "json/json_util.h"
#include "logging/log.h"

namespace omra_zast::mira_plugin {

namespace {

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Elements without a code are skipped; a code listed twice keeps its first name.
void read_entries(const Json::Value& table,
                  std::string_view name,
                  std::vector<std::pair<std::string, std::string>>& entries) {
    const Json::Value* list = common::JsonFindMember(table, name);
    // A missing or non-array list leaves that list empty, so every code falls back.
    if (list == nullptr || !list->isArray())
        return;
    for (const Json::Value& entry : *list) {
        std::string code = common::JsonGetString(entry, "code");
        if (!code.empty())
            entries.emplace_back(std::move(code), common::JsonGetString(entry, "label"));
    }
}

void read_default(const Json::Value& table, std::string_view name, std::string& label) {
    std::string value = common::JsonGetString(table, name);
    // An empty or absent name keeps the built-in default.
    if (!value.empty())
        label = std::move(value);
}

// Answers a reference into the labels object's own strings, valid while that object lives
// unchanged.
const std::string& find_label(const std::vector<std::pair<std::string, std::string>>& entries,
                              std::string_view code,
                              const std::string& other) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [code](const auto& entry) { return entry.first == code; });
    return found == entries.end() ? other : found->second;
}

}  // namespace

Snapshot_labels Snapshot_labels::read(const std::filesystem::path& table_file) {
    Snapshot_labels labels;
    Json::Value table;
    // A table that is not a JSON object is rejected whole, leaving only the defaults.
    if (!common::JsonParse(read_text(table_file), table) || !table.isObject()) {
        VLOG(warning, "[snapshot_process_handler]label table unreadable: %s",
             table_file.string().c_str());
        return labels;
    }
    read_entries(table, "modes", labels.modes_);
    read_entries(table, "maps", labels.maps_);
    read_default(table, "other_mode", labels.other_mode_);
    read_default(table, "other_map", labels.other_map_);
    return labels;
}

const std::string& Snapshot_labels::mode_label(std::string_view code) const {
    return find_label(modes_, code, other_mode_);
}

const std::string& Snapshot_labels::map_label(std::string_view code) const {
    return find_label(maps_, code, other_map_);
}

}  // namespace omra_zast::mira_plugin
