#pragma once

// Reads a memory-log file or a copy of one written by DumpToFile. The ring holds lines one
// after another in independent blocks; a ring that has wrapped starts its older part in the
// middle of a line and ends it with a filler of spaces. Lines are given out oldest first.

#include <cstdint>
#include <span>

#include "decoder_handlers.h"
#include "logging/ec_key.h"
#include "logging/log_records.h"

namespace log_reader {

// `file` begins with `header`; private_key may be null for a log not enciphered.
void read_memory_log(const base::Log_header& header,
                     std::span<const std::uint8_t> file,
                     const base::Ec_key* private_key,
                     const Decoder_handlers& handlers);

}  // namespace log_reader
