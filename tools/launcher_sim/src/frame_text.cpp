/*
 * Renders launcher frames as single log lines. escape_bytes keeps each line free of line breaks
 * and other control bytes so the output splits cleanly at newlines, and frame_line applies it to
 * both the command and the body.
 */
#include "frame_text.h"

#include <cstdio>

namespace launcher_sim {

std::string escape_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other control bytes and DEL become \xNN in capital hex, so 0x01 gives \x01;
                // bytes from 0x80 up are copied as they are.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    // Holds four characters plus the terminating NUL.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string frame_line(std::string_view direction, const Frame& frame) {
    return std::string(direction) + " " + escape_bytes(frame.cmd) +
           " msg_id=" + std::to_string(frame.msg_id) +
           " need_reply=" + std::to_string(frame.need_reply) +
           " param=" + std::to_string(frame.param) +
           " body_size=" + std::to_string(frame.body.size()) + " body=" + escape_bytes(frame.body);
}

}  // namespace launcher_sim
