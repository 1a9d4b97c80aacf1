/*
 * Names the launcher pipe's socket through platform::object_path under a fixed name.
 */
#include "seqpacket_link.h"

#include "platform/runtime_dir.h"

namespace launcher_sim {

std::filesystem::path launcher_pipe_path() {
    return platform::object_path("brask_base_pipeBFB0BBD57A19401DAEFB83ECD3338B22");
}

}  // namespace launcher_sim
