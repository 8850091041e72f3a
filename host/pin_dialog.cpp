/*
 * Shows a modal GTK prompt for a token's PIN and hands the typed secret to a worker thread that
 * blocks until the prompt is answered. `ask` registers a shared `Pending` record under `mutex_`,
 * posts `show` to the main thread, then waits on that record. The dialog's response and destroy
 * handlers, and `close`, all answer the same record, and only the first answer counts. `closed_`
 * and the list of waiting records let `close` cancel every outstanding prompt once the main loop
 * has ended. `texts_for` builds the Spanish or English wording, including the retry and last-try
 * warning.
 */
#include "host/pin_dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <functional>

#include "host/shell/application.h"
#include "host/shell/languages.h"
#include "host/shell/main_thread.h"

namespace pin_dialog {

using certstore::PinRequest;
using certstore::Secret;

// One question on its way to the user; answered exactly once, by the dialog or by `close`.
struct PinDialog::Pending {
  // Guards `answered` and `pin`; `changed` is notified once `answered` becomes true.
  std::mutex mutex;
  std::condition_variable changed;
  bool answered = false;
  std::optional<Secret> pin;

  // The first call wins and later ones return early. This keeps the destroy handler's `nullopt`,
  // which follows every response, from overwriting a PIN the user already gave.
  void answer(std::optional<Secret> value) {
    std::lock_guard lock(mutex);
    if (answered) return;
    answered = true;
    pin = std::move(value);
    changed.notify_all();
  }

  // The predicate handles spurious wakeups and an answer that arrived before this call began
  // waiting.
  std::optional<Secret> wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return answered; });
    return std::move(pin);
  }
};

namespace {

using Pending = PinDialog::Pending;

// Prefers the focused window and falls back to the first in the application's list. It returns
// nullptr when there is no GtkApplication or no window, and the dialog then has no parent.
GtkWindow* main_window() {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !GTK_IS_APPLICATION(application)) return nullptr;
  auto* gtk_application = GTK_APPLICATION(application);
  if (GtkWindow* active = gtk_application_get_active_window(gtk_application)) return active;
  GList* windows = gtk_application_get_windows(gtk_application);
  return windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
}

// Wraps at about 48 characters and aligns left; used for the message and the warning.
GtkWidget* wrapped_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

// `data` is the heap `shared_ptr` connected in `show`, and the entry is found through the "pin"
// object data. The entry is cleared after its text is copied into the `Secret`.
void on_response(GtkDialog* dialog, int response, gpointer data) {
  auto& pending = *static_cast<std::shared_ptr<Pending>*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    auto* entry = GTK_EDITABLE(g_object_get_data(G_OBJECT(dialog), "pin"));
    pending->answer(Secret(gtk_editable_get_text(entry)));
    gtk_editable_set_text(entry, "");
  } else {
    // Cancel, Escape and the window's close button.
    pending->answer(std::nullopt);
  }
  // Destroying the dialog also fires "destroy", whose `nullopt` answer is ignored because this one
  // came first.
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// Must run on the main thread. Each signal connection gets its own heap copy of the `shared_ptr`,
// which `release` deletes when the handler is dropped. `Pending` therefore outlives the worker's
// wait for as long as the dialog can still answer.
void show(const Texts& texts, const std::shared_ptr<Pending>& pending) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      texts.title.c_str(), main_window(),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT |
                                  GTK_DIALOG_USE_HEADER_BAR),
      texts.cancel.c_str(), GTK_RESPONSE_CANCEL, texts.accept.c_str(), GTK_RESPONSE_ACCEPT,
      nullptr);
  // Together with "activates-default" on the entry, Enter answers Accept.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  for (auto setter : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom,
                      gtk_widget_set_margin_start, gtk_widget_set_margin_end}) {
    setter(box, 18);
  }
  gtk_box_append(GTK_BOX(box), wrapped_label(texts.message));
  if (!texts.warning.empty()) {
    GtkWidget* warning = wrapped_label(texts.warning);
    gtk_widget_add_css_class(warning, "error");
    gtk_box_append(GTK_BOX(box), warning);
  }
  GtkWidget* label = gtk_label_new(texts.entry.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* entry = gtk_password_entry_new();
  gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
  g_object_set(entry, "activates-default", TRUE, nullptr);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 texts.entry.c_str(), -1);
  gtk_box_append(GTK_BOX(box), label);
  gtk_box_append(GTK_BOX(box), entry);
  gtk_box_append(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box);
  // Lets `on_response` reach the entry without extra captured state.
  g_object_set_data(G_OBJECT(dialog), "pin", entry);

  auto release = [](gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<Pending>*>(data);
  };
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                        new std::shared_ptr<Pending>(pending), release, GConnectFlags(0));
  // Destroyed with the main window, the dialog answers nothing: that counts as a cancel.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          (*static_cast<std::shared_ptr<Pending>*>(data))->answer(std::nullopt);
                        }),
                        new std::shared_ptr<Pending>(pending), release, GConnectFlags(0));
  // Presents the dialog first, then focuses the entry so the user can type at once.
  gtk_window_present(GTK_WINDOW(dialog));
  gtk_widget_grab_focus(entry);
}

}  // namespace

