/*
 * Tests the HTTP client against a local scripted server that records every request it receives.
 * The client must pass method, target, headers and body through unchanged and add no headers
 * beyond Host and Content-Length. It must return any status as a successful response. Bad URLs,
 * header values with line breaks, refused connections, timeouts and untrusted TLS certificates
 * must come back as errors. Each test builds a server, queues or routes a scripted reply for a
 * method and path, and sends through a Client from make_client. It then compares the client's
 * result with what the server recorded.
 */
#include "orvane/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/http_server.h"
#include "testsupport/temp_dir.h"

namespace orvane::http {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::HttpServer;
using testsupport::ScriptedResponse;

// Builds a client with the given options; if creation returns an error, the calling test gets a
// failure that prints the creation error message.
Client make_client(ClientOptions options = {}) {
  auto client = Client::create(options);
  EXPECT_TRUE(client.has_value()) << client.error().message;
  return *client;
}

// Collects only the header names of a recorded request, in recorded order, so tests can compare
// the set of names without their values.
std::vector<std::string> header_names(const testsupport::RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

// Each case pairs a method with its wire name, an optional body and a scripted status. Statuses
// 404 and 500 must still come back as responses, not errors.
TEST(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsAnyStatus) {
  struct Case {
    Method method;
    const char* name;
    std::optional<std::string> body;
    int status;
  };
  const Case cases[] = {
      {Method::Get, "GET", std::nullopt, 200},
      {Method::Post, "POST", R"({"a":1})", 201},
      {Method::Patch, "PATCH", R"({"b":2})", 404},
      {Method::Post, "POST", std::nullopt, 500},
  };
  HttpServer server;
  Client client = make_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queues the scripted reply for this case's method and path before the send that should
    // receive it.
    server.enqueue(c.name, "/thing", {.status = c.status, .body = "answer"});
    auto response = client.send({.method = c.method,
                                 .url = server.base_url() + "/thing?x=1",
                                 .headers = {{"X-Test", "yes"}},
                                 .body = c.body});
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, "answer");
    // back() is the request sent in this turn, since each case sends exactly one. The query string
    // must reach the server inside the target, and an absent body must arrive as an empty one.
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.name);
    EXPECT_EQ(seen.target, "/thing?x=1");
    EXPECT_EQ(seen.header("X-Test"), "yes");
    EXPECT_EQ(seen.body, c.body.value_or(""));
  }
}

TEST(HttpClientTest, SendsNoHeadersOfItsOwn) {
  HttpServer server;
  Client client = make_client();
  // Large enough that curl would otherwise ask for "Expect: 100-continue".
  const std::string big(2 * 1024 * 1024, 'x');
  // The first turn sends a GET with no body; the second sends a POST carrying the 2,097,152-byte
  // body.
  for (const auto& body : {std::optional<std::string>(), std::optional<std::string>(big)}) {
    auto response = client.send({.method = body ? Method::Post : Method::Get,
                                 .url = server.base_url() + "/plain",
                                 .headers = {{"Authorization", "Bearer t"}},
                                 .body = body});
    ASSERT_TRUE(response) << response.error().message;
    auto seen = server.requests().back();
    // Only Host and the caller's Authorization header may appear, plus Content-Length when there
    // is a body. Any extra header the client added, such as Expect or Transfer-Encoding, would
    // make the unordered comparison fail.
    std::vector<std::string> allowed = {"Host", "Authorization"};
    if (body) allowed.push_back("Content-Length");
    EXPECT_THAT(header_names(seen), ::testing::UnorderedElementsAreArray(allowed));
    // The POST must deliver all 2,097,152 bytes and the GET none.
    EXPECT_EQ(seen.body.size(), body ? big.size() : 0);
  }
}

