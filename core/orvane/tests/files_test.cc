/*
 * Checks the platform file helpers. read_text_file returns a file's whole UTF-8 text or a
 * std::error_code naming the failure, and write_private_file_atomically replaces a file's content
 * with owner-only permissions and leaves no temporary file behind.
 */
#include "orvane/platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using orvane::platform::read_text_file;
using orvane::platform::write_private_file_atomically;
using testsupport::TempDir;

TEST(FilesTest, ReadsWholeTextFilesAndNamesWhatIsWrong) {
  TempDir tmp;
  testsupport::write_file(tmp.path() / "ok", "h\xC3\xA9llo");
  testsupport::write_file(tmp.path() / "bad", "\xFF");
  fs::create_directory(tmp.path() / "dir");
  EXPECT_EQ(read_text_file(tmp.path() / "ok").value(), "h\xC3\xA9llo");
  EXPECT_EQ(read_text_file(tmp.path() / "missing").error(),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(read_text_file(tmp.path() / "dir").error(),
            std::make_error_code(std::errc::is_a_directory));
  // A byte sequence that is not valid UTF-8 is reported as illegal_byte_sequence rather than
  // returned as text.
  EXPECT_EQ(read_text_file(tmp.path() / "bad").error(),
            std::make_error_code(std::errc::illegal_byte_sequence));
}

TEST(FilesTest, AtomicWriteReplacesContentAndTightensPermissions) {
  TempDir tmp;
  const fs::path file = tmp.path() / "auth.json";
  // The old content is longer than the new, so the check shows full replacement with no leftover
  // tail.
  testsupport::write_file(file, "an older and longer content");
  // Starting at 0644 shows that replacing an existing file tightens its mode to 0600.
  fs::permissions(file, fs::perms(0644));
  ASSERT_TRUE(write_private_file_atomically(file, "new").has_value());
  EXPECT_EQ(testsupport::read_file(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(FilesTest, AtomicWriteIntoAMissingFolderFailsCleanly) {
  TempDir tmp;
  // The parent folder is not created, and the error is no_such_file_or_directory.
  auto written = write_private_file_atomically(tmp.path() / "nowhere" / "f", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