// The warning is built in two parts. `retry` sets the wrong-PIN sentence, and `final_try` appends
// the last-try sentence, with a space only when a sentence already precedes it. For example, both
// flags give "The PIN was not correct. Try again. Last try: …", while `final_try` alone gives just
// "Last try: …".
Texts texts_for(const PinRequest& request, bool spanish) {
  Texts texts;
  if (spanish) {
    texts.title = "PIN necesario";
    texts.message =
        "Escriba el PIN o la contraseña de «" + request.token + "» para firmar con su clave.";
    if (request.retry) texts.warning = "El PIN no era correcto. Vuelva a intentarlo.";
    if (request.final_try) {
      texts.warning += std::string(texts.warning.empty() ? "" : " ") +
                       "Último intento: otro PIN incorrecto bloqueará el dispositivo.";
    }
    texts.entry = "PIN o contraseña";
    texts.cancel = "Cancelar";
    texts.accept = "Aceptar";
  } else {
    texts.title = "PIN required";
    texts.message =
        "Enter the PIN or password of \u201c" + request.token + "\u201d to sign with its key.";
    if (request.retry) texts.warning = "The PIN was not correct. Try again.";
    if (request.final_try) {
      texts.warning += std::string(texts.warning.empty() ? "" : " ") +
                       "Last try: one more wrong PIN will lock the device.";
    }
    texts.entry = "PIN or password";
    texts.cancel = "Cancel";
    texts.accept = "OK";
  }
  return texts;
}

// Blocking the main thread would stop the dialog from ever appearing, so that case is fatal. The
// record is registered before the dialog is posted, so `close` can answer it even before `show`
// runs.
std::optional<Secret> PinDialog::ask(const PinRequest& request) {
  if (g_main_context_is_owner(g_main_context_default())) {
    shell::fatal(
        "a PIN prompt was asked for on the main thread, which must keep running to show it");
  }
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mutex_);
    // After `close`, prompts return `nullopt` at once without showing anything.
    if (closed_) return std::nullopt;
    pending_.push_back(pending);
  }
  // The texts are built here, on the calling thread, and copied into the task.
  shell::on_main_thread(
      [texts = texts_for(request, shell::prefers_spanish(shell::user_languages())), pending] {
        show(texts, pending);
      });

  auto pin = pending->wait();
  std::lock_guard lock(mutex_);
  // The record is always still in the list, because `close` answers records but only this call
  // removes them.
  pending_.erase(std::find(pending_.begin(), pending_.end(), pending));
  return pin;
}

// Each waiting worker wakes with `nullopt` and removes its own record. Any dialog still on screen
// can answer later, but that answer is ignored.
void PinDialog::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& pending : pending_) pending->answer(std::nullopt);
}

}  // namespace pin_dialog
