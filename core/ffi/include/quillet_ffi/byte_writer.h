#pragma once
// The core's writer of the serialized byte form that results and errors take
// across the C interface (quillet_ffi.h): big-endian integers, texts and
// sequences prefixed with a signed 32-bit length, optional values behind a
// 0/1 tag, records as their fields in order, QuilletError as a case index
// counted from 1 followed by its message.
//
// Usage:
//   ByteBuffer out = quillet::ffi::serialize(note_record);  // caller owns it
//
// Lengths and counts above 2147483647 cannot be written: the writer throws
// std::length_error, which the C interface reports as an unexpected failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/model/note.h"
#include "quillet_ffi.h"
#include "quillet_ffi/quillet_client.h"
#include "quillet_ffi/quillet_error.h"

namespace quillet::ffi {

// Appends to a buffer allocated by the core's allocator.
class ByteWriter {
 public:
  ByteWriter() = default;
  ~ByteWriter();
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void put_u8(std::uint8_t value);
  void put_bool(bool value) { put_u8(value ? 1 : 0); }
  void put_u32(std::uint32_t value);
  void put_i32(std::int32_t value);
  // The length (checked against the 32-bit limit), then the bytes.
  void put_text(std::string_view text);
  void put_optional_text(const std::optional<std::string>& text);
  // A sequence's element count, checked against the 32-bit limit.
  void put_count(std::size_t count);

  // Hands the written bytes over; the writer is empty afterwards.
  ByteBuffer release();

 private:
  void append(const void* bytes, std::size_t size);

  ByteBuffer buf_{0, 0, nullptr};
};

// `size` as a 32-bit length or count; std::length_error naming `what` when it
// is above 2147483647.
std::int32_t checked_length(std::size_t size, std::string_view what);

void write(ByteWriter& out, const model::NoteRecord& note);
void write(ByteWriter& out, const std::vector<model::NoteRecord>& notes);
void write(ByteWriter& out, const SyncResultRecord& result);
void write(ByteWriter& out, const QuilletError& error);

// One value in the serialized form, in a new buffer owned by the caller.
template <typename T>
ByteBuffer serialize(const T& value) {
  ByteWriter out;
  write(out, value);
  return out.release();
}

}  // namespace quillet::ffi
