/*
 * Parses the server's command line into a CommandLine holding ServerOptions, and builds the usage
 * text. parse_command_line walks the arguments once and hands each --listen or --token-lifetime
 * value to a helper that fills the options or returns an error message, while --data is checked
 * inline. The first bad argument ends parsing with that message, and a later occurrence of an
 * option overwrites an earlier one. The data folder is filled with the platform default before
 * parsing, so it is set even when --data is absent.
 */
#include "quillet_server/options.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <optional>

#include "orvane/config.h"

namespace quillet::server {
namespace {

// Upper bound for --token-lifetime: 7 days, which is 604800 seconds.
constexpr std::int64_t kMaxTokenLifetime = 7 * 24 * 3600;

// Accepts only text that is wholly a number in range for Int. Empty text, trailing characters
// ("80x") and overflow ("99999" for a 16-bit port) all give nullopt.
template <typename Int>
std::optional<Int> parse_int(std::string_view text) {
  Int value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "HOST:PORT", with an IPv6 host in brackets ("[::1]:8787").
std::expected<void, std::string> parse_listen(std::string_view value, ServerOptions& options) {
  // Every rejection reports the whole original value, not the part that failed.
  const auto fail = [&] {
    return std::unexpected(fmt::format("--listen expects HOST:PORT, got \"{}\"", value));
  };
  // rfind uses the last colon, so an unbracketed IPv6 host also splits off its port: "::1:80"
  // gives host "::1" and port 80.
  const auto colon = value.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return fail();
  std::string_view host = value.substr(0, colon);
  // For "[::1]:8787" the host "[::1]" is stripped to "::1". A bare "[::1]" fails, because its last
  // colon leaves the host "[::", which does not end in ']'.
  if (host.front() == '[') {
    // A size of at least 3 means the brackets enclose at least one character, so "[]" is refused.
    if (host.size() < 3 || host.back() != ']') return fail();
    host = host.substr(1, host.size() - 2);
  }
  // The port is unsigned 16-bit, so "-1" and "70000" both fail. A port of 0 is accepted.
  auto port = parse_int<std::uint16_t>(value.substr(colon + 1));
  if (!port) return fail();
  options.host = std::string(host);
  options.port = *port;
  return {};
}

std::expected<void, std::string> parse_lifetime(std::string_view value, ServerOptions& options) {
  auto seconds = parse_int<std::int64_t>(value);
  // The range is 1 to kMaxTokenLifetime inclusive. "0", "604801" and "10s" are all refused.
  if (!seconds || *seconds < 1 || *seconds > kMaxTokenLifetime) {
    return std::unexpected(
        fmt::format("--token-lifetime expects a number of seconds from 1 to {}, got \"{}\"",
                    kMaxTokenLifetime, value));
  }
  options.token_lifetime = std::chrono::seconds(*seconds);
  return {};
}

}  // namespace

std::filesystem::path default_data_dir() { return orvane::config::data_dir("quillet-server"); }

// Returns the first error met. --help only sets a flag and parsing goes on, so "--help --bogus" is
// still an error.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  line.options.data_dir = default_data_dir();
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only long options split at the first '=': "--listen=h:1" gives the name "--listen" and the
    // value "h:1". "--data=" gives an empty value rather than taking the next argument.
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    // The name is checked, but the whole argument is quoted, so "--port=1" is reported as
    // "--port=1".
    if (name != "--listen" && name != "--data" && name != "--token-lifetime") {
      return std::unexpected(fmt::format("unknown option \"{}\" (see --help)", arg));
    }
    // Without '=', the next argument is taken as the value even if it starts with "--".
    if (!value) {
      if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", name));
      value = args[++i];
    }
    // A default-constructed expected<void> holds success, so the --data branch, which never
    // assigns it, passes the check below.
    std::expected<void, std::string> parsed;
    if (name == "--listen") {
      parsed = parse_listen(*value, line.options);
    } else if (name == "--data") {
      // Only an empty folder is refused here. Whether it exists is not checked.
      if (value->empty()) return std::unexpected("--data needs a folder");
      line.options.data_dir = std::filesystem::path(*value);
    } else {
      parsed = parse_lifetime(*value, line.options);
    }
    if (!parsed) return std::unexpected(parsed.error());
  }
  return line;
}

// The raw string's {port}, {data}, {lifetime} and {max} are fmt named arguments filled from the
// defaults below.
std::string usage_text() {
  return fmt::format(
      R"(Usage: quillet-server [options]

The Quillet notes server: accounts (OPAQUE sign-up and sign-in), access and
refresh tokens, and each account's notes, kept in SQLite.

Options:
  --listen HOST:PORT       address to listen on (default 127.0.0.1:{port}).
                           PORT 0 picks a free port; the log names it.
                           Plain HTTP: keep it on loopback, or put a TLS
                           proxy in front of it.
  --data DIR               folder for the database (server.db) and the
                           secrets file (server.key); created owner-only when
                           missing (default {data})
  --token-lifetime SECONDS lifetime of access tokens (default {lifetime}, at most {max})
  -h, --help               show this text and exit

Options also take the form --name=value. Each request is logged on standard
error as one line: method, path, status and duration. Stop with Ctrl-C or
SIGTERM.

Point the Quillet app at this server with
  ZEPHRA_SERVER_URL=http://HOST:PORT
)",
      fmt::arg("port", kDefaultPort), fmt::arg("data", default_data_dir().string()),
      fmt::arg("lifetime", kDefaultTokenLifetime.count()), fmt::arg("max", kMaxTokenLifetime));
}

}  // namespace quillet::server
