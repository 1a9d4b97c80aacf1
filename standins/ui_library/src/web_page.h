#pragma once

// A web window as GTK shows it: an undecorated top-level window filled by a WebKit view whose
// page talks to the library through the injected scripts, and to the helper's communication
// centre through the page bridge. Only the page's own top document is served (page_guard.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "native_part.h"
#include "package_format.h"
#include "page_guard.h"

namespace tarnis_fact {

// A page's tarnis.callHost(function name, JSON text).
using Host_call = std::function<void(const std::string& function, const std::string& json)>;

class Web_page : public std::enable_shared_from_this<Web_page> {
public:
    // Opens the window hidden (realised, so it has its X11 id) and starts loading the page.
    static std::shared_ptr<Web_page> open(const Object_description& description,
                                          const std::string& url,
                                          Host_call on_host_call);
    // Leaves the page bridge and closes the window.
    ~Web_page();
    Web_page(const Web_page&) = delete;
    Web_page& operator=(const Web_page&) = delete;

    // The rectangle is in the screen's pixels, as the host measures the work area.
    void place(const Tarnis::TRect& rect);
    void show_window(bool visible);
    void show_view(bool visible);
    std::uintptr_t window_id() const { return window_id_; }
    bool call_function(const std::string& function, const std::string& parameter);

private:
    Web_page(const Object_description& description, const std::string& url, Host_call on_host_call);

    static gboolean on_script_message(WebKitUserContentManager* content,
                                      JSCValue* message,
                                      WebKitScriptMessageReply* reply,
                                      gpointer page);
    static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer page);
    static void on_web_process_ended(WebKitWebView* view,
                                     WebKitWebProcessTerminationReason reason,
                                     gpointer page);
    static gboolean on_load_failed(WebKitWebView* view,
                                   WebKitLoadEvent event,
                                   gchar* uri,
                                   GError* error,
                                   gpointer page);
    // A broadcast of the centre, from any thread.
    static void on_broadcast(void* context, const char* name, const char* body);

    void handle_message(const std::string& op,
                        const std::string& name,
                        const std::string& body,
                        JSCValue* message,
                        WebKitScriptMessageReply* reply);
    // False when the view shows no document of the page's origin.
    bool run_script(const std::string& script);
    // The context the page's subscriptions carry: the page's serial number, never an address,
    // so a late broadcast for a closed page finds nothing rather than a reused address.
    void* bridge_context() const;

    const std::uint64_t serial_;
    const Host_call on_host_call_;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    std::uintptr_t window_id_ = 0;
    std::set<std::string> subscriptions_;
    std::optional<Page_guard> guard_;
};

// The two objects of a web window share the page: the window object moves and shows the
// window, the view object shows the view; both run scripts in the page.
class Web_window_part final : public Native_part {
public:
    explicit Web_window_part(std::shared_ptr<Web_page> page) : page_(std::move(page)) {}
    void place(const Tarnis::TRect& rect) override { page_->place(rect); }
    void show(bool visible) override { page_->show_window(visible); }
    std::uintptr_t window_id() override { return page_->window_id(); }
    bool call_page_function(const std::string& function, const std::string& parameter) override {
        return page_->call_function(function, parameter);
    }

private:
    std::shared_ptr<Web_page> page_;
};

// The view always fills its window; its rectangle is only kept by its object.
class Web_view_part final : public Native_part {
public:
    explicit Web_view_part(std::shared_ptr<Web_page> page) : page_(std::move(page)) {}
    void place(const Tarnis::TRect&) override {}
    void show(bool visible) override { page_->show_view(visible); }
    std::uintptr_t window_id() override { return page_->window_id(); }
    bool call_page_function(const std::string& function, const std::string& parameter) override {
        return page_->call_function(function, parameter);
    }

private:
    std::shared_ptr<Web_page> page_;
};

}  // namespace tarnis_fact
