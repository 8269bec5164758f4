#include "orvane/platform/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace orvane::platform {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string to_lower_full(std::string_view text) {
  if (text.empty() || !is_valid_utf8(text)) return std::string(text);
  // Root-locale case map, made once per thread (a UCaseMap is not shared
  // between threads).
  thread_local const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode opened = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> made(ucasemap_open("", U_FOLD_CASE_DEFAULT, &opened));
    if (U_FAILURE(opened)) made.reset();
    return made;
  }();
  if (!map) return std::string(text);

  // Lower-casing can grow UTF-8 text (by at most 3x); try a generous buffer
  // first and retry with the exact size ICU asks for.
  std::string out(text.size() + text.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                          text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(text);
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace orvane::platform
