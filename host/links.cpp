/*
 * Opens pages of the product website by joining the base address with a path and handing the
 * result to the app's `Opener`. Each command ignores its request and answers JSON null on success.
 * A failure names the full address and the opener's error.
 */
#include "host/links.h"

#include "common/platform.h"
#include "host/shell/opener.h"

namespace links {
namespace {

Result<shell::Answer> open_page(shell::App& app, const std::string& path) {
  std::string address = website_base() + path;
  if (auto opened = app.state<shell::Opener>().open_address(address); !opened) {
    return fail("opening " + address + " failed: " + opened.error());
  }
  return shell::Answer(shell::Json(nullptr));
}

}  // namespace

// Adjacent literals join at compile time, so the macro must expand to a string literal.
std::string website_base() { return "https://" VELLUMARK_WEBSITE_HOST; }

Result<shell::Answer> open_website(shell::App& app, const shell::CommandRequest&) {
  return open_page(app, "/");
}

Result<shell::Answer> open_downloads(shell::App& app, const shell::CommandRequest&) {
  return open_page(app, "/#descargar");
}

Result<shell::Answer> open_install_guide(shell::App& app, const shell::CommandRequest&) {
  // The fragment is the build's platform name, so the guide opens at that platform's section.
  return open_page(app, std::string("/instalar-certificado/#") + build_platform());
}

}  // namespace links
