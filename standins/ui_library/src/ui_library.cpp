/*
 * Implements the host's UI library: it loads packages, from disk or through Remote_packages, keeps
 * a tree of objects under one root, and builds a web window with one web view for each layout
 * object. It also drives GLib's main context from the host's pump. With GTK, each window and view
 * share one Web_page. Without it, Headless_page parts record script calls in script_calls_, which
 * take_script_calls hands to the host. Calls from a page come back through page_call and reach the
 * view's listeners as a Page_event.
 */
#include "ui_library.h"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "display_mode.h"
#include "gtk_session.h"
#include "library_log.h"
#include "page_bridge.h"
#include "page_event.h"
#include "page_url.h"
#include "screen_pixels.h"
#include "utf16_text.h"
#include "web_page.h"

namespace tarnis_fact {

namespace {

// The most recently constructed library, read through current().
Ui_library* current_library = nullptr;

std::string id_text(std::uint32_t id) {
    return std::to_string(id);
}

}  // namespace

Ui_library::Ui_library()
    : gtk_(start_gtk()),
      packages_(host_),
      remote_([this](const std::string& name, const std::string& file) {
          // A downloaded package is loaded under its URL's name and adopted like a local one;
          // failures are only logged, as no caller is waiting for them.
          std::string error;
          if (const Package* package = packages_.load(name, file, error)) {
              adopt(*package);
          } else {
              library_log("LoadPackage: " + error);
          }
      }) {
    current_library = this;
    if (gtk_) {
        Gtk_session::get().prepare_next_page();
    }
    // The helper has published its table by now: taken at once, nothing can change it later.
    find_page_bridge();
}

Ui_library::~Ui_library() {
    // Cleared only if still this library, so destroying an older instance leaves a newer one
    // current.
    if (current_library == this) {
        current_library = nullptr;
    }
    // Every object hangs below the root, so this ends them all, views before their windows.
    tree_.remove(Tarnis::root_object_id);
    // After the tree is gone, so every page part has ended before the GTK session does.
    if (gtk_) {
        Gtk_session::get().end();
    }
}

Ui_library* Ui_library::current() {
    return current_library;
}

// The second parameter is ignored. For a remote path, true means only that the download started or
// the cached file was announced; the package itself may be adopted later.
bool Ui_library::LoadPackage(const char16_t* path, std::uintptr_t) {
    const std::optional<std::string> utf8 = to_utf8(path);
    if (!utf8 || utf8->empty()) {
        library_log("LoadPackage: no path, or one that is not UTF-16");
        return false;
    }
    if (!Remote_packages::is_remote(*utf8)) {
        return load_local(*utf8);
    }
    std::string error;
    Tarnis::ICommonFileSys* file_sys = host_.file_sys(error);
    if (file_sys == nullptr || !remote_.request(*file_sys, *utf8, error)) {
        library_log("LoadPackage: " + error);
        return false;
    }
    return true;
}

bool Ui_library::load_local(const std::string& path) {
    std::string error;
    // A local package's path serves as both its name and its file.
    const Package* package = packages_.load(path, path, error);
    if (package == nullptr) {
        library_log("LoadPackage: " + error);
        return false;
    }
    adopt(*package);
    return true;
}

void Ui_library::adopt(const Package& package) {
    // The root is made once, by the first package that has one; later packages leave it as it is.
    // Headless, it gets an empty rectangle.
    if (!package.has_root || tree_.find(Tarnis::root_object_id) != nullptr) {
        return;
    }
    // Not rendered; it covers the screen.
    tree_.add(std::make_unique<Ui_object>(tree_, Tarnis::root_object_id, 0, Object_kind::root,
                                          gtk_ ? screen_rect() : Tarnis::TRect{}, false, nullptr));
}

std::uint32_t Ui_library::CreateObject(std::uint32_t parent_id,
                                       const char16_t* layout_path,
                                       std::uint32_t,
                                       std::uint32_t) {
    std::string error;
    const std::uint32_t id = create_web_window(parent_id, layout_path, error);
    // Zero is the failure value, with the reason logged.
    if (id == 0) {
        library_log("CreateObject: " + error);
    }
    return id;
}

std::uint32_t Ui_library::create_web_window(std::uint32_t parent_id,
                                            const char16_t* layout_path,
                                            std::string& error) {
    // A lost display is checked only with GTK; headless creation goes on.
    if (gtk_ && display_lost()) {
        error = "the display has gone away";
        return 0;
    }
    if (tree_.find(parent_id) == nullptr) {
        error = "the parent object " + id_text(parent_id) + " does not exist";
        return 0;
    }
    const std::optional<std::string> path = to_utf8(layout_path);
    const std::optional<Layout_path> parts = path ? split_layout_path(*path) : std::nullopt;
    if (!parts) {
        // A path that was not valid UTF-16 shows as "" in the message.
        error = "\"" + path.value_or("") +
                "\" is no layout path (<package file>/<layout name>?<object name>)";
        return 0;
    }
    const Package* package = packages_.get(parts->package_file, error);
    if (package == nullptr) {
        return 0;
    }
    const Object_description* description = package->find(parts->layout, parts->object);
    if (description == nullptr) {
        error = "\"" + parts->package_file + "\" has no object \"" + parts->object +
                "\" in layout \"" + parts->layout + "\"";
        return 0;
    }
    const std::optional<std::string> url = resolve_page_url(description->url, error);
    if (!url) {
        return 0;
    }
    // Both ids are drawn before the parts are built because the page's callback must capture
    // view_id.
    const std::uint32_t window_id = tree_.next_id();
    const std::uint32_t view_id = tree_.next_id();
    std::unique_ptr<Native_part> window_part;
    std::unique_ptr<Native_part> view_part;
    if (gtk_) {
        const std::shared_ptr<Web_page> page =
            Web_page::open(*description, *url,
                           [this, view_id](const std::string& function, const std::string& json) {
                               // Calls from a page are addressed to the view object, not to its
                               // window.
                               page_call(view_id, function, json);
                           });
        window_part = std::make_unique<Web_window_part>(page);
        view_part = std::make_unique<Web_view_part>(page);
    } else {
        window_part = std::make_unique<Headless_page>(script_calls_, window_id);
        view_part = std::make_unique<Headless_page>(script_calls_, view_id);
    }
    // The layout is in the page's pixels, the objects' rectangles in the screen's.
    const int scale = gtk_ ? window_scale() : 1;
    const Tarnis::TRect window_rect =
        to_screen_pixels({description->x, description->y, description->x + description->width,
                          description->y + description->height},
                         scale);
    const Tarnis::TRect view_rect =
        to_screen_pixels({0, 0, description->width, description->height}, scale);
    // The window goes in under its parent first, so the view can be added under it.
    tree_.add(std::make_unique<Ui_object>(tree_, window_id, parent_id, Object_kind::web_window,
                                          window_rect, false, std::move(window_part)));
    tree_.add(std::make_unique<Ui_object>(tree_, view_id, window_id, Object_kind::web_view,
                                          view_rect, true, std::move(view_part)));
    return window_id;
}

void Ui_library::DestroyObject(std::uint32_t object_id) {
    if (object_id == Tarnis::root_object_id) {
        library_log("DestroyObject: the root lives as long as the library");
        return;
    }
    const Ui_object* object = tree_.find(object_id);
    if (object == nullptr) {
        library_log("DestroyObject: no object " + id_text(object_id));
        return;
    }
    // A web window without its view would be an empty frame on the screen: it goes too.
    const Ui_object* parent = tree_.find(object->parent_id());
    // Removing the only view of a web window removes the window instead, which takes the view with
    // it.
    if (object->kind() == Object_kind::web_view && parent != nullptr &&
        parent->kind() == Object_kind::web_window && parent->children().size() == 1) {
        object_id = parent->id();
    }
    tree_.remove(object_id);
}

// Null for an id not in the tree.
Tarnis::IUIObject* Ui_library::GetObject(std::uint32_t object_id) {
    return tree_.find(object_id);
}

Tarnis::IUIObject* Ui_library::GetRoot() {
    return tree_.find(Tarnis::root_object_id);
}

bool Ui_library::AddEventListener(std::uint32_t object_id, Tarnis::IUILibEvent* listener) {
    return tree_.add_listener(object_id, listener);
}

bool Ui_library::RemoveEventListener(std::uint32_t object_id, Tarnis::IUILibEvent* listener) {
    return tree_.remove_listener(object_id, listener);
}

void Ui_library::Update(std::uint32_t budget_ms) {
    // One iteration at least, so a pump that is always late still makes progress. A display
    // that went away leaves its connection readable for ever: it is not served any more.
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(budget_ms) * 1000;
    do {
        if (display_lost() || g_main_context_pending(nullptr) == FALSE) {
            return;
        }
        g_main_context_iteration(nullptr, FALSE);
    } while (g_get_monotonic_time() < end);
}

// GLib's own prepare and query, without its poll: the host polls these descriptors with its
// other ones, then Update checks and dispatches as one iteration.
std::uint32_t Ui_library::GetWaitDescriptors(pollfd* fds,
                                             std::uint32_t capacity,
                                             std::int32_t* timeout_ms) {
    static_assert(sizeof(GPollFD) == sizeof(pollfd) && G_IO_IN == POLLIN && G_IO_OUT == POLLOUT,
                  "GLib polls its descriptors with poll() on this system");
    GMainContext* context = g_main_context_default();
    if (display_lost()) {
        // Its dead connection would wake the host at once, again and again.
        *timeout_ms = -1;
        return 0;
    }
    if (g_main_context_acquire(context) == FALSE) {
        // Another thread runs the context; it is not ours to wait on.
        *timeout_ms = -1;
        return 0;
    }
    // prepare reports whether a source is already ready; then the host is told not to sleep
    // (timeout 0).
    gint max_priority = 0;
    const bool ready = g_main_context_prepare(context, &max_priority) != FALSE;
    gint timeout = -1;
    // If more descriptors are needed than fit, GLib returns the number needed, so a result above
    // capacity means fds is incomplete.
    const gint count =
        g_main_context_query(context, max_priority, &timeout, reinterpret_cast<GPollFD*>(fds),
                             static_cast<gint>(std::min<std::uint32_t>(capacity, G_MAXINT)));
    // Released at once: the checking and dispatching happen later, in Update.
    g_main_context_release(context);
    *timeout_ms = ready ? 0 : timeout;
    return static_cast<std::uint32_t>(std::max(count, 0));
}

bool Ui_library::page_call(std::uint32_t object_id,
                           const std::string& function,
                           const std::string& json) {
    // A page may still call after its object was destroyed; such calls are dropped.
    if (tree_.find(object_id) == nullptr) {
        return false;
    }
    std::optional<std::u16string> wide_function = to_utf16(function);
    std::optional<std::u16string> wide_json = to_utf16(json);
    if (!wide_function || !wide_json) {
        library_log("a page of object " + id_text(object_id) +
                    " called with a text that is not UTF-8");
        return false;
    }
    Page_event event(std::move(*wide_function), std::move(*wide_json));
    tree_.dispatch(object_id, event);
    return true;
}

std::uint32_t Ui_library::take_script_calls(TarnisHeadlessScriptCallFn callback, void* context) {
    // Taken first: a callback may make the host call a page again.
    const Script_calls calls = std::exchange(script_calls_, {});
    // With no callback, the calls are still counted and cleared.
    if (callback != nullptr) {
        for (const Script_call& call : calls) {
            callback(context, call.object_id, call.function.c_str(), call.parameter.c_str());
        }
    }
    return static_cast<std::uint32_t>(calls.size());
}

}  // namespace tarnis_fact
