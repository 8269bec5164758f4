#include "orvane/http/client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <string_view>
#include <utility>

#include "curl_handles.h"

namespace orvane::http {

namespace detail {
// The PEM bundle of trusted roots, generated at build time by EmbedCaRoots.cmake.
extern const unsigned char kCaRoots[];
extern const std::size_t kCaRootsSize;
}  // namespace detail

namespace {

using detail::EasyHandle;
using detail::HeaderList;
using detail::ShareHandle;
using detail::UrlHandle;

// Idle easy handles kept for reuse; each keeps its own open connections.
constexpr std::size_t kMaxIdleHandles = 16;

// Headers that curl would add on its own unless the caller sets them.
constexpr std::array<std::string_view, 3> kSuppressedDefaults = {"Accept", "Expect",
                                                                 "Content-Type"};

Error curl_error(CURLcode code, const char* detail = "") {
  std::string message = curl_easy_strerror(code);
  std::string_view extra = detail;
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.remove_suffix(1);
  if (!extra.empty()) {
    message += ": ";
    message += extra;
  }
  return Error{std::move(message)};
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Refuses what would let a header end early and start another one. The value
// itself is never quoted in the error: it may be a credential.
std::expected<void, Error> check_header(const Header& header) {
  if (header.name.empty() || !std::ranges::all_of(header.name, is_token_char)) {
    return std::unexpected(Error{"invalid HTTP header name"});
  }
  if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return std::unexpected(Error{"invalid value for HTTP header `" + header.name + "`"});
  }
  return {};
}

std::expected<HeaderList, Error> build_header_list(const std::vector<Header>& headers) {
  HeaderList list;
  auto append = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
  };
  for (const Header& header : headers) {
    if (auto checked = check_header(header); !checked) return std::unexpected(checked.error());
    // "Name:" alone tells curl to drop the header; "Name;" sends it empty.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append(line)) return std::unexpected(curl_error(CURLE_OUT_OF_MEMORY));
  }
  for (std::string_view name : kSuppressedDefaults) {
    bool given = std::ranges::any_of(
        headers, [name](const Header& header) { return equals_ignoring_case(header.name, name); });
    if (!given && !append(std::string(name) + ":")) {
      return std::unexpected(curl_error(CURLE_OUT_OF_MEMORY));
    }
  }
  return list;
}

std::expected<UrlHandle, Error> parse_url(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) return std::unexpected(curl_error(CURLE_OUT_OF_MEMORY));
  // No CURLU_GUESS_SCHEME: a relative or scheme-less URL is an error, not http://.
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
  if (code != CURLUE_OK)
    return std::unexpected(curl_error(CURLE_URL_MALFORMAT, curl_url_strerror(code)));
  return url;
}

size_t append_to_string(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Collects the first failure of a run of curl_easy_setopt calls.
class Options {
 public:
  explicit Options(CURL* handle) : handle_(handle) {}

  template <typename T>
  Options& set(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(handle_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* handle_;
  CURLcode code_ = CURLE_OK;
};

}  // namespace

struct Client::Shared {
  explicit Shared(ClientOptions options) : options(options) {}

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks.at(data).unlock();
  }

  EasyHandle acquire() {
    {
      std::lock_guard guard(pool_mutex);
      if (!idle.empty()) {
        EasyHandle handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    return EasyHandle(curl_easy_init());
  }

  void release(EasyHandle handle) {
    std::lock_guard guard(pool_mutex);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(handle));
  }

  const ClientOptions options;
  // One lock per kind of shared data, as curl asks. Declared before `share`
  // so that they outlive it.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // DNS entries and TLS sessions only: curl does not support sharing one
  // connection cache between threads, so connections stay with easy handles.
  ShareHandle share;
  std::mutex pool_mutex;
  // Guarded by pool_mutex. Declared after `share`: every easy handle must be
  // gone before the share handle is cleaned up.
  std::vector<EasyHandle> idle;
};

std::expected<Client, Error> Client::create(ClientOptions options) {
  if (auto init = detail::ensure_curl_initialized(); !init) {
    return std::unexpected(Error{init.error()});
  }
  auto shared = std::make_shared<Shared>(options);
  shared->share.reset(curl_share_init());
  if (!shared->share) return std::unexpected(curl_error(CURLE_OUT_OF_MEMORY));
  CURLSH* share = shared->share.get();
  for (CURLSHcode code : {
           curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock),
           curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock),
           curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get()),
           curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
           curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION),
       }) {
    if (code != CURLSHE_OK) return std::unexpected(Error{curl_share_strerror(code)});
  }
  return Client(std::move(shared));
}

std::expected<Response, Error> Client::send(const Request& request) const {
  auto url = parse_url(request.url);
  if (!url) return std::unexpected(url.error());
  auto headers = build_header_list(request.headers);
  if (!headers) return std::unexpected(headers.error());

  EasyHandle handle = shared_->acquire();
  if (!handle) return std::unexpected(curl_error(CURLE_FAILED_INIT));

  // Only the compiled-in roots: CAINFO and CAPATH are cleared because
  // distribution builds of curl otherwise also load the system store.
  curl_blob roots{const_cast<unsigned char*>(detail::kCaRoots), detail::kCaRootsSize,
                  CURL_BLOB_NOCOPY};
  // POSTFIELDS must never be NULL: curl would then read the body from stdin.
  const char* body = request.body ? request.body->c_str() : "";
  const std::size_t body_size = request.body ? request.body->size() : 0;
  char detail_text[CURL_ERROR_SIZE] = "";
  Response response;

  Options options(handle.get());
  options.set(CURLOPT_SHARE, shared_->share.get())
      .set(CURLOPT_CURLU, url->get())
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(shared_->options.timeout.count()))
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_CAINFO, static_cast<const char*>(nullptr))
      .set(CURLOPT_CAPATH, static_cast<const char*>(nullptr))
      .set(CURLOPT_CAINFO_BLOB, &roots)
      .set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr))
      .set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr))
      .set(CURLOPT_PROXY_CAINFO_BLOB, &roots)
      .set(CURLOPT_ERRORBUFFER, detail_text)
      .set(CURLOPT_WRITEFUNCTION, &append_to_string)
      .set(CURLOPT_WRITEDATA, &response.body)
      .set(CURLOPT_HTTPHEADER, headers->get());
  if (request.method == Method::Get && !request.body) {
    options.set(CURLOPT_HTTPGET, 1L);
  } else {
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size))
        .set(CURLOPT_POSTFIELDS, body);
    if (request.method == Method::Patch) options.set(CURLOPT_CUSTOMREQUEST, "PATCH");
    if (request.method == Method::Get) options.set(CURLOPT_CUSTOMREQUEST, "GET");
  }

  CURLcode code = options.code();
  if (code == CURLE_OK) code = curl_easy_perform(handle.get());
  long status = 0;
  if (code == CURLE_OK) code = curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  // The options point into this call's buffers; an idle handle keeps none of
  // them (a reset keeps its open connections).
  curl_easy_reset(handle.get());
  shared_->release(std::move(handle));

  if (code != CURLE_OK) return std::unexpected(curl_error(code, detail_text));
  response.status = static_cast<std::uint16_t>(status);
  return response;
}

}  // namespace orvane::http
