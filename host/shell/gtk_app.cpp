// The shell's application on GTK 4 and WebKitGTK: event loop, menu, page and command schemes,
// windows and the worker threads of commands.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "host/shell/application.h"
#include "host/shell/assets.h"
#include "host/shell/command_channel.h"
#include "host/shell/csp.h"
#include "host/shell/gobject_ptr.h"
#include "host/shell/languages.h"
#include "host/shell/main_thread.h"
#include "host/shell/web_window.h"
#include "host/shell/workers.h"

namespace shell {

void fatal(const std::string& message) {
  // Written and flushed before _Exit, which skips destructors and exit handlers, so objects that
  // other threads still use are not torn down under them.
  std::fprintf(stderr, "vellumark: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

namespace {

std::uint64_t random_nonce() {
  // One device per thread, and two draws combined into one 64-bit nonce.
  thread_local std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

class GtkApp final : public App {
 public:
  GtkApp(AppContext context, std::unordered_map<std::type_index, std::shared_ptr<void>> state,
         MenuBuilderHook menu, MenuEventHook menu_event, SetupHook setup,
         WindowEventHook window_event, CommandHandler commands, RunOptions options)
      : context_(std::move(context)),
        menu_(std::move(menu)),
        menu_event_(std::move(menu_event)),
        setup_(std::move(setup)),
        window_event_(std::move(window_event)),
        commands_(std::move(commands)),
        options_(options) {
    // state_ is not a member declared here, so it is assigned in the body instead of the
    // initializer list.
    state_ = std::move(state);
  }

  Result<int> run() {
    application_ = GObjectPtr<GtkApplication>(
        gtk_application_new(context_.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    g_signal_connect(application_.get(), "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
    char program[] = "vellumark";
    // Only the program name is passed, so GApplication sees no command-line options.
    char* argv[] = {program, nullptr};
    int status = g_application_run(G_APPLICATION(application_.get()), 1, argv);
    // Windows are destroyed once the loop has returned; an error from starting up wins over the
    // loop's status.
    windows_.clear();
    if (!start_error_.empty()) return fail(start_error_);
    if (status != 0) return fail("the event loop ended with status " + std::to_string(status));
    // exit_code_ is set by exit on the main thread just before the loop quits, and stays 0
    // otherwise.
    return exit_code_;
  }

  const AppContext& context() const override { return context_; }

  Result<std::optional<Monitor>> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return fail("there is no display");
    GListModel* monitors = gdk_display_get_monitors(display);
    // No monitor is not an error: the answer is an empty optional.
    if (g_list_model_get_n_items(monitors) == 0) return std::optional<Monitor>();
    // g_list_model_get_item returns a new reference, which the pointer adopts.
    GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor.get(), &area);
    double scale = gdk_monitor_get_scale_factor(monitor.get());
    return std::optional<Monitor>(
        Monitor{scale, area.x * scale, area.y * scale, area.width * scale, area.height * scale});
  }

  Result<Window*> build_window(const WindowBuilder& builder) override {
    // window() skips windows whose web view is gone, so a closed window's label can be used again.
    if (window(builder.config.label) != nullptr) {
      return fail("a window labelled " + builder.config.label + " exists already");
    }
    auto created = std::make_unique<WebWindow>(application_.get(), builder, options_.automation,
                                               [this](WebWindow& window, const WindowEvent& event) {
                                                 if (window_event_)
                                                   window_event_(*this, window, event);
                                               });
    windows_.push_back(std::move(created));
    return static_cast<Window*>(windows_.back().get());
  }

  Result<void> emit(const std::string& event, const Json& payload) override {
    // On the main thread the result is returned directly; from any other thread the event is
    // posted and success is returned at once, and a later failure is fatal because no caller is
    // left to tell.
    if (g_main_context_is_owner(g_main_context_default())) return emit_now(event, payload);
    on_main_thread([this, event, payload] {
      auto sent = emit_now(event, payload);
      if (!sent) fatal("sending the event " + event + " to the page failed: " + sent.error());
    });
    return {};
  }

  void exit(int code) override {
    on_main_thread([this, code] {
      exit_code_ = code;
      g_application_quit(G_APPLICATION(application_.get()));
    });
  }

  Result<void> spawn(std::function<void(std::stop_token)> task) override {
    return workers_.start(std::move(task));
  }

  // Once the event loop has ended: how many worker tasks are still running after `limit`.
  std::size_t join_workers(std::chrono::milliseconds limit) { return workers_.join_for(limit); }

 private:
  // Windows without a web view are skipped, the first failed send ends the loop, and having no
  // open window at all is a failure.
  Result<void> emit_now(const std::string& event, const Json& payload) {
    bool any = false;
    for (auto& window : windows_) {
      if (window->web_view() == nullptr) continue;
      any = true;
      auto sent = window->emit(event, payload);
      if (!sent) return sent;
    }
    if (!any) return fail("no window is open");
    return {};
  }

  WebWindow* window(const std::string& label) {
    for (auto& window : windows_) {
      if (window->label() == label && window->web_view() != nullptr) return window.get();
    }
    return nullptr;
  }

  WebWindow* window_of(WebKitWebView* view) {
    for (auto& window : windows_) {
      if (window->web_view() == view) return window.get();
    }
    return nullptr;
  }

  void start_failed(std::string message) {
    // Only the first error is kept; later ones just ask the loop to quit again.
    if (start_error_.empty()) start_error_ = std::move(message);
    g_application_quit(G_APPLICATION(application_.get()));
  }

  static void on_startup(GApplication*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    // The schemes are registered during startup, before any window can load the page; a failing
    // menu ends the start.
    app->register_schemes();
    if (app->menu_) {
      auto bar = app->menu_(*app);
      if (!bar) return app->start_failed(bar.error());
      app->install_menu(*bar);
    }
  }

  static void on_activate(GApplication*, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    // The guard runs setup at most once, however often activate is emitted.
    if (app->activated_) return;
    app->activated_ = true;
    if (app->setup_) {
      auto done = app->setup_(*app);
      if (!done) app->start_failed(done.error());
    }
  }

  void install_menu(const MenuBar& bar) {
    GObjectPtr<GMenu> menubar(g_menu_new());
    // One string-typed action serves every item: each item targets it with its own id, which the
    // handler passes on to menu_event_.
    GObjectPtr<GSimpleAction> action(g_simple_action_new("menu", G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer self) {
                       auto* app = static_cast<GtkApp*>(self);
                       if (app->menu_event_) {
                         app->menu_event_(*app, g_variant_get_string(id, nullptr));
                       }
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action.get()));

    for (const auto& submenu : bar) {
      GObjectPtr<GMenu> items(g_menu_new());
      GObjectPtr<GMenu> section(g_menu_new());
      for (const auto& entry : submenu.entries) {
        // A separator closes the current section and opens a new one, since GMenu draws separators
        // between sections: A, separator, B makes the sections [A] and [B].
        if (std::holds_alternative<MenuSeparator>(entry)) {
          g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(section.get()));
          section = GObjectPtr<GMenu>(g_menu_new());
          continue;
        }
        const auto& item = std::get<MenuItem>(entry);
        GObjectPtr<GMenuItem> menu_item(g_menu_item_new(item.label.c_str(), nullptr));
        g_menu_item_set_action_and_target_value(menu_item.get(), "app.menu",
                                                g_variant_new_string(item.id.c_str()));
        g_menu_append_item(section.get(), menu_item.get());
        if (!item.accelerator.empty()) {
          // The floating variant is only needed to print the detailed name, so it is sunk and
          // released right away.
          GVariant* target = g_variant_new_string(item.id.c_str());
          gchar* detailed = g_action_print_detailed_name("app.menu", target);
          g_variant_unref(g_variant_ref_sink(target));
          const char* accelerators[] = {item.accelerator.c_str(), nullptr};
          gtk_application_set_accels_for_action(application_.get(), detailed, accelerators);
          g_free(detailed);
        }
      }
      // The last section is appended even when it is empty.
      g_menu_append_section(items.get(), nullptr, G_MENU_MODEL(section.get()));
      g_menu_append_submenu(menubar.get(), submenu.label.c_str(), G_MENU_MODEL(items.get()));
    }
    gtk_application_set_menubar(application_.get(), G_MENU_MODEL(menubar.get()));
  }

  void register_schemes() {
    WebKitWebContext* web_context = webkit_web_context_get_default();
    auto languages = user_languages();
    // Languages are set only when there are any, as an array ending in a null pointer.
    if (!languages.empty()) {
      std::vector<const char*> list;
      for (const auto& language : languages) list.push_back(language.c_str());
      list.push_back(nullptr);
      webkit_web_context_set_preferred_languages(web_context, list.data());
    }

    webkit_web_context_register_uri_scheme(web_context, "app", serve_page, this, nullptr);
    webkit_web_context_register_uri_scheme(web_context, std::string(kCommandScheme).c_str(),
                                           serve_command, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(kCommandScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(
        security, std::string(kCommandScheme).c_str());

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Parts missing from the version stay 0, so "2.1" is reported as 2.1.0.
    std::sscanf(app->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session drives the main window's own web view rather than a browser tab of its own.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       auto* app = static_cast<GtkApp*>(self);
                       // The session gets the first window's view, or none before any window
                       // exists.
                       return app->windows_.empty() ? nullptr : app->windows_.front()->web_view();
                     }),
                     self);
  }

  static void serve_page(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    const AppContext& context = app->context_;
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is resolved as an empty path; each fallback resolve_asset takes is
    // logged at debug level.
    auto found = resolve_asset(context.assets, path != nullptr ? path : "",
                               [](std::string_view missed, std::string_view next) {
                                 g_debug("Asset `%.*s` not found; fallback to %.*s",
                                         static_cast<int>(missed.size()), missed.data(),
                                         static_cast<int>(next.size()), next.data());
                               });
    if (!found) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file answers %s",
                                  path != nullptr ? path : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto bytes = decompress_asset(context.assets.at(*found));
    // The assets are compiled in, so a failure to decompress one ends the process instead of being
    // answered.
    if (!bytes) fatal(bytes.error());

    auto type = content_type_for(*found);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    GBytes* body = nullptr;
    // Only HTML gets a policy built for this answer with fresh nonces; every other file gets the
    // asset policy, and no header when that is empty.
    if (found->ends_with(".html")) {
      auto served =
          secure_html(std::string(bytes->begin(), bytes->end()), context.content_security_policy,
                      context.script_hashes, random_nonce);
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  served.content_security_policy.c_str());
      body = g_bytes_new(served.html.data(), served.html.size());
    } else {
      if (!context.asset_content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    context.asset_content_security_policy.c_str());
      }
      body = g_bytes_new(bytes->data(), bytes->size());
    }
    // The length is read before releasing this reference; the stream keeps its own reference to
    // the bytes.
    auto length = static_cast<gint64>(g_bytes_get_size(body));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The type is set on the response and repeated in its headers.
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void serve_command(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    // Every path below ends through this responder, which finishes the request on the main thread
    // and still replies if no command answers.
    Responder responder = main_thread_responder<WebKitURISchemeRequest>(request, finish_request);

    auto body = request_body(request);
    // A body that cannot be read is reported as an arguments failure before anything is decoded.
    if (!body) return responder.refuse(FailureKind::arguments, body.error());
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto decoded = decode_request(path != nullptr ? path : "", method != nullptr ? method : "",
                                  request_headers(request), std::move(*body));
    if (!decoded.request) return responder.refuse(decoded.failure_kind, decoded.failure);
    CommandRequest& command = *decoded.request;

    // Names with the shell prefix are handled here and never reach the host's handler.
    if (command.name.starts_with(kShellCommandPrefix)) {
      return app->shell_command(command, webkit_uri_scheme_request_get_web_view(request),
                                responder);
    }
    // A missing handler, or one returning false for the name, gives a 404.
    if (!app->commands_ || !app->commands_(*app, command, responder)) {
      responder.refuse(FailureKind::unknown_command, "command " + command.name + " not found");
    }
  }

  // The shell's own commands that the page may call: only telling the host that its event
  // listener is in place. Everything else of the shell (dialogs, opener, files) is the host's.
  void shell_command(const CommandRequest& command, WebKitWebView* view, Responder& responder) {
    // The prefix is stripped, so the prefix followed by "ready" leaves "ready".
    auto name = command.name.substr(kShellCommandPrefix.size());
    if (name != "ready") {
      return responder.refuse(FailureKind::refused,
                              "the shell command " + name + " is not allowed for this window");
    }
    // The caller is identified by the web view that made the request, not by anything in the
    // request body.
    WebWindow* window = window_of(view);
    if (window == nullptr) {
      return responder.refuse(FailureKind::refused, "the caller is not a window of this app");
    }
    window->page_ready();
    responder.send(Answer(Json(nullptr)));
  }

  AppContext context_;
  MenuBuilderHook menu_;
  MenuEventHook menu_event_;
  SetupHook setup_;
  WindowEventHook window_event_;
  CommandHandler commands_;
  RunOptions options_;
  GObjectPtr<GtkApplication> application_;
  // Owned here and cleared in run once the loop has ended.
  std::vector<std::unique_ptr<WebWindow>> windows_;
  // Empty unless startup or setup failed; run reports it in place of the loop's status.
  std::string start_error_;
  int exit_code_ = 0;
  bool activated_ = false;
  // Last, so that it is destroyed first: its tasks may use everything above.
  Workers workers_;
};

}  // namespace

// Each setter replaces any hook set before and returns the builder, so calls can be chained.
Builder& Builder::menu(MenuBuilderHook hook) {
  menu_ = std::move(hook);
  return *this;
}
Builder& Builder::on_menu_event(MenuEventHook hook) {
  menu_event_ = std::move(hook);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
  window_event_ = std::move(hook);
  return *this;
}
Builder& Builder::command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::on_loop_ended(LoopEndedHook hook) {
  loop_ended_ = std::move(hook);
  return *this;
}

Result<int> Builder::run(AppContext context, const RunOptions& options) {
  // The hooks and state are passed by value, so copies go to the application and the builder keeps
  // its own.
  GtkApp app(std::move(context), state_, menu_, menu_event_, setup_, window_event_,
             command_handler_, options);
  auto status = app.run();
  // Runs after the loop has ended and the windows are gone, but before the workers are joined.
  if (loop_ended_) loop_ended_();
  // join_for returns how many tasks are still running once the deadline has passed.
  if (auto running = app.join_workers(options.worker_deadline); running > 0) {
    // Their tasks still use the application and what it manages, which may therefore never be
    // torn down: the process ends here, as it would have had the user waited.
    std::fprintf(stderr, "vellumark: %zu worker task(s) still running %lld ms after the end\n",
                 running, static_cast<long long>(options.worker_deadline.count()));
    std::fflush(stderr);
    // Ends with the application's exit code when run succeeded, 101 otherwise, skipping every
    // destructor.
    std::_Exit(status ? *status : 101);
  }
  return status;
}

}  // namespace shell
