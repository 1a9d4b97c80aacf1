#pragma once

// What the web windows of the process share: one web context for the library's life (one
// network process, with the document-viewer cache model, refusing every download), the
// injected scripts, the windows waiting to be destroyed, and one view kept ready for the next
// page. Starting a web process is most of the time a window takes to show its page, so a view
// whose web process has started (on an empty page) waits for it; each page still has a web
// process of its own, which ends with it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <vector>

namespace tarnis_fact {

class Gtk_session {
public:
    // A page's view and its content manager, which holds the injected scripts and the
    // bridge's channel; one reference to each for whoever takes them.
    struct Page_view {
        WebKitWebView* view = nullptr;
        WebKitUserContentManager* content = nullptr;
    };

    // The process's session, made at first use; GTK must have started (start_gtk). It lives
    // as long as the process, as GTK does.
    static Gtk_session& get();

    // Starts the view that waits for the next page, unless one waits already or the display
    // has gone away.
    void prepare_next_page();
    // The view for a page about to open: the waiting one once its web process has started,
    // else a new one.
    Page_view open_page();

    // Destroys the page's window, then drops the references, at the next iteration of the main
    // context: a window may be closed from inside a signal of its own page. A view waits for
    // the next page once the window is gone.
    void close_page_later(GtkWidget* window, std::vector<gpointer> references);
    // The library ends: destroys every window still waiting, the waiting view and the context,
    // so that none of WebKit's processes outlives the library.
    void end();

private:
    struct Closing {
        // None for a waiting view whose web process ended.
        GtkWidget* window;
        std::vector<gpointer> references;
    };

    Gtk_session();
    Page_view new_view();
    void close_later(Closing closing);
    // Destroys the windows waiting to be destroyed; false when there were none.
    bool close_pending();
    void drop_waiting_view();
    static gboolean on_idle(gpointer session);
    static void on_waiting_view_loaded(WebKitWebView* view,
                                       WebKitLoadEvent event,
                                       gpointer session);
    static void on_waiting_view_ended(WebKitWebView* view,
                                      WebKitWebProcessTerminationReason reason,
                                      gpointer session);
    static void on_download_started(WebKitWebContext* context,
                                    WebKitDownload* download,
                                    gpointer session);

    WebKitWebContext* context_ = nullptr;
    WebKitUserScript* bridge_script_;
    WebKitUserScript* page_script_;
    Page_view waiting_;
    bool waiting_ready_ = false;
    // Refused downloads are told once while pages are open, so a page cannot flood the log.
    bool download_refusal_told_ = false;
    std::size_t open_pages_ = 0;
    std::vector<Closing> closing_;
    guint idle_source_ = 0;
};

}  // namespace tarnis_fact
