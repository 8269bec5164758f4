// Sync throughput of the client core against quillet-server on loopback:
//   - a first sync that pulls 10,000 notes into an empty store,
//   - a sync that pushes 1,000 edited notes,
//   - a sync with nothing to do over 10,000 notes.
// Each reports notes per second. Accounts, seeded notes and local edits are
// prepared outside the timed region; the server runs in-process.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "orvane/platform/timestamp.h"
#include "orvane/platform/uuid.h"
#include "orvane/sqlite/transaction.h"
#include "quillet_ffi/quillet_client.h"
#include "quillet_server/background_server.h"
#include "quillet_server/store.h"

namespace {

namespace fs = std::filesystem;
using quillet::ffi::QuilletClient;

// Measures sync throughput of the client core against an in-process server on loopback, with each
// benchmark reporting notes per second. One shared Environment is built on first use. It starts
// the server in a scratch folder and exports its URL. It creates a large account whose 10,000
// notes are written directly into the server database, and a small account whose 1,000 notes are
// created locally and pushed once. Each benchmark pauses timing for preparation and teardown. Any
// failed call, or a sync whose counts differ from what the benchmark expects, aborts the run.
constexpr int kLargeAccountNotes = 10'000;
constexpr int kDirtyNotes = 1'000;
constexpr const char* kPassword = "benchmark password";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_sync: %s\n", what.c_str());
  std::abort();  // a benchmark of a failing sync measures nothing
}

template <typename Result>
auto value_or_die(Result result, const char* what) {
  if (!result) die(std::string(what) + ": " + result.error().to_string());
  // For results with no value only the error check runs; otherwise the value is moved out to the
  // caller.
  if constexpr (!std::is_void_v<typename Result::value_type>) return std::move(*result);
}

// A folder under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "quillet-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string and is
    // copied into path_ only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary folder");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes `count` notes for `user_id` straight into the server's database, in
// one transaction: seeding through HTTP would only slow the setup down.
void seed_notes(const fs::path& server_dir, const std::string& user_id, int count) {
  auto store = quillet::server::Store::open(server_dir / quillet::server::kDatabaseFileName);
  if (!store) die("cannot open the server database: " + store.error().message);
  // All inserts share one transaction, so seeding 10,000 notes commits once.
  auto transaction = orvane::sqlite::KeepingTransaction::begin(store->connection());
  if (!transaction) die("cannot begin a transaction: " + transaction.error().message);
  // One timestamp is taken for every seeded note, so they all share the same created and updated
  // times.
  const std::string now = orvane::platform::now_rfc3339();
  for (int i = 0; i < count; ++i) {
    quillet::server::NoteRow note{.id = orvane::platform::new_uuid_v4(),
                                  .user_id = user_id,
                                  .title = "Seeded note " + std::to_string(i),
                                  .content = std::string(200, 'x'),
                                  .created_at = now,
                                  .updated_at = now,
                                  .updated_ns = 1};
    auto inserted = store->insert_note(note);
    if (!inserted) die("cannot seed a note: " + inserted.error().message);
  }
  if (auto committed = transaction->commit(); !committed) die("cannot commit the seeded notes");
}

// One server, one account with 10,000 notes and one with 1,000, and a client
// of each that has synced once.
class Environment {
 public:
  Environment() {
    auto server = quillet::server::BackgroundServer::start(
        {.data_dir = scratch_.path() / "server", .log = [](std::string_view) {}});
    if (!server) die(server.error());
    server_ = std::move(*server);
    ::setenv("ZEPHRA_SERVER_URL", server_->base_url().c_str(), 1);

    large_ = new_account("large@example.org");
    // Seeding needs the server-side user id, which exists only after the account has been
    // registered.
    seed_notes(scratch_.path() / "server", value_or_die(large_->current_user_id(), "user id"),
               kLargeAccountNotes);
    // This first sync brings the large client up to date, so later syncs through it have nothing
    // to pull as new work.
    value_or_die(large_->sync(), "first sync of the large account");

    small_ = new_account("small@example.org");
    for (int i = 0; i < kDirtyNotes; ++i) {
      value_or_die(small_->create_note("Note " + std::to_string(i), "text"), "create");
    }
    // Pushing the locally created notes here leaves them clean, so in the edit benchmark only each
    // round's edits are dirty.
    value_or_die(small_->sync(), "first sync of the small account");
  }

