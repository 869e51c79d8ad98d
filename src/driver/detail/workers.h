// The driver's worker threads: a small pool that runs tasks in the order they are given,
// shared by the parallel range pass, the parallel mapping of rows and the strip compressors.
#ifndef VORNEX_DRIVER_DETAIL_WORKERS_H
#define VORNEX_DRIVER_DETAIL_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vornex::driver {

// `threads` - 1 worker threads; the thread that gives the tasks is the last one (it feeds
// the workers, and takes its share of a parallel_for), so a pool of N keeps N threads busy.
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();  // waits for the tasks already given, then ends the workers
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  [[nodiscard]] int threads() const { return threads_; }
  // Queues `task`; the first free worker runs it. An urgent task goes before every task
  // queued so far (the thread that gave it waits for it).
  void submit(std::function<void()> task, bool urgent = false);
  // Returns once `done()` is true, sleeping until some task ends and asking again.
  void wait_until(const std::function<bool()>& done);

 private:
  void work();

  int threads_;
  std::mutex mutex_;
  std::condition_variable task_ready_;
  std::condition_variable task_done_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The process's pool of `threads` (made on first use of that number and never released,
// so that a worker's end never races the process's exit).
[[nodiscard]] WorkerPool& shared_workers(int threads);

// Runs body(0) .. body(count - 1) on up to `threads` threads, this one among them, and
// returns when every call has returned. One thread, or one call, runs them here in order.
void parallel_for(int threads, std::size_t count, const std::function<void(std::size_t)>& body);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_DETAIL_WORKERS_H
