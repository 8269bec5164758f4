/*
 * Runs an httplib server on a background thread and sends every request, whatever its method or
 * path, through one catch-all handler. That handler records the request, then answers from a
 * queued response, an exact route, the longest prefix route or a bare 404. Routes are keyed by
 * "METHOD path" strings, which the public HttpServer methods build. One mutex guards the route
 * tables, the queues and the request log. Its condition variable serves both the startup wait and
 * delayed answers, which destruction cuts short.
 */
#include "testsupport/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Strings of different lengths never compare equal; the unsigned char cast keeps tolower defined
  // for bytes above 127.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// httplib adds these to the request headers itself; they were not sent.
constexpr std::array<std::string_view, 4> kServerAddedHeaders = {"REMOTE_ADDR", "REMOTE_PORT",
                                                                 "LOCAL_ADDR", "LOCAL_PORT"};

// For example, GET and /api/notes give "GET /api/notes"; because the method leads, a prefix key
// only matches requests of the same method.
std::string route_key(const std::string& method, const std::string& path) {
  return method + " " + path;
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.target = request.target;
  std::size_t question = request.target.find('?');
  // Without a '?', find gives npos, so path is the whole target and query stays empty.
  recorded.path = request.target.substr(0, question);
  if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
  // params come from httplib's own parsing of the query.
  recorded.params.insert(request.params.begin(), request.params.end());
  for (const auto& [name, value] : request.headers) {
    if (std::ranges::find(kServerAddedHeaders, name) != kServerAddedHeaders.end()) continue;
    recorded.headers.emplace_back(name, value);
  }
  recorded.body = request.body;
  return recorded;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  auto found = params.find(std::string(name));
  if (found == params.end()) return std::nullopt;
  return found->second;
}

