#pragma once

// Which page functions want which plugin events: by game id, then by event name, in the order
// the pages registered.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plim_ui {

struct Event_registration {
    std::uint32_t object_id = 0;
    std::string event_name;
    std::string event_callback;
    std::string src;
    std::string dest;
};

class Event_registrations {
public:
    // A window registered already for that game and event keeps its one registration.
    void add(std::int32_t game_id, const Event_registration& registration);
    // Removes the window's first registration for that game and event, if any.
    void remove(std::int32_t game_id, const std::string& event_name, std::uint32_t object_id);
    // Removes every registration of the window.
    void remove_window(std::uint32_t object_id);
    std::vector<Event_registration> matching(std::int32_t game_id,
                                             const std::string& event_name) const;
    void clear() { by_game_.clear(); }

private:
    using By_event = std::multimap<std::string, Event_registration>;

    std::map<std::int32_t, By_event> by_game_;
};

}  // namespace plim_ui
