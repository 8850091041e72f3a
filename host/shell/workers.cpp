#include "host/shell/workers.h"

#include <system_error>

namespace shell {

Workers::~Workers() {
  std::unique_lock lock(mutex_);
  for (auto& worker : workers_) worker.thread.request_stop();
  ended_.wait(lock, [this] { return running_ == 0; });
  reap(lock);
}

Result<void> Workers::start(Task task) {
  std::unique_lock lock(mutex_);
  reap(lock);
  auto& worker = workers_.emplace_back();
  ++running_;
  try {
    worker.thread = std::jthread([this, &worker, task = std::move(task)](std::stop_token stop) {
      task(stop);
      std::lock_guard done(mutex_);
      worker.done = true;
      --running_;
      ended_.notify_all();
    });
  } catch (const std::system_error& error) {
    workers_.pop_back();
    --running_;
    return fail(error.what());
  }
  return {};
}

std::size_t Workers::join_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  for (auto& worker : workers_) worker.thread.request_stop();
  ended_.wait_for(lock, limit, [this] { return running_ == 0; });
  reap(lock);
  return running_;
}

void Workers::reap(std::unique_lock<std::mutex>& lock) {
  // A finished task's thread only has to return, which it cannot do while we hold the lock it
  // takes last; so its thread object is moved out and joined without the lock.
  std::list<Worker> finished;
  for (auto it = workers_.begin(); it != workers_.end();) {
    auto next = std::next(it);
    if (it->done) finished.splice(finished.end(), workers_, it);
    it = next;
  }
  if (finished.empty()) return;
  lock.unlock();
  finished.clear();
  lock.lock();
}

}  // namespace shell