class HttpServer::Impl {
 public:
  explicit Impl(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {
    // Fails at once, before binding, when httplib reports the server unusable.
    if (!server_->is_valid()) throw std::runtime_error("test HTTP server could not be set up");
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    };
    // One request per connection: an idle keep-alive connection would hold
    // stop() for the whole keep-alive timeout (seconds).
    server_->set_keep_alive_max_count(1);
    // This pattern matches every path, newlines included, so all requests of these methods reach
    // answer().
    const std::string any = "[\\s\\S]*";
    server_->Get(any, handler)
        .Post(any, handler)
        .Put(any, handler)
        .Patch(any, handler)
        .Delete(any, handler)
        .Options(any, handler);
    // Binds to a free port chosen by the system; a non-positive result means the bind failed.
    int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("test HTTP server could not bind to 127.0.0.1");
    port_ = static_cast<std::uint16_t>(port);
    thread_ = std::thread([this] {
      server_->listen_after_bind();
      std::lock_guard guard(mutex_);
      // Also set when listening fails at once, so the constructor's wait below cannot spin
      // forever.
      listen_returned_ = true;
      changed_.notify_all();
    });
    // stop() is ignored until the server runs, so wait for that (or for failure).
    while (!server_->is_running()) {
      std::unique_lock lock(mutex_);
      if (listen_returned_) break;
      // Polls every millisecond until the server reports running or the listening thread has
      // returned.
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
  }

  ~Impl() {
    {
      std::lock_guard guard(mutex_);
      // Wakes any answer still in its delay before stop(), so stopping is not held up by a long
      // scripted delay.
      stopping_ = true;
      changed_.notify_all();
    }
    server_->stop();
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  const std::string& scheme() const { return scheme_; }

  void route(std::string key, Handler handler) {
    std::lock_guard guard(mutex_);
    // A later route for the same key replaces the earlier handler.
    handlers_[std::move(key)] = std::move(handler);
  }

  void route_prefix(std::string key_prefix, Handler handler) {
    std::lock_guard guard(mutex_);
    prefix_handlers_[std::move(key_prefix)] = std::move(handler);
  }

  void enqueue(std::string key, ScriptedResponse response) {
    std::lock_guard guard(mutex_);
    // Queued responses for one key are served first in, first out.
    queues_[std::move(key)].push_back(std::move(response));
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard guard(mutex_);
    // Returns a copy, so the caller can read it while requests keep arriving.
    return requests_;
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    // Recorded before dispatch, so requests that get a 404 appear in requests() too.
    RecordedRequest recorded = record(request);
    std::string key = route_key(recorded.method, recorded.path);
    std::optional<ScriptedResponse> scripted;
    Handler handler;
    {
      std::lock_guard guard(mutex_);
      requests_.push_back(recorded);
      // An empty queue falls through to the handlers, so a route's handler takes over once its
      // queued responses are used up.
      if (auto queue = queues_.find(key); queue != queues_.end() && !queue->second.empty()) {
        scripted = std::move(queue->second.front());
        queue->second.pop_front();
      } else if (auto found = handlers_.find(key); found != handlers_.end()) {
        // The handler is copied out so that the call below runs after the lock is released.
        handler = found->second;
      } else {
        handler = longest_prefix_handler(key);
      }
    }
    // The handler runs unlocked: it may call back into this server.
    if (!scripted && handler) scripted = handler(recorded);
    // The default 404 has no content type, so it goes out with an empty body and no Content-Type
    // set here.
    if (!scripted) scripted = ScriptedResponse{.status = 404, .content_type = ""};

    if (scripted->delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // The predicate ends the wait as soon as stopping_ is set, and skips the wait entirely when
      // the server is already stopping.
      changed_.wait_for(lock, scripted->delay, [this] { return stopping_; });
    }
    response.status = scripted->status;
    for (const auto& [name, value] : scripted->headers) response.set_header(name, value);
    // An empty content type sets the body as it is, without the Content-Type header that
    // set_content adds.
    if (scripted->content_type.empty()) {
      response.body = std::move(scripted->body);
    } else {
      response.set_content(std::move(scripted->body), scripted->content_type.c_str());
    }
  }

  // Called with mutex_ held.
  Handler longest_prefix_handler(const std::string& key) const {
    Handler best;
    std::size_t best_length = 0;
    for (const auto& [prefix, handler] : prefix_handlers_) {
      // For example, prefixes "GET /api/" and "GET /api/notes/" both match key "GET /api/notes/7",
      // and the longer one wins. No match returns an empty Handler, which leads to the 404.
      if (key.starts_with(prefix) && prefix.size() >= best_length) {
        best = handler;
        best_length = prefix.size();
      }
    }
    return best;
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;                 // signals stopping_ and listen_returned_
  bool stopping_ = false;                           // guarded by mutex_
  bool listen_returned_ = false;                    // guarded by mutex_
  std::map<std::string, Handler> handlers_;         // guarded by mutex_
  std::map<std::string, Handler> prefix_handlers_;  // guarded by mutex_
  std::map<std::string, std::deque<ScriptedResponse>> queues_;  // guarded by mutex_
  std::vector<RecordedRequest> requests_;                       // guarded by mutex_
};

HttpServer::HttpServer()
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), "http")) {}

// The certificate and key paths go straight to httplib's SSLServer; the scheme feeds base_url().
HttpServer::HttpServer(const TlsFiles& tls)
    : impl_(std::make_unique<Impl>(
          std::make_unique<httplib::SSLServer>(tls.cert.c_str(), tls.key.c_str()), "https")) {}

HttpServer::~HttpServer() = default;

std::uint16_t HttpServer::port() const { return impl_->port(); }

std::string HttpServer::base_url() const {
  return impl_->scheme() + "://127.0.0.1:" + std::to_string(impl_->port());
}

void HttpServer::route(std::string method, std::string path, Handler handler) {
  impl_->route(route_key(method, path), std::move(handler));
}

void HttpServer::route(std::string method, std::string path, ScriptedResponse response) {
  // The same response is copied out for every request, delay included.
  impl_->route(route_key(method, path),
               [response = std::move(response)](const RecordedRequest&) { return response; });
}

void HttpServer::route_prefix(std::string method, std::string prefix, Handler handler) {
  impl_->route_prefix(route_key(method, prefix), std::move(handler));
}

void HttpServer::enqueue(std::string method, std::string path, ScriptedResponse response) {
  impl_->enqueue(route_key(method, path), std::move(response));
}

std::vector<RecordedRequest> HttpServer::requests() const { return impl_->requests(); }

}  // namespace testsupport
