#pragma once
// The one guard through which every exported function of quillet_ffi.h runs:
// it takes ownership of the arguments, converts them, calls the facade,
// lowers the result, and turns a QuilletError into status code 1 and any
// exception into status code 2. Nothing unwinds past it.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quillet_ffi.h"
#include "quillet_ffi/quillet_client.h"
#include "quillet_ffi/quillet_error.h"

// What a QuilletClientHandle points at: one client and the number of handle
// references to it. Each reference keeps the client alive; the last one to
// go deletes the object.
struct QuilletClientObject {
  explicit QuilletClientObject(std::shared_ptr<quillet::ffi::QuilletClient> c)
      : client(std::move(c)) {}

  std::atomic<std::uint64_t> references{1};
  std::shared_ptr<quillet::ffi::QuilletClient> client;
};

namespace quillet::ffi::boundary {

inline constexpr std::string_view kUnknownFailure = "unknown failure inside the Quillet core";
inline constexpr std::string_view kNullHandle = "QuilletClient handle is null";

// Sets code 2 with `message` as raw UTF-8 (an empty error_buf if even that
// cannot be allocated).
void set_unexpected(CallStatus* status, std::string_view message) noexcept;

// Sets code 1 with the serialized error. Throws std::bad_alloc.
void set_error(CallStatus* status, const QuilletError& error);

// Throws the conversion failure "Failed to convert arg '{arg}': {why}".
[[noreturn]] void conversion_failure(std::string_view arg, std::string_view why);

// `handle` itself; throws when it is null.
QuilletClientObject* non_null(QuilletClientHandle handle);

// Adds one reference; stops the process if the count would overflow.
void retain(QuilletClientObject* object) noexcept;
// Drops one reference; the last one destroys the client.
void release(QuilletClientObject* object) noexcept;

// A buffer argument, owned from the moment the exported function is entered:
// released when the call ends, whatever its outcome (unless it is malformed,
// in which case its pointer cannot be trusted with free()).
class BufferArg {
 public:
  BufferArg(const char* name, ByteBuffer buf) noexcept : name_(name), buf_(buf) {}
  ~BufferArg();
  BufferArg(const BufferArg&) = delete;
  BufferArg& operator=(const BufferArg&) = delete;

  // The buffer's bytes as text. Throws a conversion failure when the buffer
  // is malformed or the bytes are not valid UTF-8 (a stored note must stay
  // sendable as JSON).
  std::string_view text() const;

 private:
  const char* name_;
  ByteBuffer buf_;
};

// The texts of `args`, converted left to right so that the first bad
// argument is the one reported.
template <typename... Args>
std::array<std::string_view, sizeof...(Args)> texts(const Args&... args) {
  return {args.text()...};
}

// A boolean argument byte: 0 or 1.
bool bool_arg(const char* name, std::int8_t value);

// The reference an operation's handle argument stands for, dropped when the
// call ends.
class AdoptedHandle {
 public:
  explicit AdoptedHandle(QuilletClientHandle handle) noexcept : object_(handle) {}
  ~AdoptedHandle() {
    if (object_ != nullptr) release(object_);
  }
  AdoptedHandle(const AdoptedHandle&) = delete;
  AdoptedHandle& operator=(const AdoptedHandle&) = delete;

  // Throws when the handle is null.
  QuilletClient& client() const;

 private:
  QuilletClientObject* object_;
};

// Results in their C form.
ByteBuffer lower(const model::NoteRecord& note);
ByteBuffer lower(const std::vector<model::NoteRecord>& notes);
ByteBuffer lower(const SyncResultRecord& result);
ByteBuffer lower(const std::string& text);  // raw UTF-8, no length prefix
inline std::uint32_t lower(std::uint32_t value) { return value; }
inline std::int8_t lower(bool value) { return value ? 1 : 0; }
QuilletClientHandle lower(std::shared_ptr<QuilletClient> client);

// Runs `body`, which returns R; any exception becomes code 2 and the zero
// value of R.
template <typename R, typename Body>
R guarded(CallStatus* status, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    const std::string_view what = e.what() != nullptr ? e.what() : "";
    set_unexpected(status, what.empty() ? kUnknownFailure : what);
  } catch (...) {
    set_unexpected(status, kUnknownFailure);
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

// Delivers a facade result: its lowered value, or code 1 and the zero value.
template <typename R, typename T>
R deliver(CallStatus* status, ClientResult<T>&& result) {
  if (!result) {
    set_error(status, result.error());
    if constexpr (!std::is_void_v<R>) return R{};
  } else if constexpr (!std::is_void_v<R>) {
    return lower(std::move(*result));
  }
}

// A client operation: `op(client)` returns a ClientResult. The handle's
// reference is consumed on every outcome.
template <typename R, typename Op>
R client_call(QuilletClientHandle handle, CallStatus* status, Op&& op) noexcept {
  AdoptedHandle adopted(handle);
  return guarded<R>(
      status, [&]() -> R { return deliver<R>(status, std::forward<Op>(op)(adopted.client())); });
}

}  // namespace quillet::ffi::boundary
