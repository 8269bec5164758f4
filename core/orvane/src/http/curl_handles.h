#pragma once
// Owning wrappers of libcurl's handles, and its one-time global set-up.
// Internal to the HTTP client: nothing outside src/http sees curl.

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>

namespace orvane::http::detail {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareDeleter {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Runs curl_global_init once per process; later calls return its outcome.
// The error is curl's description.
std::expected<void, std::string> ensure_curl_initialized();

}  // namespace orvane::http::detail
