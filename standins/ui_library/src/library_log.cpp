#include "library_log.h"

#include <cstdio>
#include <string>

namespace tarnis_fact {

void library_log(std::string_view text) {
    // One write per line, so lines of several threads do not interleave.
    std::string line = "[TarnisFact] ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tarnis_fact
