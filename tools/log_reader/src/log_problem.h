#pragma once

#include <cstdint>
#include <string>

namespace log_reader {

struct Log_problem {
    enum class Kind {
        not_a_log,   // no log header where one must be
        needs_key,   // enciphered, and no private key was given
        wrong_key,   // the data does not decipher with the key given
        damaged,     // data that does not decode; reading goes on with the next segment
        ends_early,  // the file stops inside a segment: the writer did not close it
    };
    Kind kind;
    std::uint64_t offset;  // in the file
    std::string message;
};

// Everything but a file that ends early makes the reading fail.
inline bool is_error(const Log_problem& problem) {
    return problem.kind != Log_problem::Kind::ends_early;
}

}  // namespace log_reader
