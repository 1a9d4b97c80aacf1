/*
 * Implements one library object: it keeps its own rectangle and visibility and forwards each
 * change to its native part when it has one, so an object without a native part still reports what
 * it was last given. Children are held as ids and turned into objects through the shared tree only
 * when asked for.
 */
#include "ui_object.h"

#include <algorithm>
#include <optional>
#include <string>

#include "library_log.h"
#include "object_tree.h"
#include "utf16_text.h"

namespace tarnis_fact {

Ui_object::Ui_object(Object_tree& tree,
                     std::uint32_t id,
                     std::uint32_t parent_id,
                     Object_kind kind,
                     const Tarnis::TRect& rect,
                     bool visible,
                     std::unique_ptr<Native_part> native)
    : tree_(tree),
      id_(id),
      parent_id_(parent_id),
      kind_(kind),
      rect_(rect),
      visible_(visible),
      native_(std::move(native)) {}

Ui_object::~Ui_object() = default;

bool Ui_object::GetRect(Tarnis::TRect* rect, std::uintptr_t) {
    if (rect == nullptr) {
        return false;
    }
    *rect = rect_;
    return true;
}

bool Ui_object::SetRect(const Tarnis::TRect& rect) {
    // Equal edges pass, so a zero-sized rectangle is kept; left 10 and right 5 is refused and the
    // stored rectangle stays as it was.
    if (rect.right < rect.left || rect.bottom < rect.top) {
        library_log("SetRect: object " + std::to_string(id_) + " refuses an inverted rectangle");
        return false;
    }
    rect_ = rect;
    if (native_) {
        native_->place(rect);
    }
    return true;
}

void Ui_object::SetVisible(bool visible) {
    visible_ = visible;
    if (native_) {
        native_->show(visible);
    }
}

Tarnis::IUIObject* Ui_object::GetChild() {
    // Only the first child added is reachable this way.
    return children_.empty() ? nullptr : tree_.find(children_.front());
}

std::uintptr_t Ui_object::GetHwnd() {
    // Without a native part there is no window, so 0.
    return native_ ? native_->window_id() : 0;
}

bool Ui_object::ExecuteJS(const char16_t* function_name, const char16_t* parameter) {
    if (!native_) {
        return false;
    }
    // A null pointer converts to an empty text, so a null name or parameter still reaches the
    // page.
    const std::optional<std::string> function = to_utf8(function_name);
    const std::optional<std::string> text = to_utf8(parameter);
    if (!function || !text) {
        library_log("ExecuteJS: object " + std::to_string(id_) + " got a text that is not UTF-16");
        return false;
    }
    return native_->call_page_function(*function, *text);
}

void Ui_object::remove_child(std::uint32_t id) {
    // Every entry with this id goes; an id not present changes nothing.
    children_.erase(std::remove(children_.begin(), children_.end(), id), children_.end());
}

}  // namespace tarnis_fact
