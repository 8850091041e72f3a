/*
 * Sizes and positions the main window from its configuration entry and the primary monitor, then
 * builds, centres and shows it. place works in logical pixels by dividing the monitor's physical
 * values by its scale. create_main_window looks up the entry labelled "main" and asks the app for
 * the primary monitor; only when a monitor exists does it give the builder place's size and
 * position.
 */
#include "host/main_window.h"

#include <algorithm>

namespace main_window {
namespace {

// Room the window leaves on its monitor, in logical pixels: across for the frame's borders, down
// for the title bar and the desktop's panels.
constexpr double kFrameAllowance = 16;
constexpr double kPanelAllowance = 60;

}  // namespace

Placement place(double configured_width, double configured_height, const shell::Monitor& monitor) {
  // Every value is divided by scale first, so a 1920 by 1080 monitor at 1.5 counts as 1280 by 720.
  const double monitor_width = monitor.width / monitor.scale;
  const double monitor_height = monitor.height / monitor.scale;
  const double monitor_x = monitor.x / monitor.scale;
  const double monitor_y = monitor.y / monitor.scale;
  const double width = std::min(configured_width, monitor_width - kFrameAllowance);
  const double height = std::min(configured_height, monitor_height - kPanelAllowance);
  // Centring takes off the same allowances, e.g. (1280 - 1100 - 16) / 2 = 82 across and (720 - 660
  // - 60) / 2 = 0 down.
  return {width, height, monitor_x + (monitor_width - width - kFrameAllowance) / 2,
          monitor_y + (monitor_height - height - kPanelAllowance) / 2};
}

Result<void> create_main_window(shell::App& app) {
  const auto& windows = app.context().windows;
  auto entry = std::find_if(windows.begin(), windows.end(),
                            [](const shell::WindowConfig& w) { return w.label == "main"; });
  if (entry == windows.end()) return fail("the main window is missing from the configuration");

  shell::WindowBuilder builder{*entry, std::nullopt, std::nullopt};
  auto monitor = app.primary_monitor();
  RETURN_IF_FAILED(monitor);
  if (monitor->has_value()) {
    auto placement = place(entry->width, entry->height, **monitor);
    builder.inner_size = {placement.width, placement.height};
    builder.position = {placement.x, placement.y};
  }

  auto window = app.build_window(builder);
  RETURN_IF_FAILED(window);
  if (auto centred = (*window)->center(); !centred) return centred;
  return (*window)->show();
}

}  // namespace main_window
