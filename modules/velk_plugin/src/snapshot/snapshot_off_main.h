#pragma once

// Picture work that would hold the main loop (reading, decoding, drawing, encoding) runs on a
// general worker; its result comes back through the main-thread queue to its owner, unless
// the owner has gone meanwhile.

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "logging/log.h"
#include "tasks/async_task_mgr.h"

namespace omra_zast::mira_plugin {

// `work` runs on the worker and must copy whatever it needs; `done` (owner, result) runs on
// the main thread and receives nothing when the work threw, so that the owner always learns
// that the work has ended.
template <typename Owner, typename Work, typename Done>
void run_off_main(std::weak_ptr<Owner> owner, Work work, Done done) {
    using Result = std::optional<std::invoke_result_t<Work&>>;
    common::async_task_mgr().post_task(
        [owner = std::move(owner), work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>();
            try {
                result->emplace(work());
            } catch (const std::exception& error) {
                VLOG(error, "[snapshot_process_handler]work off the main thread failed: %s",
                     error.what());
            } catch (...) {
                VLOG(error, "[snapshot_process_handler]work off the main thread failed");
            }
            common::async_task_mgr().post_to_main([owner, done, result] {
                if (const auto self = owner.lock())
                    done(*self, std::move(*result));
            });
        });
}

}  // namespace omra_zast::mira_plugin
