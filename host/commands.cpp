/*
 * Routes the page's named commands to their handlers through a fixed table, running each one
 * either on the dispatching thread or on a thread started by `App::spawn`. `dispatch` looks for an
 * exact name match. Main-thread commands are answered through the responder at once. Worker
 * commands move the request and the responder into a shared task that the spawned thread finishes.
 * `run_guarded` turns a handler's result, or anything it throws, into a reply, and marks
 * argument-decoding failures apart from other failures. An unknown name returns false and leaves
 * the request untouched for the caller.
 */
#include "host/commands.h"

#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "common/platform.h"
#include "host/certificate_commands.h"
#include "host/file_commands.h"
#include "host/links.h"
#include "host/network/network_commands.h"

namespace commands {
namespace {

using shell::Answer;
using shell::Json;

// Where a command runs: `main` on the thread that calls `dispatch`, `worker` on a thread that
// `app.spawn` starts for that one request.
enum class Thread { main, worker };

struct Command {
  std::string_view name;
  Thread thread;
  std::function<Result<Answer>(shell::App&, const shell::CommandRequest&)> run;
};

Result<Answer> platform(shell::App&, const shell::CommandRequest&) {
  return Answer(Json(build_platform()));
}

Result<Answer> version(shell::App& app, const shell::CommandRequest&) {
  return Answer(Json(app.context().version));
}

// Built once, on the first call, as a function-local static. `dispatch` scans it in order and
// stops at the first name that matches, so a repeated name would never reach its later entry.
const std::vector<Command>& table() {
  static const std::vector<Command> commands = {
      {"platform", Thread::main, platform},
      {"version", Thread::main, version},
      {"track", Thread::main, network_commands::track},
      {"identities", Thread::worker, certificate_commands::identities},
      {"trust_store", Thread::worker, certificate_commands::trust_store},
      {"sign_signed_attributes", Thread::worker, certificate_commands::sign_signed_attributes},
      {"timestamp", Thread::worker, network_commands::timestamp},
      {"newer_version", Thread::worker, network_commands::newer_version},
      {"fetch_revocation", Thread::worker, network_commands::fetch_revocation},
      {"pick_pdf", Thread::worker, file_commands::pick_pdf},
      {"read_pdf", Thread::worker, file_commands::read_pdf},
      {"save_pdf", Thread::worker, file_commands::save_pdf},
      {"open_file", Thread::worker, file_commands::open_file},
      {"reveal_file", Thread::worker, file_commands::reveal_file},
      {"open_website", Thread::worker, links::open_website},
      {"open_downloads", Thread::worker, links::open_downloads},
      {"open_install_guide", Thread::worker, links::open_install_guide},
  };
  return commands;
}

// A command that throws has broken an invariant of its own; the page still gets an answer and
// the host goes on, as with any other failure of that command.
shell::Reply run_guarded(const Command& command, shell::App& app,
                         const shell::CommandRequest& request) {
  try {
    auto result = command.run(app, request);
    // A failed result counts as an argument failure only when `is_argument_error` recognises its
    // error; every other result, including a successful one, is tagged `command`.
    bool arguments = !result.ok() && shell::args::is_argument_error(result.error());
    return {std::move(result),
            arguments ? shell::FailureKind::arguments : shell::FailureKind::command};
  } catch (const std::exception& error) {
    // Catching here keeps a throw from leaving a worker thread's lambda or unwinding through
    // `dispatch`; the request's name is added to the message so the page can tell which command
    // broke.
    return {fail("the command " + request.name + " failed unexpectedly: " + error.what())};
  } catch (...) {
    return {fail("the command " + request.name + " failed unexpectedly")};
  }
}

}  // namespace

bool dispatch(shell::App& app, shell::CommandRequest& request, shell::Responder& responder) {
  for (const auto& command : table()) {
    if (command.name != request.name) continue;
    if (command.thread == Thread::main) {
      responder.answer(run_guarded(command, app, request));
    } else {
      // `std::function` needs a copyable callable, so the request and responder, which are moved
      // here, ride in a shared pair that the copied lambda keeps alive. From here on, the caller's
      // `request` and `responder` are moved-from.
      auto task = std::make_shared<std::pair<shell::CommandRequest, shell::Responder>>(
          std::move(request), std::move(responder));
      // `command` refers to an entry of the static table and so lives as long as the program;
      // `app` is captured by reference, so it must outlive every worker it starts.
      auto started = app.spawn([&app, &command, task](std::stop_token stop) {
        // The request carries the worker's stop token, so the command can see when the app asks
        // its thread to stop.
        task->first.stop = std::move(stop);
        task->second.answer(run_guarded(command, app, task->first));
      });
      if (!started) {
        // When spawning fails the lambda never ran, so the task still owns the responder and the
        // failure goes out through it. The test expects this reply to be tagged `command`.
        task->second.send(
            fail("starting the command " + task->first.name + " failed: " + started.error()));
      }
    }
    // A matched name counts as handled whatever the command's outcome, so the shell never sees it.
    return true;
  }
  return false;
}

}  // namespace commands
