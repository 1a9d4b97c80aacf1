#pragma once

// The uploader's diagnostic lines on standard output, beside its log lines.

#include <string>
#include <string_view>

#include "sys/console_output.h"

namespace omra_zast::mira_plugin {

inline void echo_upload_line(std::string_view label, std::string_view text = {}) {
    common::console_output().write_line(std::string(label).append(text));
}

}  // namespace omra_zast::mira_plugin