TEST(HttpClientTest, DoesNotFollowRedirects) {
  HttpServer server;
  // Only /old has a route; it answers 302 with a Location of /new.
  server.route("GET", "/old", ScriptedResponse{.status = 302, .headers = {{"Location", "/new"}}});
  auto response = make_client().send({.url = server.base_url() + "/old"});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 302);
  // A single recorded request shows the client never asked for /new after the 302.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientTest, RefusesUnusableUrlsAndHeaders) {
  HttpServer server;
  Client client = make_client();
  // These are an empty URL, a bare path and a host without a scheme; each must be refused with a
  // message that mentions URL.
  for (const char* url : {"", "/api/notes", "127.0.0.1/x"}) {
    auto response = client.send({.url = url});
    ASSERT_FALSE(response) << url;
    EXPECT_THAT(response.error().message, HasSubstr("URL")) << url;
  }
  // A CR LF inside a header value would start a new header line on the wire. The send must fail,
  // and its message must not echo the value, which carries the token.
  auto injected = client.send({.url = server.base_url() + "/x",
                               .headers = {{"Authorization", "Bearer secret\r\nX-Evil: 1"}}});
  ASSERT_FALSE(injected);
  EXPECT_THAT(injected.error().message, Not(HasSubstr("secret")));
  // The space makes the header name invalid.
  auto bad_name = client.send({.url = server.base_url() + "/x", .headers = {{"X Y", "1"}}});
  EXPECT_FALSE(bad_name);
  // None of the refused sends may reach the server, so these checks happen before anything is
  // sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientTest, FailsWhenNothingListens) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so the saved URL points at a port with
    // nothing listening.
    HttpServer gone;
    url = gone.base_url() + "/x";
  }
  auto response = make_client().send({.url = url});
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().message, HasSubstr("connect"));
}

TEST(HttpClientTest, GivesUpAfterTheTotalTimeout) {
  HttpServer server;
  // kNeverAnswer keeps the route from replying, so only the client's 300 ms total timeout can end
  // the send.
  server.route("GET", "/slow", ScriptedResponse{.delay = testsupport::kNeverAnswer});
  Client client = make_client({.timeout = std::chrono::milliseconds(300)});
  auto response = client.send({.url = server.base_url() + "/slow"});
  ASSERT_FALSE(response);
  // The expected text is curl's message for a timed-out transfer, which the client's error message
  // carries.
  EXPECT_THAT(response.error().message, HasSubstr("Timeout was reached"));
}

TEST(HttpClientTest, CopiesShareOneClientAcrossThreads) {
  HttpServer server;
  server.route("GET", "/n", ScriptedResponse{.body = "ok"});
  // Each of the four threads captures its own copy of this const client and sends ten requests.
  const Client client = make_client();
  std::vector<std::thread> threads;
  // Atomic because all four threads increment it at once.
  std::atomic<int> answered = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([copy = client, &server, &answered] {
      for (int i = 0; i < 10; ++i) {
        auto response = copy.send({.url = server.base_url() + "/n"});
        if (response && response->body == "ok") ++answered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads × 10 sends = 40; any failed send or wrong body leaves the count short.
  EXPECT_EQ(answered, 40);
}

// The compiled-in roots are the only trust: a certificate that the system
// store (pointed at by SSL_CERT_FILE / SSL_CERT_DIR) would accept is refused.
TEST(HttpClientTest, TrustsOnlyTheCompiledInRoots) {
  // The certificate files are written into this temporary directory, which also serves as
  // SSL_CERT_DIR below.
  testsupport::TempDir dir;
  testsupport::TlsFiles tls = testsupport::make_self_signed_cert(dir.path());
  HttpServer server(tls);
  server.route("GET", "/x", ScriptedResponse{.body = "secret page"});

  // The certificate is good for 127.0.0.1 to a client that trusts it.
  httplib::SSLClient trusting("127.0.0.1", server.port());
  trusting.set_ca_cert_path(tls.cert.c_str());
  auto trusted = trusting.Get("/x");
  ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
  ASSERT_EQ(trusted->status, 200);

  // Both system-store variables point at the self-signed certificate before the client under test
  // is created, so a client that read them would accept this server.
  testsupport::ScopedEnv cert_file("SSL_CERT_FILE", tls.cert.c_str());
  testsupport::ScopedEnv cert_dir("SSL_CERT_DIR", dir.path().c_str());
  auto response = make_client().send({.url = server.base_url() + "/x"});
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().message, HasSubstr("SSL certificate problem"));
  EXPECT_EQ(server.requests().size(), 1u);  // only the trusting client's
}

}  // namespace
}  // namespace orvane::http
