#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

void output_debug_string(std::string_view text) {
    // Windows callers often end their text with a line break; the line gets exactly one.
    while (text.ends_with('\n') || text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    std::string line;
    line.reserve(text.size() + 9);
    line.append("[debug] ").append(text).push_back('\n');

    // One write per line, so that lines from different threads do not interleave; a short
    // write (a full pipe) is finished rather than lost.
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace platform
