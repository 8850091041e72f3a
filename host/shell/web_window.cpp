#include "host/shell/web_window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <cstdio>

#include "host/shell/command_channel.h"

namespace shell {

bool navigation_allowed(const std::string& uri) {
  return uri.starts_with(std::string(kPageOrigin) + "/");
}

WebWindow::WebWindow(GtkApplication* application, const WindowBuilder& builder, bool automation,
                     EventSink on_event)
    : label_(builder.config.label),
      fallback_title_(builder.config.title),
      address_(std::string(kPageOrigin) + "/" + builder.config.page),
      position_(builder.position),
      on_event_(std::move(on_event)) {
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  const char* identifier = g_application_get_application_id(G_APPLICATION(application));
  gtk_window_set_icon_name(window_, identifier);
#ifdef GDK_WINDOWING_X11
  // Desktops match a window to its menu entry by its X11 class (StartupWMClass), which GTK
  // otherwise derives from the program name.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_program_class(display, identifier);
#endif
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), TRUE);
  gtk_window_set_title(window_, builder.config.title.c_str());
  gtk_window_set_resizable(window_, builder.config.resizable);
  auto [width, height] =
      builder.inner_size.value_or(std::pair{builder.config.width, builder.config.height});
  gtk_window_set_default_size(window_, static_cast<int>(width), static_cast<int>(height));

  web_view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "is-controlled-by-automation", automation, nullptr));
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), static_cast<int>(builder.config.min_width),
                              static_cast<int>(builder.config.min_height));
  gtk_window_set_child(window_, GTK_WIDGET(web_view_));

  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "notify::title", G_CALLBACK(on_title_changed), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // Files dropped on the page reach the host with their paths; the page itself never sees them.
  GtkDropTarget* drop_target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  g_signal_connect(drop_target, "enter", G_CALLBACK(on_drag_enter), this);
  g_signal_connect(drop_target, "motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(drop_target, "leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(drop_target, "drop", G_CALLBACK(on_drop), this);
  gtk_widget_add_controller(GTK_WIDGET(web_view_), GTK_EVENT_CONTROLLER(drop_target));

  webkit_web_view_load_uri(web_view_, address_.c_str());
}

WebWindow::~WebWindow() {
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
  }
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->window_ = nullptr;
  window->web_view_ = nullptr;
}

Result<void> WebWindow::center() {
  if (window_ == nullptr) return fail("the window " + label_ + " is closed");
  centred_ = true;
  return {};
}

Result<void> WebWindow::show() {
  if (window_ == nullptr) return fail("the window " + label_ + " is closed");
  gtk_window_present(window_);
#ifdef GDK_WINDOWING_X11
  // GTK 4 leaves placement to the window manager; on X11 the window can still be centred on
  // its monitor, as it is on other systems.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
  if (centred_ && surface != nullptr && GDK_IS_X11_SURFACE(surface)) {
    GdkDisplay* display = gdk_surface_get_display(surface);
    GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
    if (monitor != nullptr) {
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      int scale = gdk_surface_get_scale_factor(surface);
      int width = 0;
      int height = 0;
      gtk_window_get_default_size(window_, &width, &height);
      // Where the host placed the window, or else the middle of the monitor it is on.
      int x = position_ ? static_cast<int>(position_->first) : area.x + (area.width - width) / 2;
      int y = position_ ? static_cast<int>(position_->second) : area.y + (area.height - height) / 2;
      XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                  x * scale, y * scale);
    }
  }
#endif
  return {};
}

Result<void> WebWindow::emit(const std::string& event, const Json& payload) {
  if (web_view_ == nullptr) return fail("the window " + label_ + " is closed");
  auto payload_json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!page_ready_) {
    pending_events_.emplace_back(event, std::move(payload_json));
    return {};
  }
  deliver(event, payload_json);
  return {};
}

void WebWindow::page_ready() {
  page_ready_ = true;
  unready_restarts_ = 0;
  while (!pending_events_.empty() && web_view_ != nullptr) {
    auto [event, payload] = std::move(pending_events_.front());
    pending_events_.pop_front();
    deliver(event, payload);
  }
}

