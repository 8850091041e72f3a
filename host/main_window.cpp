#include "host/main_window.h"

#include <algorithm>

namespace main_window {

Placement place(double configured_width, double configured_height, const shell::Monitor& monitor) {
  double W = monitor.width / monitor.scale;
  double H = monitor.height / monitor.scale;
  double X = monitor.x / monitor.scale;
  double Y = monitor.y / monitor.scale;
  double w = std::min(configured_width, W - 16);
  double h = std::min(configured_height, H - 60);
  return {w, h, X + (W - w - 16) * 0.5, Y + (H - h - 60) * 0.5};
}

Result<void> create_main_window(shell::App& app) {
  const auto& windows = app.context().windows;
  auto entry = std::find_if(windows.begin(), windows.end(),
                            [](const shell::WindowConfig& w) { return w.label == "main"; });
  if (entry == windows.end()) return fail("the main window is missing from the configuration");

  shell::WindowBuilder builder{*entry, std::nullopt, std::nullopt};
  auto monitor = app.primary_monitor();
  if (!monitor) return fail(monitor.error());
  if (monitor->has_value()) {
    auto placement = place(entry->width, entry->height, **monitor);
    builder.inner_size = {placement.width, placement.height};
    builder.position = {placement.x, placement.y};
  }

  auto window = app.build_window(builder);
  if (!window) return fail(window.error());
  if (auto centred = (*window)->center(); !centred) return centred;
  return (*window)->show();
}

}  // namespace main_window
