/*
 * Checks load_or_create_secrets against a data folder. The first call creates the secrets file
 * with mode 0600, and a later call on the same folder reads back the same JWT key, seed and public
 * key. A different folder gets a different key. A file that group or others can read, or that has
 * been cut to the wrong size, is refused with a message saying what is wrong.
 */
#include "quillet_server/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testsupport/temp_dir.h"

namespace quillet::server {
namespace {

namespace fs = std::filesystem;

// Only the permission bits are kept, so the result can be compared with an exact mode.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

TEST(SecretsTest, CreatedOnceOwnerOnlyAndReadBackUnchanged) {
  testsupport::TempDir dir;
  auto first = load_or_create_secrets(dir.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  // The mode must be exactly owner read and write, 0600.
  EXPECT_EQ(mode_of(dir.path() / kSecretsFileName), fs::perms::owner_read | fs::perms::owner_write);

  auto second = load_or_create_secrets(dir.path());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::ranges::equal(first->jwt_key.span(), second->jwt_key.span()));
  EXPECT_TRUE(std::ranges::equal(first->opaque.oprf_seed.span(), second->opaque.oprf_seed.span()));
  EXPECT_EQ(first->opaque.public_key, second->opaque.public_key);

  testsupport::TempDir other;
  auto fresh = load_or_create_secrets(other.path());
  ASSERT_TRUE(fresh.has_value());
  // A fresh folder must not reuse the first folder's JWT key.
  EXPECT_FALSE(std::ranges::equal(first->jwt_key.span(), fresh->jwt_key.span()));
}

TEST(SecretsTest, RefusesAFileOthersCanReadOrOfTheWrongShape) {
  testsupport::TempDir dir;
  ASSERT_TRUE(load_or_create_secrets(dir.path()).has_value());
  const fs::path file = dir.path() / kSecretsFileName;

  ::chmod(file.c_str(), 0644);
  auto shared = load_or_create_secrets(dir.path());
  ASSERT_FALSE(shared.has_value());
  EXPECT_NE(shared.error().find("chmod 600"), std::string::npos) << shared.error();

  ::chmod(file.c_str(), 0600);
  fs::resize_file(file, 10);
  auto truncated = load_or_create_secrets(dir.path());
  ASSERT_FALSE(truncated.has_value());
  EXPECT_NE(truncated.error().find("wrong size"), std::string::npos) << truncated.error();
}

}  // namespace
}  // namespace quillet::server
