// The once-only check that the loaded core matches the binding layer.

#include <gtest/gtest.h>

#include "Bridge/quillet_ffi.h"
#include "quillet_ffi/interface_description.h"

namespace {

using quillet::app::checkCoreInterface;
using quillet::app::ExpectedInterface;
using quillet::app::InitializationResult;

// Checks the start-up comparison between the loaded core and the interface this layer was built
// against. The expected interface holds a contract version and a list of checksums.
// checkCoreInterface reports the first kind of mismatch it finds, and requireCompatibleCore ends
// the process on a mismatch with advice to rebuild. The description checksums are constexpr, so
// they can be compared in static_assert.
TEST(StartupCheckTest, TheCoreMatchesWhatTheLayerWasBuiltAgainst) {
  EXPECT_EQ(checkCoreInterface(quillet::app::builtInterface()), InitializationResult::ok);
  EXPECT_EQ(quillet::app::initializationResult(), InitializationResult::ok);
}

TEST(StartupCheckTest, AnyDifferentValueIsAMismatch) {
  ExpectedInterface version = quillet::app::builtInterface();
  // Any contract version other than the built one is a mismatch.
  version.contractVersion = 28;
  EXPECT_EQ(checkCoreInterface(version), InitializationResult::contractVersionMismatch);

  for (std::size_t i = 0; i < version.checksums.size(); ++i) {
    ExpectedInterface checksums = quillet::app::builtInterface();
    // Flipping the lowest bit of each checksum in turn shows that every entry is compared, not
    // just the first.
    checksums.checksums[i] ^= 1;
    EXPECT_EQ(checkCoreInterface(checksums), InitializationResult::apiChecksumMismatch) << i;
  }
}

TEST(StartupCheckTest, ADifferentDescriptionGivesADifferentChecksum) {
  namespace description = quillet::ffi::description;
  constexpr description::Operation kPinByByte{
      "method", "pin_note", {{{"id", "string"}, {"pinned", "u8"}}}, "", "QuilletError"};
  constexpr description::Operation kRenamedArgument{
      "method", "pin_note", {{{"note_id", "string"}, {"pinned", "bool"}}}, "", "QuilletError"};
  // These comparisons run at compile time: a changed argument type, or a renamed argument, gives a
  // checksum unlike the one for plain "pin_note".
  static_assert(description::checksum(kPinByByte) != description::checksum("pin_note"));
  static_assert(description::checksum(kRenamedArgument) != description::checksum("pin_note"));
}

TEST(StartupCheckDeathTest, AMismatchStopsTheProcessWithAdvice) {
  // The threadsafe style re-runs the test binary for each death check, rather than forking a
  // process that may hold other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The regular expression requires both the kind of mismatch and the rebuild advice in the
  // output.
  EXPECT_DEATH(quillet::app::requireCompatibleCore(InitializationResult::apiChecksumMismatch),
               "API checksum mismatch.*Clean and rebuild");
  EXPECT_DEATH(quillet::app::requireCompatibleCore(InitializationResult::contractVersionMismatch),
               "contract version mismatch.*Clean and rebuild");
}

}  // namespace
