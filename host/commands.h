#pragma once

#include "host/shell/application.h"
#include "host/shell/ipc.h"

// The host's named commands that the page calls.
namespace commands {

// Takes the request when it names one of the host's commands (exact, case-sensitive match);
// otherwise leaves it, and its responder, to the shell.
bool dispatch(shell::App& app, shell::CommandRequest& request, shell::Responder& responder);

}  // namespace commands
