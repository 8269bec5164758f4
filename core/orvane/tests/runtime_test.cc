/*
 * Tests for Runtime::block_on, for PoisonableMutex and for the display texts of SyncError. Each
 * test builds its own runtime or mutex, so tests share no state. The runtime tests check the value
 * returned, the thread the work ran on, how exceptions are passed back, and a nested call made
 * from a worker.
 */
#include "orvane/runtime/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "orvane/sync/poisonable_mutex.h"
#include "orvane/sync/sync_error.h"

namespace {

using orvane::runtime::Runtime;
using orvane::runtime::RuntimeError;

TEST(RuntimeTest, RunsWorkOnAWorkerAndReturnsItsResult) {
  Runtime runtime;
  EXPECT_GE(runtime.worker_count(), 1u);
  const auto caller = std::this_thread::get_id();
  // The tuple records facts observed inside the work itself. Checking them after block_on returns
  // shows the work ran on a worker thread, not on the calling thread.
  auto [value, on_worker, other_thread] = runtime.block_on([&] {
    return std::tuple(42, runtime.on_worker_thread(), std::this_thread::get_id() != caller);
  });
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(on_worker);
  EXPECT_TRUE(other_thread);
  // The calling thread does not count as a worker once the work is done.
  EXPECT_FALSE(runtime.on_worker_thread());
}

TEST(RuntimeTest, RethrowsWhatTheWorkThrew) {
  Runtime runtime;
  EXPECT_THROW(runtime.block_on([]() -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // A work item that threw leaves the runtime able to run more work.
  EXPECT_EQ(runtime.block_on([] { return 1; }), 1);  // still usable
}

TEST(RuntimeTest, RefusesToBlockOnItsOwnWorker) {
  Runtime runtime;
  bool refused = runtime.block_on([&] {
    try {
      // A nested block_on on a worker throws RuntimeError instead of waiting on itself; the catch
      // turns that into true.
      runtime.block_on([] { return 0; });
      return false;
    } catch (const RuntimeError&) {
      return true;
    }
  });
  EXPECT_TRUE(refused);
}

TEST(PoisonableMutexTest, AFaultInsidePoisonsEveryLaterUse) {
  orvane::sync::PoisonableMutex<int> guarded(1);
  EXPECT_EQ(guarded.with_lock([](int& v) { return ++v; }), 2);
  // Throwing while the lock is held marks the mutex poisoned, and the exception still reaches the
  // caller.
  EXPECT_THROW(guarded.with_lock([](int&) -> int { throw std::runtime_error("fault"); }),
               std::runtime_error);
  EXPECT_TRUE(guarded.is_poisoned());
  // Once the mutex is poisoned, even a harmless body is refused with PoisonedLock.
  EXPECT_THROW(guarded.with_lock([](int& v) { return v; }), orvane::sync::PoisonedLock);
}

TEST(SyncErrorTest, DisplayTexts) {
  using orvane::sync::SyncError;
  EXPECT_EQ((SyncError{SyncError::Kind::Network, "x"}.to_string()), "Network error: x");
  // The Conflict text is fixed and ignores the detail given.
  EXPECT_EQ((SyncError{SyncError::Kind::Conflict, ""}.to_string()),
            "Conflict: local and remote both modified");
  EXPECT_EQ((SyncError{SyncError::Kind::Cache, "x"}.to_string()), "Cache error: x");
  EXPECT_EQ((SyncError{SyncError::Kind::Auth, "x"}.to_string()), "Auth error: x");
}

}  // namespace
