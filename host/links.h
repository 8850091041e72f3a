#pragma once

#include <string>

#include "host/shell/application.h"
#include "host/shell/ipc.h"

// Pages of the product website, opened in the user's browser.
namespace links {

// Scheme and host of the product website, without a final slash.
std::string website_base();

Result<shell::Answer> open_website(shell::App& app, const shell::CommandRequest& request);
Result<shell::Answer> open_downloads(shell::App& app, const shell::CommandRequest& request);
Result<shell::Answer> open_install_guide(shell::App& app, const shell::CommandRequest& request);

}  // namespace links
