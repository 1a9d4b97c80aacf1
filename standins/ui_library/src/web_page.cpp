#include "web_page.h"

#include <gdk/gdkx.h>

#include <map>
#include <optional>
#include <utility>

#include "display_mode.h"
#include "gtk_session.h"
#include "library_log.h"
#include "main_context.h"
#include "page_bridge.h"
#include "page_script.h"
#include "screen_pixels.h"

namespace tarnis_fact {

namespace {

// Pages by serial number; the main thread alone touches them.
std::map<std::uint64_t, std::weak_ptr<Web_page>>& live_pages() {
    static std::map<std::uint64_t, std::weak_ptr<Web_page>> pages;
    return pages;
}

std::uint64_t next_serial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

std::string text_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value != nullptr && jsc_value_is_string(value)) {
        gchar* utf8 = jsc_value_to_string(value);
        text = utf8;
        g_free(utf8);
    }
    if (value != nullptr) {
        g_object_unref(value);
    }
    return text;
}

void answer_text(WebKitScriptMessageReply* reply, JSCContext* context, const char* text) {
    JSCValue* value = jsc_value_new_string(context, text);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// A page's answer kept while a worker runs its service.
class Pending_reply {
public:
    Pending_reply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(static_cast<JSCContext*>(g_object_ref(context))) {}
    ~Pending_reply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    Pending_reply(const Pending_reply&) = delete;
    Pending_reply& operator=(const Pending_reply&) = delete;

    void answer(const std::string& text) { answer_text(reply_, context_, text.c_str()); }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// The centre calls back on its worker; the page is answered on the main thread, which alone
// holds the reply from here on, so WebKit's objects are released there too.
void on_async_result(void* context, const char* result, const char*) {
    post_to_main_context([pending = static_cast<Pending_reply*>(context),
                          text = std::string(result != nullptr ? result : "")] {
        const std::unique_ptr<Pending_reply> owned(pending);
        owned->answer(text);
    });
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
    }
    if (error != nullptr) {
        library_log(std::string("a script failed in the page: ") + error->message);
        g_error_free(error);
    }
}

// The host places its windows itself. X window managers follow the place a window asks for,
// and so do some Wayland compositors for XWayland's windows, but not all: Weston's shows them
// where it likes. A window the window manager does not manage (override-redirect, as GTK's
// popups are) is placed by the X server itself, and a compositor shows it there. It takes no
// part in the desktop's focus or task list, which a page read and closed with the mouse does
// not need.
GtkWindowType window_type() {
    return in_wayland_session() ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL;
}

}  // namespace

std::shared_ptr<Web_page> Web_page::open(const Object_description& description,
                                         const std::string& url,
                                         Host_call on_host_call) {
    std::shared_ptr<Web_page> page(new Web_page(description, url, std::move(on_host_call)));
    live_pages().emplace(page->serial_, page);
    return page;
}

Web_page::Web_page(const Object_description& description,
                   const std::string& url,
                   Host_call on_host_call)
    : serial_(next_serial()), on_host_call_(std::move(on_host_call)) {
    const Gtk_session::Page_view page_view = Gtk_session::get().open_page();
    view_ = page_view.view;
    content_ = page_view.content;
    const std::string signal =
        std::string("script-message-with-reply-received::") + page_channel_name;
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_script_message), this);
    guard_.emplace(view_, url);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);

    window_ = gtk_window_new(window_type());
    g_object_ref(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_title(window, description.title.c_str());
    gtk_window_set_default_size(window, description.width, description.height);
    gtk_window_move(window, description.x, description.y);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    // Realised while hidden, so the host can title the native window before showing it.
    gtk_widget_realize(window_);
    GdkWindow* native = gtk_widget_get_window(window_);
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
        window_id_ = gdk_x11_window_get_xid(native);
    }
    webkit_web_view_load_uri(view_, url.c_str());
}

