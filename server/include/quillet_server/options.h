#pragma once
// The command line of quillet-server.
//
//   quillet-server [--listen HOST:PORT] [--data DIR] [--token-lifetime SECONDS]
//
// Every option also accepts the "--name=value" form. PORT 0 asks the system
// for a free port (the chosen one is logged at start).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillet::server {

inline constexpr std::uint16_t kDefaultPort = 8787;
inline constexpr std::chrono::seconds kDefaultTokenLifetime{3600};

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = kDefaultPort;
  std::filesystem::path data_dir;  // the platform data folder of "quillet-server" by default
  std::chrono::seconds token_lifetime = kDefaultTokenLifetime;
};

struct CommandLine {
  ServerOptions options;
  bool help = false;  // --help / -h: print `usage_text` and exit
};

// Parses the arguments after the program name. The error names the offending
// option, e.g. "--listen expects HOST:PORT, got \"localhost\"".
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

// The text of --help.
std::string usage_text();

// Where the server keeps its state unless --data says otherwise.
std::filesystem::path default_data_dir();

}  // namespace quillet::server
