/*
 * Serializes records for the C interface into a growing ByteBuffer. Integers are written as four
 * bytes, most significant first. Texts are an i32 length followed by the raw bytes, optional texts
 * are a presence flag followed by the text, and sequences are an i32 count followed by each
 * element. The writer owns its buffer until release() hands it out.
 */
#include "quillet_ffi/byte_writer.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "byte_buffer.h"

namespace quillet::ffi {

ByteWriter::~ByteWriter() { buffer::release(buf_); }

ByteBuffer ByteWriter::release() {
  ByteBuffer out = buf_;
  // Resetting buf_ to empty makes the destructor's free a no-op, so only the caller owns the
  // returned buffer.
  buf_ = ByteBuffer{0, 0, nullptr};
  return out;
}

void ByteWriter::append(const void* bytes, std::size_t size) {
  if (size == 0) return;
  // reserve() releases its argument when it fails, so the writer must not
  // keep pointing at it meanwhile.
  const ByteBuffer current = buf_;
  // If reserve throws, buf_ is already empty, so the destructor cannot free the buffer a second
  // time.
  buf_ = ByteBuffer{0, 0, nullptr};
  buf_ = buffer::reserve(current, size);
  std::memcpy(buf_.data + buf_.len, bytes, size);
  buf_.len += size;
}

void ByteWriter::put_u8(std::uint8_t value) { append(&value, 1); }

void ByteWriter::put_u32(std::uint32_t value) {
  // The value is written big-endian: 0x01020304 becomes the bytes 01 02 03 04.
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  append(bytes, sizeof bytes);
}

// Negative values keep their two's-complement bits, so -1 is written as FF FF FF FF.
void ByteWriter::put_i32(std::int32_t value) { put_u32(static_cast<std::uint32_t>(value)); }

void ByteWriter::put_text(std::string_view text) {
  put_i32(checked_length(text.size(), "text"));
  append(text.data(), text.size());
}

void ByteWriter::put_optional_text(const std::optional<std::string>& text) {
  put_bool(text.has_value());
  if (text) put_text(*text);
}

void ByteWriter::put_count(std::size_t count) { put_i32(checked_length(count, "sequence")); }

std::int32_t checked_length(std::size_t size, std::string_view what) {
  // Every length and count must fit in a signed 32-bit prefix. Anything above 2147483647 throws
  // length_error, which the boundary guard reports as an unexpected failure.
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error(fmt::format("{} of {} is too long to serialize (limit {})", what, size,
                                        std::numeric_limits<std::int32_t>::max()));
  }
  return static_cast<std::int32_t>(size);
}

void write(ByteWriter& out, const model::NoteRecord& note) {
  // The field order is the wire layout: a reader must take id, title, content, the pinned flag,
  // the optional trashed_at, created_at and updated_at in exactly this order.
  out.put_text(note.id);
  out.put_text(note.title);
  out.put_text(note.content);
  out.put_bool(note.is_pinned);
  out.put_optional_text(note.trashed_at);
  out.put_text(note.created_at);
  out.put_text(note.updated_at);
}

void write(ByteWriter& out, const std::vector<model::NoteRecord>& notes) {
  out.put_count(notes.size());
  for (const model::NoteRecord& note : notes) write(out, note);
}

void write(ByteWriter& out, const SyncResultRecord& result) {
  out.put_u32(result.pulled);
  out.put_u32(result.pushed);
  out.put_u32(result.conflicts);
  out.put_count(result.errors.size());
  for (const std::string& error : result.errors) out.put_text(error);
}

void write(ByteWriter& out, const QuilletError& error) {
  // Case indices count from 1 in declaration order.
  out.put_i32(static_cast<std::int32_t>(error.kind) + 1);
  // NotAuthenticated is written as its index 2 with no text. Every other kind is followed by its
  // message; for example, SyncFailed writes 3 and then the text.
  if (error.kind != QuilletError::Kind::NotAuthenticated) out.put_text(error.message);
}

}  // namespace quillet::ffi
