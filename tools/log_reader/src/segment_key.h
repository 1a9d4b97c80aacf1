#pragma once

#include <optional>

#include "logging/ec_key.h"
#include "logging/log_records.h"
#include "logging/tea.h"

namespace log_reader {

// The block key of a segment: agreed from the reader's private key and the writer's public
// key in the segment header. Nothing when the header's key is not a point of the curve.
std::optional<base::Tea_key> segment_key(const base::Log_header& header,
                                         const base::Ec_key& private_key);

}  // namespace log_reader