void WebWindow::deliver(const std::string& event, const std::string& payload_json) {
  // The page defines this function before it says it is ready; the host's script runs in the
  // page's world despite its content security policy.
  std::string script =
      "window.__vellumarkShell.deliver(" + Json(event).dump() + ", " + payload_json + ");";
  struct Delivery {
    std::string event;
  };
  webkit_web_view_evaluate_javascript(
      web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) {
          // The page went away under the event (its web process ended, or it is loading again);
          // the page that comes next starts afresh, so the event is only worth a note.
          std::fprintf(stderr, "vellumark: delivering the event %s to the page failed: %s\n",
                       delivery->event.c_str(), error->message);
          g_error_free(error);
        }
      },
      new Delivery{event});
}

GdkDragAction WebWindow::on_drag_enter(GtkDropTarget*, double x, double y, gpointer self) {
  static_cast<WebWindow*>(self)->dragged({WindowEvent::Kind::drag_enter, {}, x, y});
  return GDK_ACTION_COPY;
}

GdkDragAction WebWindow::on_drag_motion(GtkDropTarget*, double x, double y, gpointer self) {
  static_cast<WebWindow*>(self)->dragged({WindowEvent::Kind::drag_over, {}, x, y});
  return GDK_ACTION_COPY;
}

void WebWindow::on_drag_leave(GtkDropTarget*, gpointer self) {
  static_cast<WebWindow*>(self)->dragged({WindowEvent::Kind::drag_leave, {}, 0, 0});
}

gboolean WebWindow::on_drop(GtkDropTarget*, const GValue* value, double x, double y,
                            gpointer self) {
  WindowEvent event{WindowEvent::Kind::drag_drop, {}, x, y};
  if (G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
    GSList* list = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
    for (GSList* item = list; item != nullptr; item = item->next) {
      // Files without a local path (remote locations) cannot be read by the host.
      char* path = g_file_get_path(G_FILE(item->data));
      if (path == nullptr) continue;
      event.paths.emplace_back(path);
      g_free(path);
    }
    g_slist_free(list);
  }
  static_cast<WebWindow*>(self)->dragged(event);
  return TRUE;
}

// The page draws its drop outline from these; the web view stops sending it DOM drop events
// once the host takes the drop.
void WebWindow::dragged(const WindowEvent& event) {
  static constexpr const char* kKinds[] = {"enter", "over", "drop", "leave"};
  Json notice = {{"type", kKinds[static_cast<int>(event.kind)]}};
  if (event.kind != WindowEvent::Kind::drag_leave) {
    notice["position"] = {{"x", event.x}, {"y", event.y}};
  }
  if (auto sent = emit("shell-drag", notice); !sent) {
    fatal("telling the page about a drag failed: " + sent.error());
  }
  if (on_event_) on_event_(*this, event);
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  static_cast<WebWindow*>(self)->restart_page(reason);
}

// The page and all it held are gone; commands still running in the host go on and finish (their
// answers find no page). A new page is loaded and told, as its first event, that it replaces one
// that ended: only the host can tell it so.
void WebWindow::restart_page(WebKitWebProcessTerminationReason reason) {
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was ended"
                                                                       : "crashed";
  page_ready_ = false;
  pending_events_.clear();
  if (++unready_restarts_ > 3) {
    std::fprintf(stderr,
                 "vellumark: the page's web process %s again before the page was ready; the page "
                 "is not loaded again\n",
                 why);
    return;
  }
  std::fprintf(stderr, "vellumark: the page's web process %s; loading the page again\n", why);
  webkit_web_view_load_uri(web_view_, address_.c_str());
  if (on_event_) on_event_(*this, {WindowEvent::Kind::page_restarted, {}, 0, 0});
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
  if (load_event == WEBKIT_LOAD_STARTED) static_cast<WebWindow*>(self)->page_ready_ = false;
}

void WebWindow::on_title_changed(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->window_ == nullptr) return;
  const char* title = webkit_web_view_get_title(window->web_view_);
  gtk_window_set_title(window->window_, (title != nullptr && *title != '\0')
                                            ? title
                                            : window->fallback_title_.c_str());
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !navigation_allowed(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace shell
