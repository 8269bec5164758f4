#include "curl_handles.h"

namespace orvane::http::detail {

std::expected<void, std::string> ensure_curl_initialized() {
  // curl is never cleaned up globally: handles may live until the process ends.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  return {};
}

}  // namespace orvane::http::detail
