#include "host/network/network_commands.h"

#include "host/network/tsa.h"
#include "host/network/update.h"
#include "host/network/usage_events.h"

namespace network_commands {

using shell::Answer;
using shell::Json;

Result<Answer> timestamp(shell::App&, const shell::CommandRequest& request) {
  const auto* body = std::get_if<shell::Bytes>(&request.body);
  if (body == nullptr) return fail("timestamp expects the request as a raw body");
  auto reply = tsa::timestamp(*body, tsa::authority(), request.stop);
  RETURN_IF_FAILED(reply);
  return Answer(std::move(*reply));
}

Result<Answer> newer_version(shell::App& app, const shell::CommandRequest& request) {
  auto newer = update::newer_than(app.context().version, update::document(), request.stop);
  RETURN_IF_FAILED(newer);
  return Answer(*newer ? Json(**newer) : Json(nullptr));
}

Result<Answer> track(shell::App& app, const shell::CommandRequest& request) {
  auto event = shell::args::text(request, "event");
  RETURN_IF_FAILED(event);
  if (auto sent = usage_events::send(app, *event, app.context().version, usage_events::endpoint());
      !sent) {
    return fail(sent.error());
  }
  return Answer(Json(nullptr));
}

}  // namespace network_commands
