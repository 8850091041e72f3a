#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/shell/application.h"
#include "host/shell/workers.h"

namespace testing_support {

// An application without a display: records what the host asks of the shell and runs worker
// tasks at once, so that answers can be checked right after a call.
class FakeApp : public shell::App {
 public:
  struct FakeWindow : shell::Window {
    std::string name = "main";
    FakeApp* app = nullptr;
    const std::string& label() const override { return name; }
    Result<void> center() override {
      app->calls.push_back("center");
      return {};
    }
    Result<void> show() override {
      app->calls.push_back("show");
      return {};
    }
    Result<void> emit(const std::string& event, const shell::Json& payload) override {
      return app->emit(event, payload);
    }
  };

  shell::AppContext context_value;
  std::optional<shell::Monitor> monitor;
  std::optional<shell::WindowBuilder> built;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, shell::Json>> emitted;
  std::optional<int> exit_code;
  FakeWindow main_window;

  FakeApp() { main_window.app = this; }

  template <typename T>
  void manage(std::shared_ptr<T> value) {
    state_[std::type_index(typeid(T))] = std::move(value);
  }

  const shell::AppContext& context() const override { return context_value; }
  Result<std::optional<shell::Monitor>> primary_monitor() override { return monitor; }
  Result<shell::Window*> build_window(const shell::WindowBuilder& builder) override {
    built = builder;
    calls.push_back("build");
    return static_cast<shell::Window*>(&main_window);
  }
  Result<void> emit(const std::string& event, const shell::Json& payload) override {
    emitted.emplace_back(event, payload);
    return {};
  }
  void exit(int code) override { exit_code = code; }
  Result<void> spawn(std::function<void(std::stop_token)> task) override {
    task(std::stop_token());
    return {};
  }
};

// A FakeApp whose worker tasks run on threads of their own, as in the program; they are joined
// before the rest of the application goes away.
class ThreadedApp : public FakeApp {
 public:
  Result<void> spawn(std::function<void(std::stop_token)> task) override {
    return workers.start(std::move(task));
  }

  shell::Workers workers;
};

}  // namespace testing_support
