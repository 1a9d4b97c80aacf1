#pragma once

#include <functional>

#include "log_entry.h"
#include "log_problem.h"

namespace log_reader {

// Where a decoder gives out what it reads, in file order.
struct Decoder_handlers {
    std::function<void(Log_entry)> entry;
    std::function<void(Log_problem)> problem;
};

}  // namespace log_reader
