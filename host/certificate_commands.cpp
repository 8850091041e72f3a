#include "host/certificate_commands.h"

#include "certstore/identities.h"

namespace certificate_commands {

using shell::Answer;
using shell::Json;

Result<Answer> identities(shell::App& app, const shell::CommandRequest&) {
  auto listed = certstore::identities(app.state<certstore::Store>());
  if (!listed) return fail(listed.error());
  Json answer = Json::array();
  for (const auto& identity : *listed) answer.push_back(identity.chain);
  return Answer(std::move(answer));
}

Result<Answer> sign_signed_attributes(shell::App& app, const shell::CommandRequest& request) {
  auto certificate = shell::args::bytes(request, "certificate");
  if (!certificate) return fail(certificate.error());
  auto signed_attributes = shell::args::bytes(request, "signedAttributes");
  if (!signed_attributes) return fail(signed_attributes.error());
  auto signature = certstore::sign_signed_attributes(app.state<certstore::Store>(), *certificate,
                                                     *signed_attributes);
  if (!signature) return fail(signature.error());
  return Answer(Json(*signature));
}

}  // namespace certificate_commands
