/*
 * Sizes the pool to the hardware thread count, but never below 1 since hardware_concurrency may
 * report 0. Destruction stops the pool before joining it.
 */
#include "orvane/runtime/runtime.h"

#include <algorithm>
#include <thread>

namespace orvane::runtime {
namespace {

std::size_t default_workers() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime() : workers_(default_workers()), pool_(workers_) {}

Runtime::~Runtime() {
  pool_.stop();
  pool_.join();
}

}  // namespace orvane::runtime
