#include "host/certificate_commands.h"

#include "certstore/identities.h"
#include "common/base64.h"

namespace certificate_commands {

using shell::Answer;
using shell::Json;

Result<Answer> identities(shell::App& app, const shell::CommandRequest&) {
  auto listed = certstore::identities(app.state<certstore::Store>());
  RETURN_IF_FAILED(listed);
  Json answer = Json::array();
  for (const auto& identity : *listed) answer.push_back(identity.chain);
  return Answer(std::move(answer));
}

Result<Answer> trust_store(shell::App& app, const shell::CommandRequest&) {
  auto listed = certstore::trust_store(app.state<certstore::Store>());
  RETURN_IF_FAILED(listed);
  auto encoded = [](const std::vector<certstore::Bytes>& certificates) {
    Json texts = Json::array();
    for (const auto& certificate : certificates) texts.push_back(base64::encode(certificate));
    return texts;
  };
  return Answer(
      Json{{"anchors", encoded(listed->anchors)}, {"certificates", encoded(listed->certificates)}});
}

Result<Answer> sign_signed_attributes(shell::App& app, const shell::CommandRequest& request) {
  auto certificate = shell::args::bytes(request, "certificate");
  RETURN_IF_FAILED(certificate);
  auto signed_attributes = shell::args::bytes(request, "signedAttributes");
  RETURN_IF_FAILED(signed_attributes);
  auto signature = certstore::sign_signed_attributes(app.state<certstore::Store>(), *certificate,
                                                     *signed_attributes);
  RETURN_IF_FAILED(signature);
  return Answer(Json(*signature));
}

}  // namespace certificate_commands
