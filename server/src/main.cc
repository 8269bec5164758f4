// quillet-server: see --help, and the README section "The reference server".
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include "quillet_server/notes_server.h"
#include "quillet_server/options.h"

namespace {

using namespace quillet::server;

// Opens, binds and runs the server until SIGINT or SIGTERM, returning the exit status: 1 when
// setup or serving fails.
int serve(const ServerOptions& options) {
  // SIGINT and SIGTERM are taken by one thread with sigwait, so they must be
  // blocked before any other thread (cpp-httplib's pool) starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads created after this inherit the blocked mask, so these signals reach only the sigwait
  // below.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto server = NotesServer::open(
      ServerConfig{.data_dir = options.data_dir, .token_lifetime = options.token_lifetime});
  if (!server) {
    log_to_stderr(fmt::format("error: {}", server.error()));
    return 1;
  }
  auto port = (*server)->bind(options.host, options.port);
  if (!port) {
    log_to_stderr(fmt::format("error: {}", port.error()));
    return 1;
  }
  const bool bracket = options.host.find(':') != std::string::npos;
  log_to_stderr(fmt::format("quillet-server listening on http://{}{}{}:{} (data: {})",
                            bracket ? "[" : "", options.host, bracket ? "]" : "", *port,
                            options.data_dir.string()));

  // Set once run() returns, so a signal arriving afterwards, or the wake-up sent below, does not
  // call stop().
  std::atomic<bool> finished{false};
  std::thread signal_thread([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    if (finished) return;
    log_to_stderr("stopping");
    (*server)->stop();
  });
  // Blocks this thread until stop() ends the listen loop or serving fails.
  const bool served = (*server)->run();
  finished = true;
  pthread_kill(signal_thread.native_handle(), SIGTERM);  // wakes sigwait if still waiting
  signal_thread.join();
  if (!served) {
    log_to_stderr("error: the server stopped unexpectedly");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name; the views point into argv, which lives for the whole program.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto line = parse_command_line(args);
  if (!line) {
    fmt::print(stderr, "quillet-server: {}\n", line.error());
    // Exit status 2 marks a command-line error, kept apart from 1 for server failures.
    return 2;
  }
  if (line->help) {
    fmt::print("{}", usage_text());
    return 0;
  }
  return serve(line->options);
}
