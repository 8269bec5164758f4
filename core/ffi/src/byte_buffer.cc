/*
 * Holds the malloc-family storage behind every ByteBuffer: alloc and copy_of hand out zero-filled
 * or copied buffers of exact size, reserve grows a buffer with realloc, and release frees it.
 * reserve and release trust the pointer they are given, so a buffer that came from outside is
 * checked with malformation first.
 */
#include "byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace quillet::ffi::buffer {

const char* malformation(const ByteBuffer& buf) noexcept {
  if (buf.len > buf.capacity) return "ByteBuffer length exceeds its capacity";
  // This test runs only after the length test passes, so len is at most capacity. A null buffer
  // with a non-zero length therefore also has a non-zero capacity and is caught here.
  if (buf.data == nullptr && buf.capacity != 0) {
    return "null ByteBuffer had non-zero capacity or length";
  }
  return nullptr;
}

ByteBuffer alloc(std::uint64_t size) {
  if (size == 0) return ByteBuffer{0, 0, nullptr};
  // With a 32-bit size_t, a 64-bit request can exceed what calloc accepts, so it is refused as an
  // allocation failure instead of being truncated.
  if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  void* data = std::calloc(static_cast<std::size_t>(size), 1);
  if (data == nullptr) throw std::bad_alloc();
  return ByteBuffer{size, size, static_cast<std::uint8_t*>(data)};
}

ByteBuffer copy_of(std::string_view bytes) {
  ByteBuffer buf = alloc(bytes.size());
  if (!bytes.empty()) std::memcpy(buf.data, bytes.data(), bytes.size());
  return buf;
}

void release(ByteBuffer buf) noexcept { std::free(buf.data); }

ByteBuffer reserve(ByteBuffer buf, std::uint64_t additional) {
  // The unsigned subtraction cannot wrap, because a well-formed buffer has len <= capacity.
  if (buf.capacity - buf.len >= additional) return buf;
  if (additional > std::numeric_limits<std::size_t>::max() - buf.len) {
    release(buf);
    throw std::length_error("ByteBuffer capacity would overflow");
  }
  // Grow at least geometrically, so that repeated small reserves stay cheap.
  std::uint64_t capacity = buf.len + additional;
  // Doubling is skipped when it could overflow size_t. For example, capacity 10, len 10 and
  // additional 3 give max(13, 20) = 20.
  if (buf.capacity <= std::numeric_limits<std::size_t>::max() / 2) {
    capacity = std::max(capacity, buf.capacity * 2);
  }
  void* data = std::realloc(buf.data, static_cast<std::size_t>(capacity));
  if (data == nullptr) {
    release(buf);
    throw std::bad_alloc();
  }
  return ByteBuffer{capacity, buf.len, static_cast<std::uint8_t*>(data)};
}

}  // namespace quillet::ffi::buffer
