#include "host/shell/main_thread.h"

#include <glib-object.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "host/shell/command_channel.h"

namespace {

using namespace std::chrono_literals;

void run_pending_main_loop_work() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A GObject that records on which thread its last reference went.
struct Watched {
  GObject* object = nullptr;
  std::atomic<bool> finalized = false;
  std::atomic<bool> finalized_on_main = false;

  Watched() {
    object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_weak_ref(object, &Watched::gone, this);
  }
  static void gone(gpointer self, GObject*) {
    auto* watched = static_cast<Watched*>(self);
    watched->finalized_on_main = g_main_context_is_owner(g_main_context_default());
    watched->finalized = true;
  }
};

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

  run_pending_main_loop_work();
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

TEST(MainThreadRef, TheLastReferenceDroppedOnAnotherThreadIsReleasedOnTheMainLoop) {
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  Watched watched;
  auto ref = shell::MainThreadRef<GObject>::retain(watched.object);
  g_object_unref(watched.object);  // the ref is now the only owner
  std::thread worker([moved = std::move(ref)]() mutable {
    auto copy = moved;  // copies, too, are dropped on the main loop
    moved = shell::MainThreadRef<GObject>();
  });
  worker.join();
  EXPECT_FALSE(watched.finalized);

  run_pending_main_loop_work();
  EXPECT_TRUE(watched.finalized);
  EXPECT_TRUE(watched.finalized_on_main);
  g_main_context_release(nullptr);
}

// Many requests in flight, answered by worker threads in every order (at once, after a while,
// or never: a responder dropped unanswered) while the main loop finishes the answers as they come.
// Each request is finished exactly once on the main loop, and none is released anywhere else.
TEST(MainThreadResponder, AnswersOnTheMainLoopAndReleasesEveryRequestThere) {
  constexpr int kRequests = 3000;
  constexpr int kWorkers = 16;
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  const auto main_thread = std::this_thread::get_id();

  std::vector<std::unique_ptr<Watched>> watched;
  std::vector<shell::Responder> responders;
  std::vector<std::atomic<int>> finished(kRequests);
  std::vector<std::string> answers(kRequests);
  std::atomic<bool> finished_elsewhere = false;
  for (int i = 0; i < kRequests; ++i) {
    watched.push_back(std::make_unique<Watched>());
    responders.push_back(shell::main_thread_responder<GObject>(
        watched.back()->object, [&, i](GObject*, const shell::Reply& reply) {
          if (std::this_thread::get_id() != main_thread) finished_elsewhere = true;
          answers[i] = reply.result.ok() ? std::get<shell::Json>(*reply.result).get<std::string>()
                                         : reply.result.error();
          ++finished[i];
        }));
    g_object_unref(watched.back()->object);  // as WebKit does once the request is finished
  }

  std::atomic<int> next = 0;
  std::atomic<int> workers_done = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // The main loop, woken by an answer, then runs before the worker goes on: the order in
      // which a worker's last reference would outlive the main loop's.
      sched_param lowest{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest);
      std::mt19937 random(static_cast<unsigned>(w));
      for (int i = next++; i < kRequests; i = next++) {
        shell::Responder responder = std::move(responders[i]);
        if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        if (i % 3 != 2) responder.send(shell::Answer(shell::Json("answer " + std::to_string(i))));
      }
      ++workers_done;
    });
  }

  auto all_gone = [&] {
    return std::all_of(watched.begin(), watched.end(),
                       [](const auto& one) { return one->finalized.load(); });
  };
  // Waits for answers as the program's loop does, waking now and then to look at the workers.
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(workers_done == kWorkers && all_gone()) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  for (auto& worker : workers) worker.join();
  run_pending_main_loop_work();

  EXPECT_FALSE(finished_elsewhere);
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(finished[i], 1) << "request " << i;
    EXPECT_EQ(answers[i],
              i % 3 == 2 ? "the command ended without an answer" : "answer " + std::to_string(i));
    ASSERT_TRUE(watched[i]->finalized) << "request " << i;
    EXPECT_TRUE(watched[i]->finalized_on_main)
        << "request " << i << " was released off the main loop";
  }
  g_main_context_release(nullptr);
}

}  // namespace
