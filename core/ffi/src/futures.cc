// The asynchronous-result family of quillet_ffi.h. No operation of the
// interface returns a future, so no future handle is ever valid: poll reports
// "ready" at once (a caller then completes and learns the fault), complete
// fails with code 2, and cancel and free have nothing to release.

#include <fmt/format.h>

#include "call_guard.h"
#include "quillet_ffi.h"

namespace {

void report_unknown(QuilletFutureHandle handle, CallStatus* status) noexcept {
  quillet::ffi::boundary::guarded<void>(status, [&] {
    quillet::ffi::boundary::set_unexpected(
        status, fmt::format("Unknown future handle {}: no operation of this interface "
                            "returns a future",
                            handle));
  });
}

// The continuation is the caller's code; whatever it throws stays on this
// side of the boundary, like every other failure.
void ready(QuilletFutureContinuation continuation, uint64_t callback_data) noexcept {
  try {
    continuation(callback_data, QUILLET_FUTURE_POLL_READY);
  } catch (...) {
  }
}

}  // namespace

#define QUILLET_FFI_FUTURE_FAMILY(kind, type)                                                   \
  void ffi_quillet_ffi_future_poll_##kind(QuilletFutureHandle, QuilletFutureContinuation next,  \
                                          uint64_t callback_data) {                             \
    ready(next, callback_data);                                                                 \
  }                                                                                             \
  void ffi_quillet_ffi_future_cancel_##kind(QuilletFutureHandle) {}                             \
  type ffi_quillet_ffi_future_complete_##kind(QuilletFutureHandle handle, CallStatus* status) { \
    report_unknown(handle, status);                                                             \
    return type{};                                                                              \
  }                                                                                             \
  void ffi_quillet_ffi_future_free_##kind(QuilletFutureHandle) {}

QUILLET_FFI_FUTURE_FAMILY(u8, uint8_t)
QUILLET_FFI_FUTURE_FAMILY(i8, int8_t)
QUILLET_FFI_FUTURE_FAMILY(u16, uint16_t)
QUILLET_FFI_FUTURE_FAMILY(i16, int16_t)
QUILLET_FFI_FUTURE_FAMILY(u32, uint32_t)
QUILLET_FFI_FUTURE_FAMILY(i32, int32_t)
QUILLET_FFI_FUTURE_FAMILY(u64, uint64_t)
QUILLET_FFI_FUTURE_FAMILY(i64, int64_t)
QUILLET_FFI_FUTURE_FAMILY(f32, float)
QUILLET_FFI_FUTURE_FAMILY(f64, double)
QUILLET_FFI_FUTURE_FAMILY(buffer, ByteBuffer)

using VoidPointer = void*;
QUILLET_FFI_FUTURE_FAMILY(pointer, VoidPointer)

void ffi_quillet_ffi_future_poll_void(QuilletFutureHandle, QuilletFutureContinuation next,
                                      uint64_t callback_data) {
  ready(next, callback_data);
}
void ffi_quillet_ffi_future_cancel_void(QuilletFutureHandle) {}
void ffi_quillet_ffi_future_complete_void(QuilletFutureHandle handle, CallStatus* status) {
  report_unknown(handle, status);
}
void ffi_quillet_ffi_future_free_void(QuilletFutureHandle) {}
