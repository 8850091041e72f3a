#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/result.h"
#include "host/shell/context.h"
#include "host/shell/ipc.h"

namespace shell {

class App;
class Window;

// A monitor as the windowing system reports it, in physical pixels.
struct Monitor {
  double scale = 1;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct WindowBuilder {
  WindowConfig config;
  std::optional<std::pair<double, double>> inner_size;  // logical pixels
  std::optional<std::pair<double, double>> position;    // logical pixels, used when centred
};

struct MenuItem {
  std::string id;
  std::string label;
  std::string accelerator;  // GTK accelerator syntax, e.g. "<Control>o"
};
struct MenuSeparator {};
using MenuEntry = std::variant<MenuItem, MenuSeparator>;
struct Submenu {
  std::string label;
  std::vector<MenuEntry> entries;
};
using MenuBar = std::vector<Submenu>;

// What happens to files dragged over a window, as the host's window-event hook sees it, and
// the page coming back after its web process ended (it lost whatever it held; events sent from
// then on reach the new page).
struct WindowEvent {
  enum class Kind { drag_enter, drag_over, drag_drop, drag_leave, page_restarted };
  Kind kind = Kind::drag_enter;
  std::vector<std::string> paths;  // native paths, for drag_drop
  double x = 0;
  double y = 0;
};

using SetupHook = std::function<Result<void>(App&)>;
using MenuBuilderHook = std::function<Result<MenuBar>(App&)>;
using MenuEventHook = std::function<void(App&, const std::string& id)>;
using WindowEventHook = std::function<void(App&, Window&, const WindowEvent&)>;
// Returns false when the request names none of the host's commands; the shell then answers
// with its own not-found failure. A handler that takes the request moves the responder out.
using CommandHandler = std::function<bool(App&, CommandRequest&, Responder&)>;
// Runs once the event loop has ended and before worker tasks are waited for: the place to wake
// tasks that wait on the user.
using LoopEndedHook = std::function<void()>;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> show() = 0;
  // Sends an event to this window's page; delivered once the page has said it listens.
  virtual Result<void> emit(const std::string& event, const Json& payload) = 0;
};

// The running application as hooks and commands see it. Touch windows only on the main thread;
// `emit`, `exit` and `spawn` may be called from any thread.
class App {
 public:
  virtual ~App() = default;
  virtual const AppContext& context() const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<Window*> build_window(const WindowBuilder& builder) = 0;
  virtual Result<void> emit(const std::string& event, const Json& payload) = 0;
  virtual void exit(int code) = 0;
  // Runs `task` on a thread of its own that the application owns and joins before it ends; the
  // task's token asks it to stop once the application is shutting down. Fails when the system
  // refuses to start a thread.
  virtual Result<void> spawn(std::function<void(std::stop_token)> task) = 0;

  template <typename T>
  T& state() {
    return *static_cast<T*>(state_.at(std::type_index(typeid(T))).get());
  }

 protected:
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

struct RunOptions {
  bool automation = false;  // let WebKit's WebDriver drive the main web view
  // How long worker tasks get to end once the event loop has; past it the process ends at once.
  std::chrono::milliseconds worker_deadline{5000};
};

class Builder {
 public:
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::move(value);
    return *this;
  }
  Builder& menu(MenuBuilderHook hook);
  Builder& on_menu_event(MenuEventHook hook);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  Builder& command_handler(CommandHandler handler);
  Builder& on_loop_ended(LoopEndedHook hook);

  // Runs the event loop until the application ends, then waits for the worker tasks; the exit
  // code is what `App::exit` asked for, or 0 when the last window closed.
  Result<int> run(AppContext context, const RunOptions& options);

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  MenuBuilderHook menu_;
  MenuEventHook menu_event_;
  SetupHook setup_;
  WindowEventHook window_event_;
  CommandHandler command_handler_;
  LoopEndedHook loop_ended_;
};

// Stops the process at once with a message; for broken invariants, never for ordinary failures.
[[noreturn]] void fatal(const std::string& message);

}  // namespace shell
