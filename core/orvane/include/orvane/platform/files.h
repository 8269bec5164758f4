#pragma once
// Whole-file reads and crash-safe private writes.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane::platform {

// The whole content of the regular file at `path`. A folder in its place is
// EISDIR; a content that is not valid UTF-8 is EILSEQ.
std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

// Replaces the file at `path` with `text` atomically: the text goes into a
// temporary file in the same folder, created owner-only (0600), synced, and
// then renamed over `path`. Readers see the old content or the new one, never
// a part, and the file is never readable by others, whatever the old file's
// permissions were.
std::expected<void, std::error_code> write_private_file_atomically(
    const std::filesystem::path& path, std::string_view text);

}  // namespace orvane::platform
