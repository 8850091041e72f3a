/*
 * Tests place against a table of monitors, and tests create_main_window against a FakeApp that
 * records the builder it was given and the calls made on it.
 */
#include "host/main_window.h"

#include <gtest/gtest.h>

#include "host/testing/fake_app.h"

namespace {

struct PlacementCase {
  const char* name;
  shell::Monitor monitor;
  main_window::Placement expected;
};

TEST(MainWindowPlacement, FitsTheConfiguredSizeIntoThePrimaryMonitor) {
  // Each monitor is given as scale, x, y, width, height. The right-hand monitor is 3840 / 2 = 1920
  // logical pixels wide and starts at 1920, so x = 1920 + (1920 - 1100 - 16) / 2 = 2322 and y =
  // (1080 - 860 - 60) / 2 = 80.
  const PlacementCase cases[] = {
      {"small laptop screen", {1, 0, 0, 1366, 768}, {1100, 708, 125, 0}},
      {"full HD at 150 %", {1.5, 0, 0, 1920, 1080}, {1100, 660, 82, 0}},
      {"large screen keeps the configured size", {1, 0, 0, 2560, 1440}, {1100, 860, 722, 260}},
      {"monitor right of another one", {2, 3840, 0, 3840, 2160}, {1100, 860, 2322, 80}},
      {"tiny screen", {1, 0, 0, 800, 600}, {784, 540, 0, 0}},
  };
  for (const auto& c : cases) {
    auto placed = main_window::place(1100, 860, c.monitor);
    EXPECT_DOUBLE_EQ(placed.width, c.expected.width) << c.name;
    EXPECT_DOUBLE_EQ(placed.height, c.expected.height) << c.name;
    EXPECT_DOUBLE_EQ(placed.x, c.expected.x) << c.name;
    EXPECT_DOUBLE_EQ(placed.y, c.expected.y) << c.name;
  }
}

using testing_support::FakeApp;

shell::WindowConfig main_entry() {
  shell::WindowConfig config;
  config.label = "main";
  config.width = 1100;
  config.height = 860;
  return config;
}

// app.monitor is left unset, so no placement is made, yet centring and showing still follow the
// build.
TEST(CreateMainWindow, WithoutAMonitorKeepsTheConfiguredSizeAndStillCentresAndShows) {
  FakeApp app;
  app.context_value.windows = {main_entry()};
  ASSERT_TRUE(main_window::create_main_window(app).ok());
  ASSERT_TRUE(app.built.has_value());
  EXPECT_FALSE(app.built->inner_size.has_value());
  EXPECT_EQ(app.calls, (std::vector<std::string>{"build", "center", "show"}));
}

TEST(CreateMainWindow, SizesTheWindowFromThePrimaryMonitor) {
  FakeApp app;
  app.context_value.windows = {main_entry()};
  app.monitor = shell::Monitor{1.5, 0, 0, 1920, 1080};
  ASSERT_TRUE(main_window::create_main_window(app).ok());
  EXPECT_EQ(app.built->inner_size, (std::pair<double, double>{1100, 660}));
}

TEST(CreateMainWindow, FailsWhenNoWindowIsLabelledMain) {
  FakeApp app;
  auto other = main_entry();
  // Only the exact label "main" matches, so a differently cased one counts as missing and nothing
  // is built.
  other.label = "Main";
  app.context_value.windows = {other};
  auto result = main_window::create_main_window(app);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the main window is missing from the configuration");
  EXPECT_TRUE(app.calls.empty());
}

}  // namespace
