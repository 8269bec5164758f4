/*
 * Implements the boundary helpers. They report expected and unexpected failures in the status,
 * convert arguments while checking buffer shape, UTF-8 and boolean bytes, count references to
 * client handles, and lower facade results into ByteBuffers or handles. Every conversion failure
 * is thrown as invalid_argument, so the guard reports it as code 2.
 */
#include "call_guard.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "byte_buffer.h"
#include "orvane/platform/unicode.h"
#include "quillet_ffi/byte_writer.h"

namespace quillet::ffi::boundary {

void set_unexpected(CallStatus* status, std::string_view message) noexcept {
  ByteBuffer text{0, 0, nullptr};
  try {
    // If the copy fails, text stays empty, and the status still gets code 2 with an empty
    // error_buf.
    text = buffer::copy_of(message);
  } catch (...) {
    // No message can be produced: the caller still learns the code.
  }
  status->code = QUILLET_CALL_UNEXPECTED_ERROR;
  status->error_buf = text;
}

void set_error(CallStatus* status, const QuilletError& error) {
  // The error is serialized before any status field is written. If serialization throws bad_alloc,
  // the status is left untouched and the enclosing guard reports code 2 instead.
  status->error_buf = serialize(error);
  status->code = QUILLET_CALL_ERROR;
}

void conversion_failure(std::string_view arg, std::string_view why) {
  throw std::invalid_argument(fmt::format("Failed to convert arg '{}': {}", arg, why));
}

QuilletClientObject* non_null(QuilletClientHandle handle) {
  if (handle == nullptr) throw std::invalid_argument(std::string(kNullHandle));
  return handle;
}

void retain(QuilletClientObject* object) noexcept {
  // Far beyond any real use; reaching it means references are leaking.
  constexpr std::uint64_t kMaxReferences = std::numeric_limits<std::int64_t>::max();
  // A relaxed increment is enough here, because the caller already holds a reference, so the
  // object cannot be deleted concurrently.
  if (object->references.fetch_add(1, std::memory_order_relaxed) >= kMaxReferences) {
    std::fputs("quillet_ffi: QuilletClient reference count overflow\n", stderr);
    std::abort();
  }
}

void release(QuilletClientObject* object) noexcept {
  // fetch_sub returns the old count, so 1 means this was the last reference. acq_rel makes every
  // earlier use by other holders visible before the delete.
  if (object->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

BufferArg::~BufferArg() {
  if (buffer::malformation(buf_) == nullptr) buffer::release(buf_);
}

std::string_view BufferArg::text() const {
  if (const char* fault = buffer::malformation(buf_)) conversion_failure(name_, fault);
  const std::string_view bytes = buffer::view(buf_);
  if (!orvane::platform::is_valid_utf8(bytes)) conversion_failure(name_, "invalid UTF-8 text");
  return bytes;
}

bool bool_arg(const char* name, std::int8_t value) {
  // Any other byte, such as 2 or -1, is rejected rather than treated as true.
  if (value != 0 && value != 1) conversion_failure(name, "unexpected byte for Boolean");
  return value == 1;
}

QuilletClient& AdoptedHandle::client() const { return *non_null(object_)->client; }

ByteBuffer lower(const model::NoteRecord& note) { return serialize(note); }
ByteBuffer lower(const std::vector<model::NoteRecord>& notes) { return serialize(notes); }
ByteBuffer lower(const SyncResultRecord& result) { return serialize(result); }
ByteBuffer lower(const std::string& text) { return buffer::copy_of(text); }

QuilletClientHandle lower(std::shared_ptr<QuilletClient> client) {
  // The new object starts with one reference, which belongs to the caller and is given back
  // through the free function.
  return new QuilletClientObject(std::move(client));
}

}  // namespace quillet::ffi::boundary
