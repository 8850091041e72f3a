#include "host/shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(MainThread, WorkFromAnotherThreadWaitsForTheMainLoopEvenWhileNoLoopRuns) {
  std::atomic<bool> ran = false;
  std::thread::id ran_on;
  std::thread worker([&] {
    shell::on_main_thread([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  // Nothing holds the main context, as before the program's loop starts or after it ends.
  EXPECT_FALSE(ran);

  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainThread, WorkOnTheMainLoopRunsAtOnce) {
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  bool ran = false;
  shell::on_main_thread([&] { ran = true; });
  EXPECT_TRUE(ran);
  g_main_context_release(nullptr);
}

}  // namespace
