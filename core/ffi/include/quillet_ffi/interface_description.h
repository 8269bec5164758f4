#pragma once
// The description of the C interface (quillet_ffi.h) from which its contract
// version and per-operation checksums are derived at compile time.
//
// Both sides build from this one header: the core's checksum functions
// return these values, and a front end compares them with what the library
// it loaded reports. Changing an operation here (its name, an argument's name
// or type, the result or the error type) changes its checksum, so a front end
// and a library built from different descriptions disagree at the first call.
//
// Plain constants only: no core types, so a front end may include it.
//
// Usage:
//   static_assert(quillet::ffi::description::checksum("create_note") != 0);
//   std::uint32_t v = quillet::ffi::description::kContractVersion;

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillet::ffi::description {

// Version of the calling conventions and of the byte format.
inline constexpr std::uint32_t kContractVersion = 29;

struct Argument {
  std::string_view name{};
  std::string_view type{};
};

// Every operation belongs to this object type.
inline constexpr std::string_view kObject = "QuilletClient";

struct Operation {
  std::string_view kind;  // "constructor" or "method"
  std::string_view name;
  std::array<Argument, 3> arguments;  // in order; unused slots have an empty name
  std::string_view result;            // "" when nothing is returned
  std::string_view error;             // "" when the operation has no error type
};

inline constexpr std::string_view kString = "string";
inline constexpr std::string_view kNote = "NoteRecord";
inline constexpr std::string_view kNotes = "sequence<NoteRecord>";
inline constexpr std::string_view kError = "QuilletError";

// clang-format off
inline constexpr std::array<Operation, 20> kOperations{{
    {"constructor", "new", {{{"data_dir", kString}}}, kObject, kError},
    {"method", "create_note", {{{"title", kString}, {"content", kString}}}, kNote, kError},
    {"method", "current_email", {}, kString, kError},
    {"method", "current_user_id", {}, kString, kError},
    {"method", "delete_note", {{{"id", kString}}}, "", kError},
    {"method", "get_note", {{{"id", kString}}}, kNote, kError},
    {"method", "is_authenticated", {}, "bool", ""},
    {"method", "list_notes", {}, kNotes, kError},
    {"method", "list_pinned_notes", {}, kNotes, kError},
    {"method", "list_trashed_notes", {}, kNotes, kError},
    {"method", "login", {{{"email", kString}, {"password", kString}}}, "", kError},
    {"method", "logout", {}, "", kError},
    {"method", "note_count", {}, "u32", kError},
    {"method", "pin_note", {{{"id", kString}, {"pinned", "bool"}}}, "", kError},
    {"method", "register", {{{"email", kString}, {"password", kString}}}, "", kError},
    {"method", "restore_note", {{{"id", kString}}}, "", kError},
    {"method", "search_notes", {{{"query", kString}}}, kNotes, kError},
    {"method", "sync", {}, "SyncResultRecord", kError},
    {"method", "trash_note", {{{"id", kString}}}, "", kError},
    {"method", "update_note", {{{"id", kString}, {"title", kString}, {"content", kString}}}, kNote, kError},
}};
// clang-format on

namespace detail {

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// FNV-1a over `text` followed by a separator byte, so that adjacent fields
// cannot run into each other ("ab"+"c" differs from "a"+"bc").
constexpr std::uint64_t feed(std::uint64_t hash, std::string_view text) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  hash ^= 0x1f;
  return hash * kFnvPrime;
}

constexpr std::uint64_t hash_operation(const Operation& op) {
  std::uint64_t hash = feed(kFnvOffset, kObject);
  hash = feed(hash, op.kind);
  hash = feed(hash, op.name);
  for (const Argument& argument : op.arguments) {
    if (argument.name.empty()) break;
    hash = feed(hash, argument.name);
    hash = feed(hash, argument.type);
  }
  hash = feed(hash, op.result);
  return feed(hash, op.error);
}

}  // namespace detail

// The 16-bit checksum of one operation: its 64-bit hash folded by XOR.
constexpr std::uint16_t checksum(const Operation& op) {
  const std::uint64_t hash = detail::hash_operation(op);
  return static_cast<std::uint16_t>(hash ^ (hash >> 16) ^ (hash >> 32) ^ (hash >> 48));
}

// The checksum of the operation called `name` ("new" is the constructor).
// Evaluated at compile time, so an unknown name does not compile.
consteval std::uint16_t checksum(std::string_view name) {
  for (const Operation& op : kOperations) {
    if (op.name == name) return checksum(op);
  }
  throw "unknown operation";  // not a constant expression: a compile error
}

}  // namespace quillet::ffi::description
