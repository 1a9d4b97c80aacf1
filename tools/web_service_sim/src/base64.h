#pragma once

#include <string>
#include <string_view>

namespace web_service_sim {

// Standard base64 with padding, on one line.
std::string base64(std::string_view bytes);

}  // namespace web_service_sim
