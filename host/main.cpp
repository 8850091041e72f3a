#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/configuration.h"
#include "host/main_window.h"
#include "host/shell/application.h"
#include "host/stats.h"

namespace {

shell::RunOptions run_options(int argc, char** argv) {
  shell::RunOptions options;
#ifdef VELLUMARK_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  shell::Builder builder;
  builder.setup([](shell::App& app) -> Result<void> {
    if (auto created = main_window::create_main_window(app); !created) return created;
    return stats::send("launch", app.context().version, stats::endpoint());
  });
  builder.command_handler(commands::dispatch);

  auto status = builder.run(configuration::application_context(), run_options(argc, argv));
  if (!status) shell::fatal("application failed to start: " + status.error());
  return *status;
}
