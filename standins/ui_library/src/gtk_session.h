#pragma once

// What the open web windows of the process share: one web context (one set of web processes,
// with the document-viewer cache model, refusing every download), the injected scripts, and
// the windows waiting to be destroyed. The context lives only while a page is open: WebKit's
// network process ends with it, so a closed window leaves no process behind.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <vector>

namespace tarnis_fact {

class Gtk_session {
public:
    // The process's session, made at first use; GTK must have started (start_gtk). It lives
    // as long as the process, as GTK does.
    static Gtk_session& get();

    // The context for a page about to open; made again after the last page has closed.
    WebKitWebContext* open_page();
    // Both go into the top frame only: the bridge's script into the library's own world.
    WebKitUserScript* bridge_script() const { return bridge_script_; }
    WebKitUserScript* page_script() const { return page_script_; }

    // Destroys the page's window, then drops the references, at the next iteration of the main
    // context: a window may be closed from inside a signal of its own page. The context goes
    // once no page is open.
    void close_page_later(GtkWidget* window, std::vector<gpointer> references);
    // Destroys every window still waiting (the library ends).
    void close_pending();

private:
    Gtk_session();
    static gboolean on_idle(gpointer session);
    static void on_download_started(WebKitWebContext* context,
                                    WebKitDownload* download,
                                    gpointer session);

    struct Closing {
        GtkWidget* window;
        std::vector<gpointer> references;
    };

    WebKitWebContext* context_ = nullptr;
    WebKitUserScript* bridge_script_;
    WebKitUserScript* page_script_;
    // Refused downloads are told once a context, so a page cannot flood the log.
    bool download_refusal_told_ = false;
    std::size_t open_pages_ = 0;
    std::vector<Closing> closing_;
    guint idle_source_ = 0;
};

}  // namespace tarnis_fact
