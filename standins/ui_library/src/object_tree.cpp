/*
 * Keeps the library's objects in one map from id to owner and their listeners in a second map from
 * id to list. Each object names its parent and lists its children: adding links it into its
 * parent's children, and removing unlinks it and takes its whole subtree out, descendants first.
 * dispatch walks from the source up through parent ids and calls each level's listeners.
 */
#include "object_tree.h"

#include <algorithm>

namespace tarnis_fact {

Ui_object* Object_tree::find(std::uint32_t id) const {
    const auto found = objects_.find(id);
    return found == objects_.end() ? nullptr : found->second.get();
}

void Object_tree::add(std::unique_ptr<Ui_object> object) {
    // An object whose parent is not found is stored without being linked to any parent.
    if (Ui_object* parent = find(object->parent_id())) {
        parent->add_child(object->id());
    }
    const std::uint32_t id = object->id();
    objects_.emplace(id, std::move(object));
}

std::vector<std::unique_ptr<Ui_object>> Object_tree::remove(std::uint32_t id) {
    std::vector<std::unique_ptr<Ui_object>> taken;
    Ui_object* object = find(id);
    if (object == nullptr) {
        return taken;
    }
    if (Ui_object* parent = find(object->parent_id())) {
        parent->remove_child(id);
    }
    take_subtree(id, taken);
    return taken;
}

// Children are taken before the object itself, so removing a window that holds one view yields
// view then window. The id must be in the tree; its listener entry goes with it.
void Object_tree::take_subtree(std::uint32_t id, std::vector<std::unique_ptr<Ui_object>>& taken) {
    const auto found = objects_.find(id);
    for (const std::uint32_t child : found->second->children()) {
        take_subtree(child, taken);
    }
    taken.push_back(std::move(found->second));
    objects_.erase(found);
    listeners_.erase(id);
}

bool Object_tree::add_listener(std::uint32_t id, Tarnis::IUILibEvent* listener) {
    if (listener == nullptr || find(id) == nullptr) {
        return false;
    }
    if (!is_listening(id, listener)) {
        listeners_[id].push_back(listener);
    }
    return true;
}

bool Object_tree::remove_listener(std::uint32_t id, Tarnis::IUILibEvent* listener) {
    const auto found = listeners_.find(id);
    if (found == listeners_.end()) {
        return false;
    }
    auto& list = found->second;
    const auto position = std::find(list.begin(), list.end(), listener);
    if (position == list.end()) {
        return false;
    }
    list.erase(position);
    // An emptied list is erased, so listeners_ only holds ids that still have listeners.
    if (list.empty()) {
        listeners_.erase(found);
    }
    return true;
}

bool Object_tree::is_listening(std::uint32_t id, Tarnis::IUILibEvent* listener) const {
    const auto found = listeners_.find(id);
    return found != listeners_.end() &&
           std::find(found->second.begin(), found->second.end(), listener) != found->second.end();
}

void Object_tree::dispatch(std::uint32_t source_id, Tarnis::IEvent& event) {
    // The chain is taken first: a listener may destroy objects of it while it runs.
    std::vector<std::uint32_t> chain;
    for (const Ui_object* object = find(source_id); object != nullptr;
         object = find(object->parent_id())) {
        chain.push_back(object->id());
    }
    for (const std::uint32_t id : chain) {
        // An object removed by an earlier listener in this dispatch has no entry left, since
        // take_subtree erased it, so its level is skipped.
        const auto found = listeners_.find(id);
        if (found == listeners_.end()) {
            continue;
        }
        // The list is copied because a listener may add or remove listeners while it runs;
        // is_listening then skips any taken off in the meantime.
        const std::vector<Tarnis::IUILibEvent*> snapshot = found->second;
        for (Tarnis::IUILibEvent* listener : snapshot) {
            if (is_listening(id, listener)) {
                listener->OnEvent(source_id, &event);
            }
        }
    }
}

}  // namespace tarnis_fact
