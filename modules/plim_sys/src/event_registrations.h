#pragma once

// Which page functions want which plugin events: by game id, then by event name, in the order
// the pages registered. A window holds a bounded number of registrations, so that a page that
// registers again and again cannot grow the host without end.

#include <cstddef>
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
    explicit Event_registrations(std::size_t max_per_window) : max_per_window_(max_per_window) {}

    // A window registered already for that game and event keeps its one registration. False,
    // and nothing changes, when the registration is new and the window holds its maximum.
    bool add(std::int32_t game_id, const Event_registration& registration);
    // Removes the window's first registration for that game and event, if any.
    void remove(std::int32_t game_id, const std::string& event_name, std::uint32_t object_id);
    // Removes every registration of the window.
    void remove_window(std::uint32_t object_id);
    std::vector<Event_registration> matching(std::int32_t game_id,
                                             const std::string& event_name) const;
    void clear() { by_game_.clear(); }

private:
    using By_event = std::multimap<std::string, Event_registration>;

    bool registered(std::int32_t game_id, const Event_registration& registration) const;
    std::size_t count_of_window(std::uint32_t object_id) const;

    const std::size_t max_per_window_;
    // A game without registrations has no entry.
    std::map<std::int32_t, By_event> by_game_;
};

}  // namespace plim_ui
