// The driver's worker threads.
#include "driver/detail/workers.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <utility>

namespace vornex::driver {

WorkerPool::WorkerPool(int threads) : threads_(std::max(1, threads)) {
  workers_.reserve(static_cast<std::size_t>(threads_ - 1));
  for (int i = 1; i < threads_; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  task_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::submit(std::function<void()> task, bool urgent) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (urgent) {
      queue_.push_front(std::move(task));
    } else {
      queue_.push_back(std::move(task));
    }
  }
  task_ready_.notify_one();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    task_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing is left to do
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    task_done_.notify_all();
  }
}

void WorkerPool::wait_until(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  task_done_.wait(lock, done);
}

WorkerPool& shared_workers(int threads) {
  // One pool for each number of threads asked for (a run asks for one), each kept to the
  // end of the process: a sink may still hold the pool it was made with.
  static auto* const pools = new std::map<int, WorkerPool*>;
  WorkerPool*& pool = (*pools)[std::max(1, threads)];
  if (pool == nullptr) pool = new WorkerPool(threads);
  return *pool;
}

void parallel_for(int threads, std::size_t count, const std::function<void(std::size_t)>& body) {
  if (threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  // The calls are handed out one index at a time, so a helper that starts late (its
  // worker was compressing) finds nothing left and ends at once, never touching `body`.
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
  };
  const auto shared = std::make_shared<Shared>();
  shared->count = count;
  shared->body = &body;
  const auto run = [](Shared& s) {
    for (std::size_t i = s.next.fetch_add(1); i < s.count; i = s.next.fetch_add(1)) {
      (*s.body)(i);
      s.finished.fetch_add(1);
    }
  };
  WorkerPool& pool = shared_workers(threads);
  const std::size_t helpers = std::min(count, static_cast<std::size_t>(threads)) - 1;
  for (std::size_t h = 0; h < helpers; ++h) pool.submit([shared, run] { run(*shared); }, true);
  run(*shared);
  // What is left is being run by workers (a helper still queued finds nothing to do).
  pool.wait_until([&shared, count] { return shared->finished.load() == count; });
}

}  // namespace vornex::driver
