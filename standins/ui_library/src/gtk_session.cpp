#include "gtk_session.h"

#include <malloc.h>

#include <utility>

#include "display_mode.h"
#include "library_log.h"
#include "page_script.h"

namespace tarnis_fact {

namespace {

// A waiting view shows this: its web process runs, and the page's own load replaces it there.
constexpr char waiting_page[] = "about:blank";

}  // namespace

Gtk_session& Gtk_session::get() {
    static Gtk_session* session = new Gtk_session();
    return *session;
}

Gtk_session::Gtk_session()
    : bridge_script_(webkit_user_script_new_for_world(injected_bridge_script(),
                                                      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      bridge_world_name,
                                                      nullptr,
                                                      nullptr)),
      page_script_(webkit_user_script_new(injected_page_script(),
                                          WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                          nullptr,
                                          nullptr)) {}

void Gtk_session::prepare_next_page() {
    if (waiting_.view != nullptr || prepare_source_ != 0) {
        return;
    }
    // Low priority: whatever the host does at that moment comes first.
    prepare_source_ = g_idle_add_full(G_PRIORITY_LOW, on_prepare, this, nullptr);
}

Gtk_session::Page_view Gtk_session::open_page() {
    ++open_pages_;
    // One still loading its empty page is not taken: that load could end after the page's own
    // had begun.
    if (waiting_.view == nullptr || !waiting_ready_) {
        return new_view();
    }
    g_signal_handlers_disconnect_by_data(waiting_.view, this);
    waiting_ready_ = false;
    return std::exchange(waiting_, {});
}

Gtk_session::Page_view Gtk_session::new_view() {
    if (context_ == nullptr) {
        // Ephemeral: nothing of the pages (cookies, storage, cache) is written to disk.
        context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(content, bridge_script_);
    webkit_user_content_manager_add_script(content, page_script_);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, page_channel_name, bridge_world_name);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", content, nullptr));
    g_object_ref_sink(view);
    return {view, content};
}

void Gtk_session::close_page_later(GtkWidget* window, Page_view page_view) {
    if (--open_pages_ == 0) {
        download_refusal_told_ = false;
    }
    closing_.push_back({window, page_view});
    close_soon();
}

void Gtk_session::close_soon() {
    if (idle_source_ == 0) {
        idle_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_idle, this, nullptr);
    }
}

void Gtk_session::close_pending(bool keep_a_view) {
    if (idle_source_ != 0) {
        g_source_remove(idle_source_);
        idle_source_ = 0;
    }
    // Destroying a window may close another one (its page's last host call), so the list is
    // taken whole before it is walked.
    while (!closing_.empty()) {
        std::vector<Closing> closing = std::exchange(closing_, {});
        for (Closing& page : closing) {
            const bool reuse = keep_a_view && page.window != nullptr && waiting_.view == nullptr &&
                               !display_lost();
            if (reuse) {
                gtk_container_remove(GTK_CONTAINER(page.window), GTK_WIDGET(page.page_view.view));
            }
            if (page.window != nullptr) {
                gtk_widget_destroy(page.window);
                g_object_unref(page.window);
            }
            if (reuse) {
                keep_waiting(page.page_view);
            } else {
                drop(page.page_view);
            }
        }
    }
}

void Gtk_session::keep_waiting(Page_view page_view) {
    waiting_ = page_view;
    waiting_ready_ = false;
    g_signal_connect(waiting_.view, "load-changed", G_CALLBACK(on_waiting_view_loaded), this);
    g_signal_connect(waiting_.view, "web-process-terminated", G_CALLBACK(on_waiting_view_ended),
                     this);
    webkit_web_view_load_uri(waiting_.view, waiting_page);
}

void Gtk_session::end() {
    if (prepare_source_ != 0) {
        g_source_remove(prepare_source_);
        prepare_source_ = 0;
    }
    drop_waiting_view();
    close_pending(false);
    // The views held the context too, so dropping it now ends it, and the network process of
    // its data store with it.
    if (context_ != nullptr) {
        g_object_unref(context_);
        context_ = nullptr;
    }
}

void Gtk_session::drop_waiting_view() {
    if (waiting_.view == nullptr) {
        return;
    }
    g_signal_handlers_disconnect_by_data(waiting_.view, this);
    // Dropped at the next iteration: this may run inside a signal of the view itself.
    closing_.push_back({nullptr, std::exchange(waiting_, {})});
    waiting_ready_ = false;
    close_soon();
}

void Gtk_session::drop(Page_view page_view) {
    g_object_unref(page_view.view);
    g_object_unref(page_view.content);
}

gboolean Gtk_session::on_idle(gpointer session) {
    auto* self = static_cast<Gtk_session*>(session);
    self->idle_source_ = 0;
    self->close_pending(true);
    // A page leaves much of its heap free but mapped; it goes back to the system here.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

gboolean Gtk_session::on_prepare(gpointer session) {
    auto* self = static_cast<Gtk_session*>(session);
    self->prepare_source_ = 0;
    if (self->waiting_.view == nullptr && !display_lost()) {
        self->keep_waiting(self->new_view());
    }
    return G_SOURCE_REMOVE;
}

void Gtk_session::on_waiting_view_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer session) {
    if (event == WEBKIT_LOAD_FINISHED) {
        static_cast<Gtk_session*>(session)->waiting_ready_ = true;
    }
}

void Gtk_session::on_waiting_view_ended(WebKitWebView*,
                                        WebKitWebProcessTerminationReason,
                                        gpointer session) {
    // Dropped, not started again: a web process that cannot live would start for ever. The
    // next closed window waits in its place.
    library_log("the web process waiting for the next page ended");
    static_cast<Gtk_session*>(session)->drop_waiting_view();
}

void Gtk_session::on_download_started(WebKitWebContext*,
                                      WebKitDownload* download,
                                      gpointer session) {
    // Pages never save files: cancelled before a destination is chosen, so nothing is written.
    webkit_download_cancel(download);
    auto* self = static_cast<Gtk_session*>(session);
    if (!self->download_refusal_told_) {
        self->download_refusal_told_ = true;
        library_log("a page's download was cancelled (later ones are cancelled silently)");
    }
}

}  // namespace tarnis_fact
