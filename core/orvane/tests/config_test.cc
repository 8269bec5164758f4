/*
 * Checks that data_dir appends the app name to XDG_DATA_HOME when that variable holds an absolute
 * path and falls back to HOME/.local/share otherwise, and that config_dir resolves to the same
 * folder. Each ScopedEnv sets one variable, or unsets it when given nullptr.
 */
#include "orvane/config.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace {

using orvane::config::config_dir;
using orvane::config::data_dir;
using testsupport::ScopedEnv;

TEST(ConfigTest, UsesXdgDataHomeWhenAbsolute) {
  ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(data_dir("quillet"), std::filesystem::path("/srv/data/quillet"));
}

TEST(ConfigTest, FallsBackToLocalShareUnderHome) {
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", "/home/ada");
  EXPECT_EQ(data_dir("quillet"), std::filesystem::path("/home/ada/.local/share/quillet"));
}

TEST(ConfigTest, IgnoresRelativeXdgDataHome) {
  ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
  ScopedEnv home("HOME", "/home/ada");
  EXPECT_EQ(data_dir("quillet"), std::filesystem::path("/home/ada/.local/share/quillet"));
}

TEST(ConfigTest, ConfigAndDataAreOneFolder) {
  ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(config_dir("quillet"), data_dir("quillet"));
}

}  // namespace
