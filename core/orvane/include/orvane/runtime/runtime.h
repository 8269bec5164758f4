#pragma once
// The core's task runtime: a pool of worker threads (one per core) on which
// network work runs while the calling thread waits for it.
//
// Usage:
//   Runtime runtime;
//   auto result = runtime.block_on([&] { return api.fetch_all_notes(token); });
//
// `block_on` must not be called from one of the runtime's own workers: the
// worker would wait for work that it alone could run. Such a call is refused
// with RuntimeError rather than risking a deadlock.

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <future>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvane::runtime {

// A misuse of the runtime (a fault, not an expected error).
class RuntimeError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Runtime {
 public:
  // One worker per available core (at least one).
  Runtime();
  // Stops accepting work and joins the workers after the queued work ends.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Whether the calling thread is one of this runtime's workers.
  bool on_worker_thread() const { return pool_.get_executor().running_in_this_thread(); }

  // Runs `work` on a worker and blocks until it ends; returns its result, or
  // rethrows what it threw.
  template <typename F>
  std::invoke_result_t<F&> block_on(F&& work) {
    if (on_worker_thread()) {
      throw RuntimeError("block_on called from a worker thread of the same runtime");
    }
    using Result = std::invoke_result_t<F&>;
    std::packaged_task<Result()> task(std::forward<F>(work));
    std::future<Result> done = task.get_future();
    asio::post(pool_, std::move(task));
    return done.get();
  }

  std::size_t worker_count() const { return workers_; }

 private:
  std::size_t workers_;
  mutable asio::thread_pool pool_;
};

}  // namespace orvane::runtime
