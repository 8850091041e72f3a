/*
 * Implements the shell commands that reach the network. Each one takes its arguments from the
 * CommandRequest and passes them, along with the request's stop token where the callee accepts
 * one, to the tsa, update, revocation or usage_events module. The module's result is then wrapped
 * in an Answer. Failures from argument reading and from the modules come back as the command's
 * error text.
 */
#include "host/network/network_commands.h"

#include "common/base64.h"
#include "host/network/revocation.h"
#include "host/network/tsa.h"
#include "host/network/update.h"
#include "host/network/usage_events.h"
#include "host/quoted.h"

namespace network_commands {

using shell::Answer;
using shell::Json;

// Only a raw Bytes body is accepted, so a JSON body is refused before any traffic; the stop token
// lets shutdown end the exchange early.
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
  // newer holds an optional version: a found version becomes its JSON form, and none becomes JSON
  // null.
  return Answer(*newer ? Json(**newer) : Json(nullptr));
}

Result<Answer> fetch_revocation(shell::App&, const shell::CommandRequest& request) {
  auto kind = shell::args::text(request, "kind");
  RETURN_IF_FAILED(kind);
  auto url = shell::args::text(request, "url");
  RETURN_IF_FAILED(url);
  revocation::Query query;
  query.url = std::move(*url);
  if (*kind == "ocsp") {
    auto encoded = shell::args::text(request, "request");
    RETURN_IF_FAILED(encoded);
    auto der = base64::decode(*encoded);
    if (!der) return fail("the OCSP request is not base64");
    query.kind = revocation::Kind::ocsp;
    query.request = std::move(*der);
  } else if (*kind == "crl") {
    query.kind = revocation::Kind::crl;
  } else {
    // The kind is matched exactly, so "CRL" in upper case is refused.
    return fail("fetch_revocation fetches the kind \"ocsp\" or \"crl\", not " + ::quoted(*kind));
  }
  auto body = revocation::fetch(query, revocation::policy(), request.stop);
  RETURN_IF_FAILED(body);
  return Answer(std::move(*body));
}

Result<Answer> track(shell::App& app, const shell::CommandRequest& request) {
  auto event = shell::args::text(request, "event");
  RETURN_IF_FAILED(event);
  // Any failure from send is passed on as its text alone.
  if (auto sent = usage_events::send(app, *event, app.context().version, usage_events::endpoint());
      !sent) {
    return fail(sent.error());
  }
  return Answer(Json(nullptr));
}

}  // namespace network_commands
