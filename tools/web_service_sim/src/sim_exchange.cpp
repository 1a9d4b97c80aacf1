/*
 * Looks up a request header by name without regard to case, returning the first match in wire
 * order.
 */
#include "sim_exchange.h"

#include <strings.h>

namespace web_service_sim {

std::string Sim_request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return {};
}

}  // namespace web_service_sim
