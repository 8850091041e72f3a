#include "host/configuration.h"

#include "host/embedded_assets.h"
#include "host/shell/command_channel.h"

namespace configuration {

shell::AppContext application_context() {
  shell::AppContext context;
  context.product_name = "Vellumark";
  context.version = VELLUMARK_VERSION;
  context.identifier = "app.vellumark.Vellumark";

  shell::WindowConfig main;
  main.label = "main";
  main.title = "Vellumark";
  main.page = "index.html";
  main.width = 1100;
  main.height = 860;
  main.min_width = 720;
  main.min_height = 480;
  context.windows.push_back(main);

  context.content_security_policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src ipc: " +
      std::string(shell::kCommandOrigin);
  // The PDF renderer's worker parses documents from strangers: it may run the page's own scripts
  // and compile its WebAssembly image decoder, and nothing else; no eval, no connection at all.
  context.asset_content_security_policy =
      "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'";
  context.assets = embedded_assets::files();
  context.script_hashes = embedded_assets::script_hashes();
  return context;
}

}  // namespace configuration
