#pragma once

// The library's objects by id, their parents and children, and the event listeners of each.
// Ids start at the root's and are never reused. Everything runs on the library's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "tarnis/ui_lib.h"
#include "ui_object.h"

namespace tarnis_fact {

class Object_tree {
public:
    Object_tree() = default;
    Object_tree(const Object_tree&) = delete;
    Object_tree& operator=(const Object_tree&) = delete;

    Ui_object* find(std::uint32_t id) const;
    // The id the next object gets; the root always has Tarnis::root_object_id.
    std::uint32_t next_id() { return next_id_++; }
    // Adds an object under its parent, which must exist unless the object is the root.
    void add(std::unique_ptr<Ui_object> object);
    // Takes the object and every descendant out of the tree, with their listeners; the
    // caller ends them. Descendants come first, so a window outlives the view it holds.
    std::vector<std::unique_ptr<Ui_object>> remove(std::uint32_t id);

    // False when the object does not exist; a listener added twice hears an event once.
    bool add_listener(std::uint32_t id, Tarnis::IUILibEvent* listener);
    bool remove_listener(std::uint32_t id, Tarnis::IUILibEvent* listener);
    // Delivers the event to the listeners of the source and then of each ancestor up to the
    // root. A listener removed (or whose object goes) during the delivery is not called.
    void dispatch(std::uint32_t source_id, Tarnis::IEvent& event);

private:
    bool is_listening(std::uint32_t id, Tarnis::IUILibEvent* listener) const;
    void take_subtree(std::uint32_t id, std::vector<std::unique_ptr<Ui_object>>& taken);

    // The root has its own id; other objects count on from it.
    std::uint32_t next_id_ = Tarnis::root_object_id + 1;
    std::map<std::uint32_t, std::unique_ptr<Ui_object>> objects_;
    std::map<std::uint32_t, std::vector<Tarnis::IUILibEvent*>> listeners_;
};

}  // namespace tarnis_fact
