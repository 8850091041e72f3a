#pragma once

#include <optional>

#include "common/result.h"
#include "host/shell/application.h"

namespace main_window {

struct Placement {
  double width;
  double height;
  double x;
  double y;
};

// Fits the configured size into the monitor, leaving room for the window frame and panels, and
// centres the window in what is left; sizes and positions in logical pixels.
Placement place(double configured_width, double configured_height, const shell::Monitor& monitor);

Result<void> create_main_window(shell::App& app);

}  // namespace main_window