Web_page::~Web_page() {
    live_pages().erase(serial_);
    g_signal_handlers_disconnect_by_data(content_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    if (!subscriptions_.empty()) {
        if (const std::optional<js_bridge_table> bridge = find_page_bridge()) {
            bridge->unregister_broadcasts(bridge_context());
        }
    }
    // Before the view is handed on: it may show another page from now on.
    guard_.reset();
    gtk_widget_hide(window_);
    Gtk_session::get().close_page_later(window_, {view_, content_});
}

void Web_page::place(const Tarnis::TRect& rect) {
    const Tarnis::TRect page_rect = to_page_pixels(rect, window_scale());
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_move(window, page_rect.left, page_rect.top);
    gtk_window_resize(window, page_rect.right - page_rect.left, page_rect.bottom - page_rect.top);
}

void Web_page::show_window(bool visible) {
    gtk_widget_set_visible(window_, visible);
}

void Web_page::show_view(bool visible) {
    gtk_widget_set_visible(GTK_WIDGET(view_), visible);
}

bool Web_page::call_function(const std::string& function, const std::string& parameter) {
    return run_script(page_call_script(function, parameter));
}

bool Web_page::run_script(const std::string& script) {
    if (!guard_->admits_script()) {
        return false;
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        on_script_done, nullptr);
    return true;
}

void* Web_page::bridge_context() const {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial_));
}

gboolean Web_page::on_script_message(WebKitUserContentManager*,
                                     JSCValue* message,
                                     WebKitScriptMessageReply* reply,
                                     gpointer page) {
    // The host may close this very page while it handles the call; the page stays until the
    // answer is out.
    const std::shared_ptr<Web_page> self = static_cast<Web_page*>(page)->shared_from_this();
    // Asked at every message, not once at load: the window may show another document by now.
    // A refused sender gets no answer at all.
    const std::string sender = jsc_value_is_object(message) ? text_property(message, "url") : "";
    if (!self->guard_->admits_message(sender)) {
        return TRUE;
    }
    self->handle_message(text_property(message, "op"), text_property(message, "name"),
                         text_property(message, "body"), message, reply);
    return TRUE;
}

void Web_page::handle_message(const std::string& op,
                              const std::string& name,
                              const std::string& body,
                              JSCValue* message,
                              WebKitScriptMessageReply* reply) {
    if (op == "callHost") {
        on_host_call_(name, body);
        return;
    }
    const std::optional<js_bridge_table> bridge = find_page_bridge();
    if (!bridge) {
        webkit_script_message_reply_return_error_message(
            reply, "tarnis: the helper's communication centre is not reachable");
        return;
    }
    if (op == "callService") {
        char* result = nullptr;
        bridge->call_service(name.c_str(), body.c_str(), &result);
        answer_text(reply, jsc_value_get_context(message), result != nullptr ? result : "");
        if (result != nullptr) {
            bridge->free_result(result);
        }
    } else if (op == "callServiceAsync") {
        auto* pending = new Pending_reply(reply, jsc_value_get_context(message));
        bridge->asyn_call_service(name.c_str(), body.c_str(), pending, on_async_result, "");
    } else if (op == "sendBroadcast") {
        bridge->send_broadcast(name.c_str(), body.c_str());
    } else if (op == "onBroadcast") {
        if (subscriptions_.insert(name).second) {
            bridge->register_js_broadcast(name.c_str(), bridge_context(), on_broadcast);
        }
        answer_text(reply, jsc_value_get_context(message), "");
    } else {
        webkit_script_message_reply_return_error_message(reply, "tarnis: unknown operation");
    }
}

void Web_page::on_broadcast(void* context, const char* name, const char* body) {
    const auto serial = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context));
    post_to_main_context([serial, name = std::string(name != nullptr ? name : ""),
                          body = std::string(body != nullptr ? body : "")] {
        const auto found = live_pages().find(serial);
        if (found == live_pages().end()) {
            return;
        }
        if (const std::shared_ptr<Web_page> page = found->second.lock()) {
            page->run_script(broadcast_delivery_script(name, body));
        }
    });
}

gboolean Web_page::on_delete(GtkWidget*, GdkEvent*, gpointer) {
    // The host owns its windows: a close request of the window manager is not obeyed.
    return TRUE;
}

void Web_page::on_web_process_ended(WebKitWebView*,
                                    WebKitWebProcessTerminationReason reason,
                                    gpointer) {
    library_log(reason == WEBKIT_WEB_PROCESS_CRASHED ? "a page's web process crashed"
                                                     : "a page's web process was ended");
}

gboolean Web_page::on_load_failed(WebKitWebView*,
                                  WebKitLoadEvent,
                                  gchar* uri,
                                  GError* error,
                                  gpointer) {
    // Loads the page's guard refused or stopped are told by the guard; a load another one
    // replaced is no failure.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        return FALSE;
    }
    library_log(std::string("the page ") + (uri != nullptr ? uri : "") +
                " did not load: " + (error != nullptr ? error->message : "no reason"));
    return FALSE;
}

}  // namespace tarnis_fact
