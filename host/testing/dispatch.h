#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/commands.h"
#include "host/shell/application.h"

namespace testing_support {

// What became of a command sent through the host's dispatcher.
struct Dispatched {
  bool handled = false;  // false: the name is none of the host's, the shell would answer
  std::optional<shell::Reply> reply;
};

// Sends a command the way the page does, through the host's dispatcher, and keeps its reply.
inline Dispatched dispatch(shell::App& app, const std::string& name,
                           shell::Body body = shell::Json::object(),
                           std::map<std::string, std::string> headers = {}) {
  Dispatched outcome;
  shell::CommandRequest request{name, std::move(body), std::move(headers), {}};
  {
    // Scoped: a responder that goes away unanswered still delivers its own failure.
    shell::Responder responder([&](shell::Reply reply) { outcome.reply = std::move(reply); });
    outcome.handled = commands::dispatch(app, request, responder);
    if (!outcome.handled) {
      // The shell answers unknown names itself; keep the responder quiet about it here.
      responder.refuse(shell::FailureKind::unknown_command, "not ours");
      outcome.reply.reset();
    }
  }
  return outcome;
}

// The answer of one of the host's commands; a failure when the dispatcher did not take it or
// nothing answered.
inline Result<shell::Answer> call(shell::App& app, const std::string& name,
                                  shell::Body body = shell::Json::object(),
                                  std::map<std::string, std::string> headers = {}) {
  auto outcome = dispatch(app, name, std::move(body), std::move(headers));
  if (!outcome.handled) return fail("the command " + name + " is not the host's");
  if (!outcome.reply) return fail("no answer to " + name);
  return std::move(outcome.reply->result);
}

}  // namespace testing_support
