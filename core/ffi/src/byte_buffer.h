#pragma once
// ByteBuffer storage: every buffer the core hands out is allocated here
// (malloc family), so that any of them can be grown or released by the
// buffer functions of the C interface.

#include <cstdint>
#include <string_view>

#include "quillet_ffi.h"

namespace quillet::ffi::buffer {

// What is wrong with a buffer passed in, or nullptr when it is well-formed.
// A malformed buffer is never released: its pointer cannot be trusted.
const char* malformation(const ByteBuffer& buf) noexcept;

// `size` zero bytes (capacity = len = size). Throws std::bad_alloc.
ByteBuffer alloc(std::uint64_t size);

// A copy of `bytes` (capacity = len = bytes.size()). Throws std::bad_alloc.
ByteBuffer copy_of(std::string_view bytes);

// Releases a well-formed buffer.
void release(ByteBuffer buf) noexcept;

// `buf` grown so that capacity - len >= additional. On failure `buf` is
// released and the exception (std::bad_alloc, std::length_error) propagates.
ByteBuffer reserve(ByteBuffer buf, std::uint64_t additional);

// The buffer's bytes (empty for a null buffer).
inline std::string_view view(const ByteBuffer& buf) noexcept {
  if (buf.data == nullptr) return {};
  return {reinterpret_cast<const char*>(buf.data), static_cast<std::size_t>(buf.len)};
}

}  // namespace quillet::ffi::buffer
