#pragma once

#include <filesystem>
#include <optional>

#include "sim_exchange.h"

namespace web_service_sim {

inline constexpr char pages_path_prefix[] = "/pages/";

// GET /pages/<path> answers the file at <path> below the pages folder, so that the UI
// library's windows load their pages from here. A path that climbs out of the folder (a ".."
// segment, a root, a link pointing elsewhere) is refused; the server has decoded any
// %-escapes before the check.
class Page_routes {
public:
    // An empty folder serves nothing.
    explicit Page_routes(std::filesystem::path pages_dir);

    // Nothing when the request is no page request or no folder is served.
    std::optional<Sim_response> answer(const Sim_request& request) const;

private:
    std::filesystem::path pages_dir_;
};

}  // namespace web_service_sim
