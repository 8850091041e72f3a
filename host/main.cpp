#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "certstore/store.h"
#include "host/commands.h"
#include "host/configuration.h"
#include "host/file_commands.h"
#include "host/file_io.h"
#include "host/files.h"
#include "host/main_window.h"
#include "host/menu.h"
#include "host/network/http_client.h"
#include "host/network/usage_events.h"
#include "host/pin_dialog.h"
#include "host/shell/application.h"
#include "host/shell/dialogs.h"
#include "host/shell/opener.h"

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
  // Before any thread starts, and released only once every worker has been joined.
  http_client::Library network;
  // Temporary files of saves that a killed program could not finish go before anything is saved.
  file_io::note_saves_in(file_io::default_notes_folder());
  if (auto removed = file_io::remove_unfinished_saves(); removed > 0) {
    std::fprintf(stderr, "vellumark: removed %zu temporary file(s) of unfinished saves\n", removed);
  }
  shell::Builder builder;
  builder.manage(std::make_shared<files::SharedFiles>());
  builder.menu(menu::build);
  builder.on_menu_event(menu::clicked);
  builder.setup([](shell::App& app) -> Result<void> {
    if (auto created = main_window::create_main_window(app); !created) return created;
    return usage_events::send(app, "launch", app.context().version, usage_events::endpoint());
  });
  builder.on_window_event(
      [](shell::App& app, shell::Window& window, const shell::WindowEvent& event) {
        if (event.kind == shell::WindowEvent::Kind::page_restarted) {
          if (auto told = file_commands::page_restarted(app, window); !told) {
            std::fprintf(stderr, "vellumark: %s\n", told.error().c_str());
          }
          return;
        }
        if (event.kind != shell::WindowEvent::Kind::drag_drop) return;
        if (auto handled = file_commands::dropped(app, window, event.paths); !handled) {
          shell::fatal("handling a drop on the window: " + handled.error());
        }
      });
  auto dialogs = std::make_shared<shell::GtkDialogs>();
  builder.manage<shell::DialogService>(dialogs);
  builder.manage<shell::Opener>(std::make_shared<shell::GioOpener>());
  // The user's certificate databases and tokens, opened on the first listing or signing.
  auto pin_prompt = std::make_shared<pin_dialog::PinDialog>();
  auto store =
      std::make_shared<certstore::Store>(certstore::nss::settings_for_user(pin_prompt.get()));
  builder.manage(store);
  builder.command_handler(commands::dispatch);
  // No dialog can be answered any more: commands still waiting for one end, so that the workers
  // can be joined.
  builder.on_loop_ended([pin_prompt, dialogs] {
    pin_prompt->close();
    dialogs->close();
  });

  auto status = builder.run(configuration::application_context(), run_options(argc, argv));
  // Every worker has been joined: the store and then the network library may shut down.
  if (auto closed = store->close(); !closed) {
    std::fprintf(stderr, "vellumark: closing the certificate store: %s\n", closed.error().c_str());
  }
  if (!status) shell::fatal("application failed to start: " + status.error());
  return *status;
}
