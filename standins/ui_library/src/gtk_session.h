#pragma once

// What every web window of the process shares: one web context (one set of web processes,
// with the document-viewer cache model), the injected page script, and the windows waiting
// to be destroyed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace tarnis_fact {

class Gtk_session {
public:
    // The process's session, made at first use; GTK must have started (start_gtk). It lives
    // as long as the process, as GTK does.
    static Gtk_session& get();

    WebKitWebContext* context() const { return context_; }
    WebKitUserScript* page_script() const { return page_script_; }

    // Destroys the window, then drops the references, at the next iteration of the main
    // context: a window may be closed from inside a signal of its own page.
    void close_later(GtkWidget* window, std::vector<gpointer> references);
    // Destroys every window still waiting (the library ends).
    void close_pending();

private:
    Gtk_session();
    static gboolean on_idle(gpointer session);

    struct Closing {
        GtkWidget* window;
        std::vector<gpointer> references;
    };

    WebKitWebContext* context_;
    WebKitUserScript* page_script_;
    std::vector<Closing> closing_;
    guint idle_source_ = 0;
};

}  // namespace tarnis_fact
