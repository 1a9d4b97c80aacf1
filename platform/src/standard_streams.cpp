#include "platform/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

bool is_closed(int fd) {
    return ::fcntl(fd, F_GETFD) == -1;
}

}  // namespace

void protect_standard_streams() {
    ::signal(SIGPIPE, SIG_IGN);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // The descriptors below this one are open by now, so the lowest free one, which open
        // takes, is this one.
        if (is_closed(fd)) {
            ::open("/dev/null", O_RDWR);
        }
    }
}

}  // namespace platform
