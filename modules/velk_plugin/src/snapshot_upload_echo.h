#pragma once

// The uploader's diagnostic lines on standard output, beside its log lines.

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

namespace omra_zast::mira_plugin {

inline void echo_upload_line(std::string_view label, std::string_view text = {}) {
    fmt::print("{}{}\n", label, text);
    std::fflush(stdout);
}

}  // namespace omra_zast::mira_plugin
