#pragma once
// A value behind a mutex that remembers faults. If code holding the lock
// fails with an exception, the value may be half-changed: the mutex becomes
// poisoned and every later `with_lock` throws PoisonedLock instead of handing
// out the suspect value.
//
// Usage:
//   PoisonableMutex<Store> db(std::move(store));
//   auto count = db.with_lock([](Store& store) { return store.count(); });

#include <mutex>
#include <stdexcept>
#include <utility>

namespace orvane::sync {

class PoisonedLock : public std::runtime_error {
 public:
  PoisonedLock() : std::runtime_error("poisoned lock: another task failed inside") {}
};

template <typename T>
class PoisonableMutex {
 public:
  explicit PoisonableMutex(T value) : value_(std::move(value)) {}

  // Runs `work(value)` under the lock and returns its result. Throws
  // PoisonedLock when an earlier `work` threw; poisons the mutex and rethrows
  // when this `work` throws.
  template <typename F>
  decltype(auto) with_lock(F&& work) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw PoisonedLock();
    try {
      return std::forward<F>(work)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool is_poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace orvane::sync
