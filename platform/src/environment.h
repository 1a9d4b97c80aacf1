#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace platform::detail {

// An environment variable that is set to something; an empty value counts as unset.
inline std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace platform::detail
