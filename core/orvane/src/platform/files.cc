/*
 * Provides POSIX file helpers. read_text_file reads a whole non-directory file and accepts it only
 * as valid UTF-8. write_private_file_atomically writes an owner-only sibling temp file, syncs and
 * closes it, then renames it over the target. FileDescriptor closes on scope exit, so every early
 * return releases the descriptor.
 */
#include "orvane/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "orvane/platform/unicode.h"

namespace orvane::platform {
namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Non-copyable owner of a descriptor; -1 marks it empty so the destructor skips close.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the error close() may give for buffered writes.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// write may accept only part of the text, so this loops until all of it is written and retries on
// EINTR. On failure, errno is left for last_error().
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
  // O_CLOEXEC stops the descriptor from leaking into child processes across exec.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(last_error());
  // Opening a directory read-only succeeds, so it is rejected here with is_a_directory.
  if (S_ISDIR(info.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));

  std::string text;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text))
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

std::expected<void, std::error_code> write_private_file_atomically(
    const std::filesystem::path& path, std::string_view text) {
  // The temp file sits beside the target, keeping rename on one filesystem; "notes.json" gets
  // "notes.json.XXXXXX" with the Xs replaced.
  std::string temp = path.string() + ".XXXXXX";
  // mkstemp creates the file with mode 0600, exclusively.
  FileDescriptor fd(::mkstemp(temp.data()));
  if (!fd.valid()) return std::unexpected(last_error());
  // last_error() is evaluated as the argument before unlink runs, so errno from the failing call
  // is kept.
  auto fail = [&temp](std::error_code error) {
    ::unlink(temp.c_str());
    return std::unexpected(error);
  };
  // fsync before rename makes sure the data is on disk before the name points to it.
  if (!write_all(fd.get(), text) || ::fsync(fd.get()) != 0) return fail(last_error());
  // Closing explicitly surfaces close errors; the destructor then sees -1 and does nothing.
  if (!fd.close()) return fail(last_error());
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(last_error());
  return {};
}

}  // namespace orvane::platform
