#include "host/shell/main_thread.h"

#include <glib.h>

// GLib's locks are invisible to ThreadSanitizer (they are futexes in an uninstrumented library),
// so the hand-over of a task to the main loop is declared to it.
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateHappensBefore(const char* file, int line, const volatile void* address);
extern "C" void AnnotateHappensAfter(const char* file, int line, const volatile void* address);
#define HANDED_OVER(address) AnnotateHappensBefore(__FILE__, __LINE__, address)
#define TAKEN_OVER(address) AnnotateHappensAfter(__FILE__, __LINE__, address)
#else
#define HANDED_OVER(address) static_cast<void>(address)
#define TAKEN_OVER(address) static_cast<void>(address)
#endif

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
  auto* handed = new std::function<void()>(std::move(task));
  HANDED_OVER(handed);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        TAKEN_OVER(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      handed,
      [](gpointer data) {
        TAKEN_OVER(data);
        delete static_cast<std::function<void()>*>(data);
      });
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
