#pragma once

#include "host/shell/application.h"
#include "host/shell/ipc.h"

// The page's way to the user's signing identities and their keys, through the certificate store
// that the application manages (a certstore::Store).
namespace certificate_commands {

// Every identity as an array of DER certificates, each an array of byte values.
Result<shell::Answer> identities(shell::App& app, const shell::CommandRequest& request);
// The certificates that the page may build signers' chains from and end them at, as
// {"anchors": [base64 DER, ...], "certificates": [base64 DER, ...]}.
Result<shell::Answer> trust_store(shell::App& app, const shell::CommandRequest& request);
// The arguments `certificate` and `signedAttributes` (arrays of byte values) in, the signature as
// an array of byte values out.
Result<shell::Answer> sign_signed_attributes(shell::App& app, const shell::CommandRequest& request);

}  // namespace certificate_commands
