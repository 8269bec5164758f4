/*
 * Gives GoogleTest readable output for QuilletError, NoteRecord and SyncResultRecord by defining
 * PrintTo in their namespace, where argument-dependent lookup finds it when a check fails.
 */
#pragma once
// Readable test output for the binding layer's values.

#include <ostream>

#include "Bridge/quillet_ffi.h"

namespace quillet::app {

inline void PrintTo(const QuilletError& error, std::ostream* os) { *os << error.description(); }

inline void PrintTo(const NoteRecord& note, std::ostream* os) {
  *os << "NoteRecord{" << note.id << ", \"" << note.title << "\", \"" << note.content << "\", "
      << note.isPinned << ", " << note.trashedAt.value_or("-") << ", " << note.createdAt << ", "
      << note.updatedAt << "}";
}

inline void PrintTo(const SyncResultRecord& result, std::ostream* os) {
  *os << "SyncResultRecord{" << result.pulled << ", " << result.pushed << ", " << result.conflicts
      << ", " << result.errors.size() << " errors}";
}

}  // namespace quillet::app
