#pragma once

// The host's shared-memory block "<pid>PLIM_Share_Mem": one pointer to the host's settings
// object, through which the UI library finds the host's services when it starts.

#include <memory>
#include <string>

#include "plim_setting.h"
#include "sys/shared_memory.h"

namespace Tarnis {

// The block's name for a process id: the id in decimal followed by the suffix.
std::u16string plim_share_mem_name(int process_id);

class Plim_share_mem {
public:
    Plim_share_mem();
    Plim_share_mem(const Plim_share_mem&) = delete;
    Plim_share_mem& operator=(const Plim_share_mem&) = delete;

    // Null when the block could not be made.
    ISetting* setting() const { return setting_.get(); }

private:
    std::unique_ptr<CPLIMSetting> setting_;
    omra_zast::common::Shared_memory mapping_;
    void* view_ = nullptr;
};

// The block of this process, made on the first call and kept until the process ends: the
// library may use the services as long as it runs.
Plim_share_mem& plim_share_mem();

}  // namespace Tarnis
