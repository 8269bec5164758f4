// Cost of one OPAQUE-3DH registration and one login, client and server
// together, with real randomness and the empty context.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>

#include "orvane/opaque/client.h"
#include "orvane/opaque/server.h"

namespace {

using namespace orvane::opaque;

// Times the OPAQUE registration and login exchanges, with the client and server steps run in one
// process. Setup is generated once per benchmark. The login benchmark also registers once before
// its loop, so only the three-message login exchange is timed. Every step is unwrapped with
// value_or_abort, and DoNotOptimize keeps each final result from being discarded.
constexpr std::string_view kEmail = "alice@example.com";
constexpr std::string_view kPassword = "correct horse battery staple";

template <typename T>
T value_or_abort(Result<T> result) {
  if (!result) std::abort();  // a benchmark of a failing protocol measures nothing
  // The value is moved out, since results such as protocol state are not meant to be copied.
  return std::move(*result);
}

RegistrationRecord register_account(const ServerSetup& setup) {
  // Registration takes three steps in order: the client starts from the password, the server
  // answers for the given email, and the client finishes to produce the record.
  auto client = value_or_abort(ClientRegistration::start(kPassword));
  auto response = value_or_abort(server_registration_response(setup, client.request(), kEmail));
  return value_or_abort(client.finish(kPassword, response)).record;
}

void BM_Registration(benchmark::State& state) {
  const ServerSetup setup = ServerSetup::generate();
  for (auto _ : state) {
    benchmark::DoNotOptimize(register_account(setup));
  }
}
BENCHMARK(BM_Registration)->Unit(benchmark::kMicrosecond);

void BM_Login(benchmark::State& state) {
  const ServerSetup setup = ServerSetup::generate();
  // Registered once outside the loop, so each iteration measures login alone against a stored
  // record.
  const RegistrationRecord record = register_account(setup);
  for (auto _ : state) {
    auto client = value_or_abort(ClientLogin::start(kPassword));
    // The server's login state and reply are produced together; the state must be kept to verify
    // the client's final message.
    auto server = value_or_abort(server_start_login(setup, &record, kEmail, client.ke1()));
    auto finished = value_or_abort(client.finish(kPassword, server.ke2));
    benchmark::DoNotOptimize(value_or_abort(server_finish_login(server.state, finished.ke3)));
  }
}
BENCHMARK(BM_Login)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
