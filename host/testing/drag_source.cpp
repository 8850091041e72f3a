// A small window that offers the files named on its command line for dragging, so that
// end-to-end tests can drop real files on the program with a pointer driven by xdotool.
#include <gtk/gtk.h>

namespace {

GSList* files_to_offer = nullptr;

GdkContentProvider* on_prepare(GtkDragSource*, double, double, gpointer) {
  GdkFileList* list = gdk_file_list_new_from_list(files_to_offer);
  GdkContentProvider* content = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
  g_boxed_free(GDK_TYPE_FILE_LIST, list);
  return content;
}

void on_activate(GtkApplication* application, gpointer) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  GtkWidget* label = gtk_label_new("drag me");
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(on_prepare), nullptr);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = argc - 1; i >= 1; --i) {
    files_to_offer = g_slist_prepend(files_to_offer, g_file_new_for_commandline_arg(argv[i]));
  }
  GtkApplication* application =
      gtk_application_new("app.vellumark.DragSource", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
  char* program[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, program);
  g_object_unref(application);
  g_slist_free_full(files_to_offer, g_object_unref);
  return status;
}
