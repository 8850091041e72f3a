/*
 * Shows GTK native file choosers on behalf of worker threads. run_on_main_loop registers a
 * Pending, posts the chooser's creation to the main loop and blocks on a future. That future is
 * settled either by on_response or, once the loop is over, by close, which also makes later calls
 * return cancelled at once. A Pending can be answered from both sides, so its flag lets only the
 * first answer through, and its promise is set once.
 */
#include "host/shell/dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>

#include "host/shell/application.h"
#include "host/shell/gobject_ptr.h"
#include "host/shell/main_thread.h"

namespace shell {

// One dialog's answer, given once: by the user, or as a cancellation when the dialogs close.
struct GtkDialogs::Pending {
  // Guards the flag, because close and the dialog's response run on different threads.
  std::mutex mutex;
  bool answered = false;
  std::promise<DialogChoice> choice;

  void answer(DialogChoice value) {
    std::lock_guard lock(mutex);
    if (answered) return;
    answered = true;
    choice.set_value(std::move(value));
  }
};

namespace {

// No file counts as cancelled; a file without a local path comes back as not_local, with its URI
// in the reason.
DialogChoice choice_of(GtkFileChooser* chooser) {
  GObjectPtr<GFile> file(gtk_file_chooser_get_file(chooser));
  if (!file) return {};
  char* path = g_file_get_path(file.get());
  if (path != nullptr) {
    DialogChoice choice{std::filesystem::path(path), std::nullopt};
    g_free(path);
    return choice;
  }
  char* uri = g_file_get_uri(file.get());
  DialogChoice choice{std::nullopt, std::string(uri) + " has no local path"};
  g_free(uri);
  return choice;
}

void on_response(GtkNativeDialog* native, int response, gpointer data) {
  // Takes back ownership of the heap copy of the shared pointer handed to the signal at connection
  // and frees it when the handler returns.
  std::unique_ptr<std::shared_ptr<GtkDialogs::Pending>> pending(
      static_cast<std::shared_ptr<GtkDialogs::Pending>*>(data));
  // Escape, the close button and the cancel button all answer something other than accept.
  (*pending)->answer(response == GTK_RESPONSE_ACCEPT ? choice_of(GTK_FILE_CHOOSER(native))
                                                     : DialogChoice{});
  // Drops the reference from gtk_file_chooser_native_new, ending the dialog.
  g_object_unref(native);
}

void add_filter(GtkFileChooser* chooser, const FileFilter& filter) {
  GObjectPtr<GtkFileFilter> gtk_filter(gtk_file_filter_new());
  gtk_file_filter_set_name(gtk_filter.get(), filter.name.c_str());
  for (const auto& extension : filter.extensions) {
    gtk_file_filter_add_suffix(gtk_filter.get(), extension.c_str());
  }
  gtk_file_chooser_add_filter(chooser, gtk_filter.get());
}

GtkWindow* active_window() {
  GApplication* application = g_application_get_default();
  // Without a GtkApplication as the default application there is no parent, and the dialog opens
  // with no transient window.
  if (application == nullptr || !GTK_IS_APPLICATION(application)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

}  // namespace

// Shows a chooser on the main loop and waits on this thread until the user has answered.
DialogChoice GtkDialogs::run_on_main_loop(std::function<GtkFileChooserNative*()> create) {
  // Waiting on the future below from the main thread would block the loop that has to show the
  // dialog, so this can never finish.
  if (g_main_context_is_owner(g_main_context_default())) {
    fatal("a file dialog was asked for on the main thread, which must keep running to show it");
  }
  auto pending = std::make_shared<Pending>();
  auto answer = pending->choice.get_future();
  {
    std::lock_guard lock(mutex_);
    // After close the loop may no longer run, so nothing is shown and the answer is cancelled at
    // once.
    if (closed_) return {};
    // Registered before the dialog is posted, so a close that comes before the dialog appears
    // still answers it.
    pending_.push_back(pending);
  }
  on_main_thread([create = std::move(create), pending] {
    GtkFileChooserNative* native = create();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // The heap copy keeps the Pending alive until the response, independent of this thread's
    // reference.
    g_signal_connect(native, "response", G_CALLBACK(on_response),
                     new std::shared_ptr<Pending>(pending));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
  auto choice = answer.get();
  std::lock_guard lock(mutex_);
  // Only this function removes entries, so the pending entry is still in the list here.
  pending_.erase(std::find(pending_.begin(), pending_.end(), pending));
  return choice;
}

void GtkDialogs::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // closed_ is set under the same mutex as registration, so a caller either sees it closed or gets
  // its pending entry answered here.
  for (const auto& pending : pending_) pending->answer({});
}

DialogChoice GtkDialogs::pick_file(const OpenDialog& dialog) {
  // The dialog is copied into the closure, which runs later on the main thread.
  return run_on_main_loop([dialog] {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        nullptr, active_window(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    add_filter(GTK_FILE_CHOOSER(native), dialog.filter);
    return native;
  });
}

DialogChoice GtkDialogs::pick_save_location(const SaveDialog& dialog) {
  return run_on_main_loop([dialog] {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        nullptr, active_window(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    add_filter(chooser, dialog.filter);
    // An absent or empty folder leaves the starting folder to the dialog.
    if (dialog.folder && !dialog.folder->empty()) {
      GObjectPtr<GFile> folder(g_file_new_for_path(dialog.folder->c_str()));
      // A folder that is gone leaves the dialog where it would start anyway.
      gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
    }
    gtk_file_chooser_set_current_name(chooser, dialog.default_name.c_str());
    return native;
  });
}

}  // namespace shell
