#pragma once

// Where a layout's page comes from. An absolute http, https or file URL is taken as it is. A
// relative one is resolved against key "page_base_url" of section "[ui]" of "tarnis.ini" in
// the current directory (the helper's folder), else against file://<current dir>/assets/.

#include <optional>
#include <string>
#include <string_view>

namespace tarnis_fact {

// Nothing, with the reason in `error`, for another scheme, for a relative URL that climbs out
// of its base ("..") or starts at a root, and for a base that is no URL.
std::optional<std::string> resolve_page_url(std::string_view url, std::string& error);

}  // namespace tarnis_fact
