#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

#include "common/result.h"

namespace shell {

// The threads the application starts for work that must not hold up the main loop (commands,
// usage events). It owns every one of them, so shutting down can wait for them before it tears
// down what they use; destroying the set waits for whatever still runs.
class Workers {
 public:
  // A task may watch its token to end early when the application shuts down.
  using Task = std::function<void(std::stop_token)>;

  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

  // Runs `task` on a thread of its own; fails with the system's reason when none can be started.
  Result<void> start(Task task);

  // Asks every task to stop, waits until all have ended, for at most `limit`, and joins their
  // threads. Answers how many were still running when the time was up (their threads are left
  // to the destructor).
  std::size_t join_for(std::chrono::milliseconds limit);

 private:
  struct Worker {
    std::jthread thread;
    bool done = false;
  };
  // Joins the threads whose task has ended; called with the lock held.
  void reap(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable ended_;
  std::list<Worker> workers_;
  std::size_t running_ = 0;
};

}  // namespace shell
