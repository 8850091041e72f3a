#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// GTK's, declared here so that users of the dialogs need not include GTK.
typedef struct _GtkFileChooserNative GtkFileChooserNative;

// The shell's file dialogs. They block the calling worker thread until the user answers; the
// dialog itself lives on the main loop.
namespace shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; matched ignoring case
};

struct OpenDialog {
  FileFilter filter;
};

struct SaveDialog {
  FileFilter filter;
  std::string default_name;
  std::optional<std::filesystem::path> folder;
};

// What the user chose: nothing (the dialog was cancelled or closed), a local path, or an entry
// that has no local path (a remote location), with the reason.
struct DialogChoice {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> not_local;

  bool cancelled() const { return !path && !not_local; }
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Never call these on the main thread: they wait for the main loop to show the dialog.
  virtual DialogChoice pick_file(const OpenDialog& dialog) = 0;
  virtual DialogChoice pick_save_location(const SaveDialog& dialog) = 0;
};

// Native dialogs (the desktop portal's where one runs, GTK's own otherwise), transient for the
// application's active window.
class GtkDialogs final : public DialogService {
 public:
  struct Pending;

  DialogChoice pick_file(const OpenDialog& dialog) override;
  DialogChoice pick_save_location(const SaveDialog& dialog) override;

  // Once the main loop has ended no dialog can be answered: those still waiting, and any asked
  // for later, come back cancelled.
  void close();

 private:
  DialogChoice run_on_main_loop(std::function<GtkFileChooserNative*()> create);

  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace shell
