/*
 * Checks parse_command_line against its defaults, against both the "--option value" and
 * "--option=value" forms, against a bracketed IPv6 listen address and the short help flag, and
 * against input it must refuse with a message. The `parse` wrapper lets each case be written as a
 * brace list of arguments.
 */
#include "quillet_server/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet::server {
namespace {

std::expected<CommandLine, std::string> parse(std::vector<std::string_view> args) {
  return parse_command_line(args);
}

TEST(OptionsTest, DefaultsListenOnLoopback8787WithAnHourLongToken) {
  auto line = parse({});
  ASSERT_TRUE(line.has_value());
  EXPECT_FALSE(line->help);
  EXPECT_EQ(line->options.host, "127.0.0.1");
  EXPECT_EQ(line->options.port, 8787);
  EXPECT_EQ(line->options.token_lifetime, std::chrono::seconds(3600));
  EXPECT_EQ(line->options.data_dir, default_data_dir());
  // The default data folder ends in a folder named "quillet-server".
  EXPECT_EQ(default_data_dir().filename(), "quillet-server");
}

TEST(OptionsTest, ReadsEveryOptionInBothForms) {
  auto line = parse({"--listen", "0.0.0.0:9000", "--data=/srv/q", "--token-lifetime", "60"});
  ASSERT_TRUE(line.has_value()) << line.error();
  EXPECT_EQ(line->options.host, "0.0.0.0");
  EXPECT_EQ(line->options.port, 9000);
  EXPECT_EQ(line->options.data_dir, "/srv/q");
  EXPECT_EQ(line->options.token_lifetime, std::chrono::seconds(60));

  // The brackets are stripped from the IPv6 host, port 0 is accepted, and "-h" sets the help flag.
  auto v6 = parse({"--listen=[::1]:0", "-h"});
  ASSERT_TRUE(v6.has_value()) << v6.error();
  EXPECT_EQ(v6->options.host, "::1");
  EXPECT_EQ(v6->options.port, 0);
  EXPECT_TRUE(v6->help);
}

TEST(OptionsTest, RefusesWhatItCannotUse) {
  // The cases are: a host without a port, a port above 65535, an empty host, a missing value, a
  // zero lifetime, a lifetime with a unit suffix, an empty data path, the unknown option "--port",
  // and a stray positional word.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--listen", "localhost"},
      {"--listen", "127.0.0.1:70000"},
      {"--listen", ":80"},
      {"--listen"},
      {"--token-lifetime", "0"},
      {"--token-lifetime", "1h"},
      {"--data", ""},
      {"--port", "1"},
      {"serve"},
  };
  for (const auto& args : cases) {
    auto line = parse(args);
    // The first argument identifies the failing case. Each refusal must also carry a non-empty
    // message.
    EXPECT_FALSE(line.has_value()) << args[0];
    if (!line) {
      EXPECT_FALSE(line.error().empty());
    }
  }
}

}  // namespace
}  // namespace quillet::server
