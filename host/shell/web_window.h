#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "host/shell/application.h"

namespace shell {

// One application window holding one web view that shows a page of the embedded assets.
class WebWindow final : public Window {
 public:
  using EventSink = std::function<void(WebWindow&, const WindowEvent&)>;

  WebWindow(GtkApplication* application, const WindowBuilder& builder, bool automation,
            EventSink on_event);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return label_; }
  Result<void> center() override;
  Result<void> show() override;
  Result<void> emit(const std::string& event, const Json& payload) override;

  WebKitWebView* web_view() const { return web_view_; }
  // The page has registered its listeners: deliver what waited for it.
  void page_ready();

 private:
  void deliver(const std::string& event, const std::string& payload_json);
  void restart_page(WebKitWebProcessTerminationReason reason);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_title_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static GdkDragAction on_drag_enter(GtkDropTarget*, double x, double y, gpointer self);
  static GdkDragAction on_drag_motion(GtkDropTarget*, double x, double y, gpointer self);
  static void on_drag_leave(GtkDropTarget*, gpointer self);
  static gboolean on_drop(GtkDropTarget*, const GValue* value, double x, double y, gpointer self);
  void dragged(const WindowEvent& event);

  std::string label_;
  std::string fallback_title_;
  std::string address_;
  std::optional<std::pair<double, double>> position_;  // logical pixels
  GtkWindow* window_ = nullptr;                        // owned by GTK's window list
  WebKitWebView* web_view_ = nullptr;                  // owned by the window
  bool centred_ = false;
  bool page_ready_ = false;
  // Web processes that ended since the page last said it was ready: a page that keeps ending
  // its process before it is ready is not loaded again and again.
  int unready_restarts_ = 0;
  std::deque<std::pair<std::string, std::string>> pending_events_;
  EventSink on_event_;
};

// Whether a navigation target stays inside the page's own origin.
bool navigation_allowed(const std::string& uri);

}  // namespace shell
