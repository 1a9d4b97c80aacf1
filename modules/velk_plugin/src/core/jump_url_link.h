#pragma once

#include <string>

namespace omra_zast::mira_plugin {

// The body of "open_lumora_link" that has the launcher open `url`:
// {"id":2001918,"type":"jump_url","url":...} as compact JSON closed by a newline.
std::string jump_url_link(const std::string& url);

}  // namespace omra_zast::mira_plugin
