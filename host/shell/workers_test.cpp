/*
 * Checks that Workers gives each task its own thread, that join_for asks every task to stop, gives
 * up at its limit and counts what still runs, and that a joined set takes new tasks. Latches and
 * promises hold tasks at known points so each count is fixed when it is read.
 */
#include "host/shell/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Workers, RunEachTaskOnAThreadOfItsOwnAndJoinThemAll) {
  shell::Workers workers;
  std::atomic<int> ran = 0;
  std::latch all_started(3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(workers.start([&](std::stop_token) {
      all_started.count_down();
      released.wait();
      ++ran;
    }));
  }
  // Three tasks that wait for each other's start can only all start on threads of their own.
  all_started.wait();
  EXPECT_EQ(ran, 0);
  release.set_value();
  // With all three released, each ends well within the limit, so none is left running.
  EXPECT_EQ(workers.join_for(10s), 0u);
  EXPECT_EQ(ran, 3);
}

TEST(Workers, JoiningGivesUpAtTheDeadlineAndSaysHowManyStillRun) {
  std::promise<void> release;
  std::atomic<bool> finished = false;
  {
    shell::Workers workers;
    ASSERT_TRUE(workers.start([&, released = release.get_future().share()](std::stop_token) {
      released.wait();
      finished = true;
    }));
    ASSERT_TRUE(workers.start([](std::stop_token) {}));
    const auto started = std::chrono::steady_clock::now();
    // The first task waits for release and the other returns at once, so one remains; the wait
    // never succeeds early and lasts the whole 200 ms.
    EXPECT_EQ(workers.join_for(200ms), 1u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_FALSE(finished);
    release.set_value();
    // Destroying the set waits for the task that overran.
  }
  EXPECT_TRUE(finished);
}

TEST(Workers, JoiningAsksEveryTaskToStop) {
  shell::Workers workers;
  std::atomic<bool> stopped = false;
  std::latch started(1);
  ASSERT_TRUE(workers.start([&](std::stop_token stop) {
    started.count_down();
    // Sleeps at most 1000 × 10 ms unless stopped, so only join_for's stop request ends it quickly.
    for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);
    stopped = stop.stop_requested();
  }));
  started.wait();
  EXPECT_EQ(workers.join_for(10s), 0u);
  EXPECT_TRUE(stopped);
}

TEST(Workers, ManyShortTasksAndTasksAfterAJoinAllRun) {
  shell::Workers workers;
  std::atomic<int> ran = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(workers.start([&](std::stop_token) { ++ran; }));
  }
  EXPECT_EQ(workers.join_for(10s), 0u);
  EXPECT_EQ(ran, 200);
  // A set that was joined takes new tasks.
  ASSERT_TRUE(workers.start([&](std::stop_token) { ++ran; }));
  EXPECT_EQ(workers.join_for(10s), 0u);
  EXPECT_EQ(ran, 201);
}

}  // namespace