  // A fresh client with an empty store, signed in to `email`.
  std::shared_ptr<QuilletClient> new_client(const std::string& email) {
    // The counter gives each client its own numbered folder, so every new client starts with an
    // empty store.
    auto client = value_or_die(
        QuilletClient::create((scratch_.path() / ("client" + std::to_string(clients_++))).string()),
        "client");
    value_or_die(client->login(email, kPassword), "login");
    return client;
  }

  QuilletClient& large() { return *large_; }
  QuilletClient& small() { return *small_; }

 private:
  std::shared_ptr<QuilletClient> new_account(const std::string& email) {
    auto client = value_or_die(
        QuilletClient::create((scratch_.path() / ("client" + std::to_string(clients_++))).string()),
        "client");
    value_or_die(client->register_account(email, kPassword), "sign-up");
    value_or_die(client->login(email, kPassword), "login");
    return client;
  }

  ScratchDir scratch_;
  std::unique_ptr<quillet::server::BackgroundServer> server_;
  std::shared_ptr<QuilletClient> large_;
  std::shared_ptr<QuilletClient> small_;
  int clients_ = 0;
};

Environment& environment() {
  // Built once on first use, when the first benchmark runs, and shared by all three benchmarks for
  // the rest of the process.
  static Environment env;
  return env;
}

void report_rate(benchmark::State& state, int notes_per_iteration) {
  // kIsRate divides the total by elapsed time; for example 5 iterations of 10,000 notes over 2
  // seconds report 25,000 notes per second.
  state.counters["notes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * notes_per_iteration, benchmark::Counter::kIsRate);
}

void BM_FirstSyncPulls10000Notes(benchmark::State& state) {
  Environment& env = environment();
  for (auto _ : state) {
    // Creating the folder and store and signing in are left out of the timing.
    state.PauseTiming();
    auto client = env.new_client("large@example.org");
    state.ResumeTiming();
    auto result = value_or_die(client->sync(), "sync");
    if (result.pulled != kLargeAccountNotes) die("the first sync did not pull every note");
    state.PauseTiming();
    // Destroying the client and its store is also kept out of the timing.
    client.reset();
    state.ResumeTiming();
  }
  report_rate(state, kLargeAccountNotes);
}
BENCHMARK(BM_FirstSyncPulls10000Notes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncPushes1000EditedNotes(benchmark::State& state) {
  QuilletClient& client = environment().small();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& note : value_or_die(client.list_notes(), "list")) {
      // The round number makes each edit's content differ from the previous round's, so every note
      // is changed again each iteration.
      value_or_die(client.update_note(note.id, note.title, "edit " + std::to_string(round)),
                   "edit");
    }
    ++round;
    state.ResumeTiming();
    auto result = value_or_die(client.sync(), "sync");
    // A push count other than 1,000 means some edits were missed or extra notes were sent, and the
    // run aborts.
    if (result.pushed != kDirtyNotes) die("the sync did not push every edit");
  }
  report_rate(state, kDirtyNotes);
}
BENCHMARK(BM_SyncPushes1000EditedNotes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncWithNothingToDoOver10000Notes(benchmark::State& state) {
  QuilletClient& client = environment().large();
  for (auto _ : state) {
    auto result = value_or_die(client.sync(), "sync");
    // The run aborts if anything is pushed, or if the pulled count differs from the account's note
    // count.
    if (result.pushed != 0 || result.pulled != kLargeAccountNotes) die("unexpected sync work");
  }
  report_rate(state, kLargeAccountNotes);
}
// Real time is used because the sync waits on the server over loopback, which CPU time would not
// count.
BENCHMARK(BM_SyncWithNothingToDoOver10000Notes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
