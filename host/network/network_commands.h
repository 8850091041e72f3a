#pragma once

#include "host/shell/application.h"
#include "host/shell/ipc.h"

// The page's way to the network: the time-stamp relay, the update check and usage events, each
// against the addresses compiled into this build, and revocation data from the addresses that
// certificates name, within the limits of the revocation gate.
namespace network_commands {

// Raw request body in, the authority's raw reply out.
Result<shell::Answer> timestamp(shell::App& app, const shell::CommandRequest& request);
// The published version when it is later than this build's, otherwise null.
Result<shell::Answer> newer_version(shell::App& app, const shell::CommandRequest& request);
// Fetches one OCSP response or CRL for the page: the arguments `kind` ("ocsp" or "crl"), `url`
// and, for OCSP, `request` (the DER request in base64); the response body comes back raw.
Result<shell::Answer> fetch_revocation(shell::App& app, const shell::CommandRequest& request);
// Reports the usage event named by the argument `event`; never waits on the network.
Result<shell::Answer> track(shell::App& app, const shell::CommandRequest& request);

}  // namespace network_commands
