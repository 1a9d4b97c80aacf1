#pragma once

// What the web windows of the process share: one web context for the library's life (one
// network process, with the document-viewer cache model, refusing every download), the
// injected scripts, the windows waiting to be destroyed, and one view kept for the next page.
// Starting a web process is most of the time a window takes to show its page, so the view of a
// closed window (or, before the first window, a view made when the library starts) waits on an
// empty page with its web process running, and the next page loads into it. Reusing the view
// also spares WebKit making a new one per window, which it never wholly frees.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <vector>

namespace tarnis_fact {

class Gtk_session {
public:
    // A page's view and its content manager, which holds the injected scripts and the
    // bridge's channel; one reference to each for whoever holds them.
    struct Page_view {
        WebKitWebView* view = nullptr;
        WebKitUserContentManager* content = nullptr;
    };

    // The process's session, made at first use; GTK must have started (start_gtk). It lives
    // as long as the process, as GTK does.
    static Gtk_session& get();

    // Starts a view waiting for the next page at the next idle moment of the main context,
    // unless one waits already.
    void prepare_next_page();
    // The view for a page about to open: the waiting one once its empty page has loaded, else
    // a new one.
    Page_view open_page();

    // Destroys the page's window at the next iteration of the main context (a window may be
    // closed from inside a signal of its own page); its view then waits for the next page, or
    // is dropped when one waits already. The page has let go of the view's signals.
    void close_page_later(GtkWidget* window, Page_view page_view);
    // The library ends: destroys every window still waiting, the waiting view and the context,
    // so that none of WebKit's processes outlives the library.
    void end();

private:
    struct Closing {
        // None for a waiting view that is dropped.
        GtkWidget* window;
        Page_view page_view;
    };

    Gtk_session();
    Page_view new_view();
    // Closes what waits to be closed at the next iteration of the main context.
    void close_soon();
    // Destroys the windows waiting to be destroyed and drops their views; with `keep_a_view`,
    // one window's view is kept to wait for the next page when none waits yet.
    void close_pending(bool keep_a_view);
    void keep_waiting(Page_view page_view);
    void drop_waiting_view();
    static void drop(Page_view page_view);

    static gboolean on_idle(gpointer session);
    static gboolean on_prepare(gpointer session);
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
    // Refused downloads are told once while pages are open, so a page cannot flood the log.
    bool download_refusal_told_ = false;
    std::size_t open_pages_ = 0;
    Page_view waiting_;
    bool waiting_ready_ = false;
    std::vector<Closing> closing_;
    guint idle_source_ = 0;
    guint prepare_source_ = 0;
};

}  // namespace tarnis_fact
