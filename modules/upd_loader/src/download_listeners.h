#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "upd_loader/idownload_mgr.h"

namespace omra_zast::upd_loader {

using Progress_values = std::array<std::int64_t, 5>;

// The manager's listeners, held weakly: one that is gone is skipped and forgotten. A listener
// may add another or call the manager from its call.
class Download_listeners {
public:
    // A null listener or one already held changes nothing.
    void add(const std::shared_ptr<IDownload_mgr_event>& listener);
    void progress(std::int32_t id, std::uint32_t tag, const Progress_values& values);
    void finished(std::int32_t id,
                  std::uint32_t tag,
                  std::int32_t code,
                  std::int64_t v1 = 0,
                  std::int64_t v2 = 0);

private:
    std::vector<std::shared_ptr<IDownload_mgr_event>> live();

    std::vector<std::weak_ptr<IDownload_mgr_event>> listeners_;
};

}  // namespace omra_zast::upd_loader
