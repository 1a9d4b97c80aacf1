/*
 * Keeps weak listener references and sends progress and finished events to each one still alive,
 * in the order they were added. Each add and each notification goes through live(), which also
 * prunes expired entries.
 */
#include "download_listeners.h"

#include <algorithm>

namespace omra_zast::upd_loader {

void Download_listeners::add(const std::shared_ptr<IDownload_mgr_event>& listener) {
    if (listener == nullptr)
        return;
    const auto held = live();
    if (std::find(held.begin(), held.end(), listener) == held.end())
        listeners_.push_back(listener);
}

void Download_listeners::progress(std::int32_t id,
                                  std::uint32_t tag,
                                  const Progress_values& values) {
    for (const auto& listener : live())
        listener->on_progress(id, tag, values[0], values[1], values[2], values[3], values[4]);
}

void Download_listeners::finished(std::int32_t id,
                                  std::uint32_t tag,
                                  std::int32_t code,
                                  std::int64_t v1,
                                  std::int64_t v2) {
    for (const auto& listener : live())
        listener->on_finished(id, tag, code, v1, v2);
}

// Answers strong copies, so each listener stays alive through its call. A listener that adds
// another during the loop changes listeners_, not the vector being iterated.
std::vector<std::shared_ptr<IDownload_mgr_event>> Download_listeners::live() {
    std::erase_if(listeners_, [](const auto& listener) { return listener.expired(); });
    std::vector<std::shared_ptr<IDownload_mgr_event>> held;
    for (const auto& listener : listeners_) {
        if (auto locked = listener.lock())
            held.push_back(std::move(locked));
    }
    return held;
}

}  // namespace omra_zast::upd_loader
