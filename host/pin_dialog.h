#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "certstore/prompt.h"

// The host's own PIN and password dialog, shown when a token or a protected browser database
// needs its PIN to sign: modal over the main window, in Spanish or English by the same rule as the
// menu.
namespace pin_dialog {

struct Texts {
  std::string title;
  std::string message;  // names the token
  std::string warning;  // the previous PIN was wrong, the next try is the last; empty otherwise
  std::string entry;    // the PIN field's label
  std::string cancel;
  std::string accept;
};

Texts texts_for(const certstore::PinRequest& request, bool spanish);

class PinDialog final : public certstore::Prompt {
 public:
  // Shows the dialog on the main loop and blocks the calling worker thread until the user answers
  // it. Never call it on the main thread.
  std::optional<certstore::Secret> ask(const certstore::PinRequest& request) override;

  // The main loop has ended: the dialogs still waiting, and any asked for later, are cancelled.
  void close();

  struct Pending;

 private:
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace pin_dialog
