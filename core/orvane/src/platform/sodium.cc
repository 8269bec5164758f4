/*
 * Initialises libsodium once per process through a function-local static, and aborts if
 * initialisation fails.
 */
#include "orvane/platform/sodium.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace orvane::platform {

void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

}  // namespace orvane::platform
