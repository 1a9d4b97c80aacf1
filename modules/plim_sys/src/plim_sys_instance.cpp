#include <new>

#include "logging/log.h"
#include "plim_share_mem.h"
#include "plim_sys.h"

namespace fib_ui {

namespace {

// Made on first use and never destroyed: the process ends without destructors.
CPlimSys* plim_sys = nullptr;

}  // namespace

IPlimSys* get_plim_sys() {
    if (plim_sys != nullptr) {
        return plim_sys;
    }
    // The library looks for the host's services when it starts, so they are published first.
    Tarnis::plim_share_mem();
    plim_sys = new (std::nothrow) CPlimSys();
    if (plim_sys == nullptr) {
        VLOG(error, "init plim_sys_ NULL");
        return nullptr;
    }
    if (!plim_sys->Init()) {
        VLOG(error, "init Root Fail");
    }
    return plim_sys;
}

IPlimSys* find_plim_sys() {
    return plim_sys;
}

std::optional<double> plim_sys_next_tick_due(double now_ms) {
    return plim_sys != nullptr ? plim_sys->next_tick_due(now_ms) : std::nullopt;
}

void tick_plim_sys(double now_ms) {
    if (plim_sys != nullptr) {
        plim_sys->tick(now_ms);
        plim_sys->DestroyQueuedWnds();
    }
}

}  // namespace fib_ui
