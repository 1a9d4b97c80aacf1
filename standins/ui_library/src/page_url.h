#pragma once

// Where a layout's page comes from. A relative URL is resolved against key "page_base_url" of
// section "[ui]" of "tarnis.ini" in the current directory (the helper's folder), else against
// file://<current dir>/assets/, the pages' folder. Whatever it resolves to, and the base
// itself, must be https, http on this machine (127.0.0.0/8, [::1], localhost) or a file below
// the pages' folder: a page gets the host's bridge, so it may come from nowhere else.

#include <optional>
#include <string>
#include <string_view>

namespace tarnis_fact {

// Nothing, with the reason in `error`, for a page from anywhere else, for a relative URL that
// climbs out of its base ("..") or starts at a root, and for a base that is refused.
std::optional<std::string> resolve_page_url(std::string_view url, std::string& error);

}  // namespace tarnis_fact
