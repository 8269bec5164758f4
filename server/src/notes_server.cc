#include "quillet_server/notes_server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <optional>
#include <thread>

#include "orvane/platform/timestamp.h"
#include "orvane/sqlite/cache_db.h"
#include "quillet_server/accounts.h"
#include "quillet_server/jwt.h"
#include "quillet_server/notes_api.h"
#include "quillet_server/secrets.h"
#include "quillet_server/store.h"

namespace quillet::server {
namespace {

// cpp-httplib serves each connection on one pool thread from the start of a
// request to the logger call after its response, so the start time can wait
// in a thread-local slot between the pre-routing handler and the logger.
thread_local std::optional<std::chrono::steady_clock::time_point> request_started;

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, "application/json");
}

std::optional<std::string_view> query_param(const httplib::Request& req, const char* name) {
  auto found = req.params.find(name);
  if (found == req.params.end()) return std::nullopt;
  return std::string_view(found->second);
}

// The token of an "Authorization: Bearer <token>" header (scheme matched
// case-insensitively), or nothing.
std::optional<std::string> bearer_token(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() <= kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return std::nullopt;
  }
  return header.substr(kScheme.size());
}

std::string_view status_text(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 413:
      return "Request body too large";
    default:
      return status >= 500 ? "Internal server error" : "Request failed";
  }
}

void warn_if_shared(const std::filesystem::path& dir, const LogSink& log) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
    log(fmt::format("warning: data folder {} is accessible by other users (mode {:o})",
                    dir.string(), info.st_mode & 0777));
  }
}

}  // namespace

void log_to_stderr(std::string_view line) {
  fmt::print(stderr, "{} {}\n", orvane::platform::now_rfc3339(), line);
}

struct NotesServer::Impl {
  Impl(ServerConfig config_in, ServerSecrets secrets_in, Store store_in)
      : config(std::move(config_in)),
        secrets(std::move(secrets_in)),
        store(std::move(store_in)),
        jwt(secrets.jwt_key, config.clock),
        accounts(store, secrets.opaque, jwt, config.clock, config.token_lifetime, config.log),
        notes(store, config.clock, config.log) {
    set_up_http();
  }

  // Answers `req` with `handle(user_id)` when it carries a valid access token.
  template <typename Handle>
  void with_user(const httplib::Request& req, httplib::Response& res, Handle handle) {
    auto token = bearer_token(req);
    if (!token) {
      res.set_header("WWW-Authenticate", "Bearer");
      return send(res, error_reply(401, "Missing bearer token"));
    }
    auto claims = jwt.verify(*token);
    if (!claims) {
      res.set_header("WWW-Authenticate", "Bearer");
      return send(res, error_reply(401, to_string(claims.error())));
    }
    send(res, handle(claims->sub));
  }

