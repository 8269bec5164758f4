#pragma once
// libsodium must be initialised once before its random source or any of its
// primitives are used. Every function of this project that calls libsodium
// calls `ensure_sodium()` first; it is cheap after the first call.

namespace orvane::platform {

// Initialises libsodium once per process; aborts if that is impossible, since
// no secure random source would be available.
void ensure_sodium();

}  // namespace orvane::platform
