#include "host/shell/main_thread.h"

#include <glib.h>

namespace shell {

void on_main_thread(std::function<void()> task) {
  GMainContext* main_context = g_main_context_default();
  if (g_main_context_is_owner(main_context)) {
    task();
    return;
  }
  // Always queued from elsewhere: g_main_context_invoke would run the task on the calling thread
  // whenever no loop holds the context, as before the loop starts or once it has ended (a
  // command finishing while the program shuts down), and GTK and WebKit objects would then be
  // touched from a worker thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main_context);
  g_source_unref(source);
}

void unref_on_main_thread(gpointer object) {
  if (g_main_context_is_owner(g_main_context_default())) {
    g_object_unref(object);
    return;
  }
  // Queued with the object alone, so that nothing of the caller's has to outlive the call.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      object, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace shell
