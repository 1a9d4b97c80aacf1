#pragma once

namespace platform {

// Makes the process safe from the standard streams its starter left it. SIGPIPE is ignored,
// so a write to an output whose reader has gone fails with EPIPE instead of ending the
// process. Descriptors 0, 1 and 2 that arrived closed are opened on /dev/null, so that no
// file, lock or socket opened later takes one of them and receives what is meant for the
// standard streams. Called first thing in main, before anything opens a descriptor.
void protect_standard_streams();

}  // namespace platform
