/*
 * Escapes log text byte by byte: backslashes are doubled, control bytes take a named or
 * hexadecimal escape, and every other byte is copied unchanged.
 */
#include "logging/log_escape.h"

#include <fmt/format.h>

namespace base {

namespace {

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

void append_escaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            // Any other control byte becomes two lowercase hex digits: 0x01 gives "\x01", and DEL
            // gives "\x7f".
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    }
}

}  // namespace

std::string escape_for_log(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Doubling keeps the text "\n" (a backslash, then n) apart from an escaped newline, which
        // would otherwise read back the same.
        if (c == '\\') {
            out += "\\\\";
        } else if (is_control(byte)) {
            append_escaped(out, byte);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace base
