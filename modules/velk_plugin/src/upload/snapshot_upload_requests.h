#pragma once

// What the uploader sends: the picture upload's text sections and the battle-snapshot
// record's body, and the header lines of both requests.

#include <string>
#include <utility>
#include <vector>

#include "settings/helper_ini.h"
#include "upload/snapshot_upload_data.h"

namespace omra_zast::mira_plugin {

using Form_sections = std::vector<std::pair<std::string, std::string>>;

// "app_id", "md5" and "type", in the order they go on the wire before the picture.
Form_sections upload_text_sections(const snapshot_upload_data& record);

// "key:<name>value:<value>;" for each section, for the log.
std::string describe_sections(const Form_sections& sections);

std::vector<std::string> upload_headers(const std::string& cookie_header, const Web_addresses& web);
std::vector<std::string> record_headers(const std::string& cookie_header, const Web_addresses& web);

// Compact JSON with its closing newline; "exdata" is itself such a JSON text.
std::string snapshot_record_body(const snapshot_upload_data& record,
                                 const std::string& picture_url);

}  // namespace omra_zast::mira_plugin
