// The quillet-server executable itself: its command line, its log, its
// files and a clean stop on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "server_fixture.h"

// The child is spawned with this process's own environment.
extern char** environ;

namespace quillet::server::testing {
namespace {

namespace fs = std::filesystem;

// The server binary run with `args`, its standard output and error read
// through one pipe.
class ServerProcess {
 public:
  // The pipe is opened close-on-exec. dup2 in the child makes copies without that flag, so only
  // stdout and stderr survive the exec. The parent then closes the write end, so reads see end of
  // file once the child is gone.
  explicit ServerProcess(std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_fd_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // The binary path becomes argv[0]. The argv pointers point into `args`, which lives until the
    // constructor returns.
    args.insert(args.begin(), QUILLET_SERVER_BINARY);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // If the spawn fails, `pid_` stays -1 and the destructor does not try to kill it.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
  }

  // A child still running is killed and reaped here, so a failing test leaves no server process
  // behind.
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(read_fd_);
  }

  // Reads output until `pattern` matches a line (true) or 10 s pass / the pipe closes.
  bool wait_for_line(const std::regex& pattern, std::smatch* match = nullptr) {
    // Only complete lines after `scanned_` are checked. A partial last line waits for more data,
    // and a matched line is consumed, so the next wait starts after it. The 10 s limit applies to
    // each read, so output that keeps arriving can extend the total wait.
    for (;;) {
      std::size_t end;
      while ((end = output_.find('\n', scanned_)) != std::string::npos) {
        std::string line = output_.substr(scanned_, end - scanned_);
        scanned_ = end + 1;
        std::smatch found;
        if (std::regex_search(line, found, pattern)) {
          if (match) *match = found;
          last_line_ = std::move(line);
          return true;
        }
      }
      if (!read_some(10000)) return false;
    }
  }

  // Sends `signal` (if any), waits for the exit and returns the exit code;
  // a process still running after 10 s is killed.
  int finish(int signal = 0) {
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    // The child is polled every 10 ms. SIGKILL is sent once at 10000 ms, and polling continues
    // until the exit is reaped.
    for (int waited_ms = 0; ::waitpid(pid_, &status, WNOHANG) == 0; waited_ms += 10) {
      if (waited_ms == 10000) ::kill(pid_, SIGKILL);
      ::usleep(10000);
    }
    exited_ = true;
    // Drains whatever output is left after the exit, until the pipe stays quiet for 1 s or closes.
    while (read_some(1000)) {
    }
    // A death by signal is reported as 128 plus the signal number, so a SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& output() const { return output_; }

 private:
  // Returns false on a timeout, a poll or read error, or end of file. It appends at most 4096
  // bytes per call.
  bool read_some(int timeout_ms) {
    pollfd poller{read_fd_, POLLIN, 0};
    if (::poll(&poller, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(read_fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int read_fd_ = -1;
  bool exited_ = false;
  std::string output_;
  // The offset in `output_` of the first byte not yet checked for lines.
  std::size_t scanned_ = 0;
  std::string last_line_;
};

TEST(ProcessTest, HelpExplainsEveryOptionAndBadOptionsFail) {
  ServerProcess help({"--help"});
  // Help exits with 0 and names each option and the server URL environment variable. A bad listen
  // address exits with 2.
  EXPECT_EQ(help.finish(), 0);
  for (const char* option :
       {"--listen", "--data", "--token-lifetime", "--help", "ZEPHRA_SERVER_URL"}) {
    EXPECT_NE(help.output().find(option), std::string::npos) << option;
  }

  ServerProcess bad({"--listen", "nowhere"});
  EXPECT_EQ(bad.finish(), 2);
  EXPECT_NE(bad.output().find("--listen expects HOST:PORT"), std::string::npos);
}

TEST(ProcessTest, ServesLogsWithoutSecretsAndStopsOnSigterm) {
  testsupport::TempDir dir;
  const fs::path data = dir.path() / "data";
  // Port 0 lets the system choose a port, so the real URL is taken from the "listening on" log
  // line.
  ServerProcess server({"--listen", "127.0.0.1:0", "--data", data.string()});
  std::smatch listening;
  ASSERT_TRUE(
      server.wait_for_line(std::regex(R"(listening on (http://127\.0\.0\.1:\d+))"), &listening))
      << server.output();
  const std::string url = listening[1];

  const std::string secret_token = "do-not-log-this-refresh-token";
  // The secret goes in the body and a marker goes in the query string. The log line must show the
  // path without its query, the status and a duration, and after the stop neither string may
  // appear anywhere in the output.
  auto refused =
      request(url, "POST", "/auth/refresh?probe=1", Json({{"refresh_token", secret_token}}).dump());
  EXPECT_EQ(refused.status, 401);
  ASSERT_TRUE(server.wait_for_line(std::regex(R"(POST /auth/refresh 401 [0-9.]+ms$)")))
      << server.output();

  // SIGTERM must end the server with exit code 0.
  EXPECT_EQ(server.finish(SIGTERM), 0) << server.output();
  EXPECT_EQ(server.output().find(secret_token), std::string::npos);
  EXPECT_EQ(server.output().find("probe"), std::string::npos);

  const auto owner_only = [](const fs::path& path) {
    struct stat info {};
    // No group or other permission bits may be set, whatever the owner bits are.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) == 0;
  };
  EXPECT_TRUE(owner_only(data));
  EXPECT_TRUE(owner_only(data / "server.key"));
  EXPECT_TRUE(owner_only(data / "server.db"));
}

TEST(ProcessTest, APortInUseIsAClearStartupError) {
  ServerTest running;
  // The port is everything after the last ':' of the running server's URL. A second server told to
  // use it must exit with 1 and a message naming the address.
  const std::string port = running.url().substr(running.url().rfind(':') + 1);
  testsupport::TempDir dir;
  ServerProcess second({"--listen=127.0.0.1:" + port, "--data", dir.path().string()});
  EXPECT_EQ(second.finish(), 1);
  EXPECT_NE(second.output().find("cannot listen on 127.0.0.1:" + port), std::string::npos)
      << second.output();
}

}  // namespace
}  // namespace quillet::server::testing
