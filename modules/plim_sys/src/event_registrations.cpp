/*
 * Stores page event registrations as a map from game id to a multimap from event name to
 * registration, and tells which registrations match a game and event. add refuses a window's new
 * registration once count_of_window reaches max_per_window_. remove and remove_window drop games
 * left empty, so matching and registered never meet an empty entry.
 */
#include "event_registrations.h"

#include <algorithm>

namespace plim_ui {

namespace {

// Entry is a multimap element, so the registration is its second member. A window is matched by
// object_id alone.
template <typename Entry>
bool of_window(const Entry& entry, std::uint32_t object_id) {
    return entry.second.object_id == object_id;
}

}  // namespace

bool Event_registrations::add(std::int32_t game_id, const Event_registration& registration) {
    // A repeat is accepted before the limit is checked. With a limit of 2 and window 7 holding
    // game 1 "a" and game 2 "b", adding game 1 "a" again returns true, while adding game 1 "c"
    // returns false.
    if (registered(game_id, registration)) {
        return true;
    }
    if (count_of_window(registration.object_id) >= max_per_window_) {
        return false;
    }
    // Equal event names keep their insertion order in the multimap, and matching returns them in
    // that order.
    by_game_[game_id].emplace(registration.event_name, registration);
    return true;
}

void Event_registrations::remove(std::int32_t game_id,
                                 const std::string& event_name,
                                 std::uint32_t object_id) {
    const auto game = by_game_.find(game_id);
    if (game == by_game_.end()) {
        return;
    }
    const auto [first, last] = game->second.equal_range(event_name);
    const auto found =
        std::find_if(first, last, [&](const auto& entry) { return of_window(entry, object_id); });
    if (found != last) {
        game->second.erase(found);
    }
    if (game->second.empty()) {
        by_game_.erase(game);
    }
}

void Event_registrations::remove_window(std::uint32_t object_id) {
    for (auto& [game_id, events] : by_game_) {
        std::erase_if(events, [&](const auto& entry) { return of_window(entry, object_id); });
    }
    std::erase_if(by_game_, [](const auto& game) { return game.second.empty(); });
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

bool Event_registrations::registered(std::int32_t game_id,
                                     const Event_registration& registration) const {
    const auto game = by_game_.find(game_id);
    if (game == by_game_.end()) {
        return false;
    }
    const auto [first, last] = game->second.equal_range(registration.event_name);
    return std::any_of(first, last,
                       [&](const auto& entry) { return of_window(entry, registration.object_id); });
}

// Counts across every game, so the limit applies per window, not per game.
std::size_t Event_registrations::count_of_window(std::uint32_t object_id) const {
    std::size_t count = 0;
    for (const auto& [game_id, events] : by_game_) {
        count += static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(),
                          [&](const auto& entry) { return of_window(entry, object_id); }));
    }
    return count;
}

}  // namespace plim_ui
