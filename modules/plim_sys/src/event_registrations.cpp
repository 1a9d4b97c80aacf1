#include "event_registrations.h"

#include <algorithm>

namespace plim_ui {

void Event_registrations::add(std::int32_t game_id, const Event_registration& registration) {
    By_event& events = by_game_[game_id];
    const auto [first, last] = events.equal_range(registration.event_name);
    const bool registered = std::any_of(first, last, [&](const auto& entry) {
        return entry.second.object_id == registration.object_id;
    });
    if (!registered) {
        events.emplace(registration.event_name, registration);
    }
}

void Event_registrations::remove(std::int32_t game_id,
                                 const std::string& event_name,
                                 std::uint32_t object_id) {
    const auto game = by_game_.find(game_id);
    if (game == by_game_.end()) {
        return;
    }
    const auto [first, last] = game->second.equal_range(event_name);
    const auto found = std::find_if(
        first, last, [&](const auto& entry) { return entry.second.object_id == object_id; });
    if (found != last) {
        game->second.erase(found);
    }
}

void Event_registrations::remove_window(std::uint32_t object_id) {
    for (auto& [game_id, events] : by_game_) {
        std::erase_if(events,
                      [&](const auto& entry) { return entry.second.object_id == object_id; });
    }
}

std::vector<Event_registration> Event_registrations::matching(std::int32_t game_id,
                                                              const std::string& event_name) const {
    std::vector<Event_registration> found;
    const auto game = by_game_.find(game_id);
    if (game != by_game_.end()) {
        const auto [first, last] = game->second.equal_range(event_name);
        for (auto entry = first; entry != last; ++entry) {
            found.push_back(entry->second);
        }
    }
    return found;
}

}  // namespace plim_ui
