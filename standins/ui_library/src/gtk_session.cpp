#include "gtk_session.h"

#include <malloc.h>

#include <utility>

#include "library_log.h"
#include "page_script.h"

namespace tarnis_fact {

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

WebKitWebContext* Gtk_session::open_page() {
    if (context_ == nullptr) {
        // Ephemeral: nothing of the pages (cookies, storage, cache) is written to disk.
        context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
        download_refusal_told_ = false;
    }
    ++open_pages_;
    return context_;
}

void Gtk_session::close_page_later(GtkWidget* window, std::vector<gpointer> references) {
    --open_pages_;
    closing_.push_back({window, std::move(references)});
    if (idle_source_ == 0) {
        idle_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_idle, this, nullptr);
    }
}

void Gtk_session::close_pending() {
    if (idle_source_ != 0) {
        g_source_remove(idle_source_);
        idle_source_ = 0;
    }
    // Destroying a window may close another one (its page's last host call), so the list is
    // taken whole before it is walked.
    while (!closing_.empty()) {
        std::vector<Closing> closing = std::exchange(closing_, {});
        for (Closing& window : closing) {
            gtk_widget_destroy(window.window);
            for (gpointer reference : window.references) {
                g_object_unref(reference);
            }
        }
    }
    // The views held the context too, so dropping it now ends it, and the network process of
    // its data store with it.
    if (open_pages_ == 0 && context_ != nullptr) {
        g_object_unref(context_);
        context_ = nullptr;
    }
}

gboolean Gtk_session::on_idle(gpointer session) {
    auto* self = static_cast<Gtk_session*>(session);
    self->idle_source_ = 0;
    self->close_pending();
    // A page leaves much of its heap free but mapped; it goes back to the system here.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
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
