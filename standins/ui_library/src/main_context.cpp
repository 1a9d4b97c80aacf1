/*
 * Posts a task to GLib's default main context as a one-shot idle source at default priority. The
 * source owns a heap copy of the task and deletes it, through drop_task, when the source goes.
 */
#include "main_context.h"

#include <glib.h>

namespace tarnis_fact {

namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void post_to_main_context(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), drop_task);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace tarnis_fact