  void set_up_http() {
    // SO_REUSEADDR only: cpp-httplib's default adds SO_REUSEPORT, which would
    // let a second server bind the same port and silently share the traffic.
    http.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Answers go out as a header write and a body write; without this, Nagle's
    // algorithm holds the body until the client's delayed ACK (tens of ms).
    http.set_tcp_nodelay(true);
    http.set_payload_max_length(kMaxBodyBytes);
    if (!config.keep_alive) http.set_keep_alive_max_count(1);

    auto account_route = [this](Reply (Accounts::*route)(std::string_view)) {
      return [this, route](const httplib::Request& req, httplib::Response& res) {
        send(res, (accounts.*route)(req.body));
      };
    };
    http.Post("/auth/register/start", account_route(&Accounts::register_start));
    http.Post("/auth/register/finish", account_route(&Accounts::register_finish));
    http.Post("/auth/login/start", account_route(&Accounts::login_start));
    http.Post("/auth/login/finish", account_route(&Accounts::login_finish));
    http.Post("/auth/refresh", account_route(&Accounts::refresh));

    http.Get("/api/notes", [this](const httplib::Request& req, httplib::Response& res) {
      with_user(req, res, [&](const std::string& user) {
        return notes.list(user, query_param(req, "limit"), query_param(req, "cursor"));
      });
    });
    http.Post("/api/notes", [this](const httplib::Request& req, httplib::Response& res) {
      with_user(req, res, [&](const std::string& user) { return notes.create(user, req.body); });
    });
    http.Patch(R"(/api/notes/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 with_user(req, res, [&](const std::string& user) {
                   return notes.update(user, req.matches[1].str(), req.body);
                 });
               });

    http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      request_started = std::chrono::steady_clock::now();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Fills in the JSON error body of failures that cpp-httplib answers by
    // itself (unknown route, oversized or unreadable request).
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          if (res.status == 413) {
            send(res, error_reply(
                          400, fmt::format("Request body is larger than {} bytes", kMaxBodyBytes)));
          } else {
            send(res, error_reply(res.status, status_text(res.status)));
          }
          return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
          std::string what = "unknown exception";
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            what = e.what();
          } catch (...) {
          }
          config.log(fmt::format("internal error: {}", what));
          send(res, internal_error());
        });
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      std::string duration = "-";
      if (request_started) {
        const auto elapsed = std::chrono::steady_clock::now() - *request_started;
        duration =
            fmt::format("{:.3f}ms", std::chrono::duration<double, std::milli>(elapsed).count());
        request_started.reset();
      }
      // The path only: queries carry cursors, bodies and headers carry secrets.
      config.log(fmt::format("{} {} {} {}", req.method, req.path, res.status, duration));
    });
  }

  ServerConfig config;
  ServerSecrets secrets;
  SharedStore store;
  JwtSigner jwt;
  Accounts accounts;
  NotesApi notes;
  httplib::Server http;

  // See stop(): cpp-httplib ignores a stop before its listen loop runs.
  std::atomic<bool> run_entered{false};
  std::atomic<bool> run_returned{false};
  std::atomic<bool> stop_requested{false};
};

std::expected<std::unique_ptr<NotesServer>, std::string> NotesServer::open(ServerConfig config) {
  if (auto made = orvane::sqlite::create_store_dir(config.data_dir); !made) {
    return std::unexpected(fmt::format("cannot create data folder {}: {}", config.data_dir.string(),
                                       made.error().message()));
  }
  warn_if_shared(config.data_dir, config.log);
  auto secrets = load_or_create_secrets(config.data_dir);
  if (!secrets) return std::unexpected(secrets.error());
  const auto database = config.data_dir / kDatabaseFileName;
  auto store = Store::open(database);
  if (!store) {
    return std::unexpected(
        fmt::format("cannot open database {}: {}", database.string(), store.error().message));
  }
  auto impl = std::make_unique<Impl>(std::move(config), std::move(*secrets), std::move(*store));
  return std::unique_ptr<NotesServer>(new NotesServer(std::move(impl)));
}

NotesServer::NotesServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NotesServer::~NotesServer() = default;

std::expected<std::uint16_t, std::string> NotesServer::bind(const std::string& host,
                                                            std::uint16_t port) {
  if (port == 0) {
    const int bound = impl_->http.bind_to_any_port(host);
    if (bound <= 0) return std::unexpected(fmt::format("cannot listen on {}", host));
    return static_cast<std::uint16_t>(bound);
  }
  if (!impl_->http.bind_to_port(host, port)) {
    return std::unexpected(
        fmt::format("cannot listen on {}:{} (in use, or not an address of "
                    "this machine)",
                    host, port));
  }
  return port;
}

bool NotesServer::run() {
  impl_->run_entered = true;
  if (impl_->stop_requested) return true;
  const bool served = impl_->http.listen_after_bind();
  impl_->run_returned = true;
  return served;
}

void NotesServer::stop() {
  impl_->stop_requested = true;
  // A run() that has begun either sees the request above or reaches its
  // listen loop shortly; wait for the loop so that stop() is not lost.
  while (impl_->run_entered && !impl_->run_returned && !impl_->http.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->http.stop();
}

}  // namespace quillet::server
