/*
 * Publishes the host's settings object to the UI library through a named shared-memory block. The
 * process-wide accessor builds the block once. The constructor clears stale blocks, creates or
 * opens this process's block, maps it and writes the settings pointer into its first bytes. Any
 * failure is written to the console and leaves setting() null.
 */
#include "plim_share_mem.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_version.h"
#include "platform/process.h"
#include "sys/console_output.h"
#include "text/text_convert.h"

namespace Tarnis {

namespace {

// The library reads the settings object's address, pointer-sized, from the start.
constexpr std::uint32_t block_size = sizeof(ISetting*);

}  // namespace

std::u16string plim_share_mem_name(int process_id) {
    std::u16string name;
    omra_zast::common::from_utf8(std::to_string(process_id), name);
    return name + share_mem_suffix;
}

Plim_share_mem& plim_share_mem() {
    // Allocated with new and never deleted, so the block and the settings survive static
    // destruction.
    static Plim_share_mem& block = *new Plim_share_mem;
    return block;
}

Plim_share_mem::Plim_share_mem() {
    // Drops blocks with this suffix that were left by processes which have ended.
    omra_zast::common::Shared_memory::remove_blocks_of_ended_processes(u"", share_mem_suffix);
    const int error = mapping_.create_or_open(plim_share_mem_name(platform::current_process_id()),
                                              false, block_size);
    if (error != 0) {
        omra_zast::common::console_output().write_line(
            "Could not open file mapping object (" +
            std::to_string(static_cast<unsigned long>(error)) + ").");
        return;
    }
    mapping_.remove_name_at_process_end();
    view_ = mapping_.map(0, block_size);
    if (view_ == nullptr) {
        const std::string line = "Could not map view of file (" +
                                 std::to_string(static_cast<unsigned long>(errno)) + ").";
        omra_zast::common::console_output().write_line(line);
        return;
    }
    setting_ = std::make_unique<CPLIMSetting>(platform::executable_path().parent_path());
    ISetting* setting = setting_.get();
    // Copies the pointer value, not the object: the block holds only the settings object's
    // address.
    std::memcpy(view_, &setting, sizeof setting);
}

}  // namespace Tarnis
