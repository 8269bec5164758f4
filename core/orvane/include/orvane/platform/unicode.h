#pragma once
// Unicode text helpers (ICU, root locale).

#include <string>
#include <string_view>

namespace orvane::platform {

// `text` lower-cased with the full Unicode mapping (not ASCII-only): "İ"
// becomes "i̇" and a word-final "Σ" becomes "ς". Invalid UTF-8 is returned
// unchanged.
std::string to_lower_full(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace orvane::platform
