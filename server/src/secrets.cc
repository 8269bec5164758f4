/*
 * Keeps the server's long-term secrets in one fixed-size file in the data folder: a 4-byte magic
 * tag, the OPRF seed, the OPAQUE private key and the JWT key, packed back to back.
 * load_or_create_secrets creates the file when nothing is at that path, then reads it through load
 * in every case, so a freshly written file passes the same checks as an old one. create writes to
 * a per-process temporary file and hard-links it into place, which lets two servers starting at
 * once both end up reading whichever file was linked first. load refuses non-regular files, files
 * open to group or others, and files of the wrong size. decode then checks the magic tag and
 * rebuilds the OPAQUE setup and JWT key.
 */
#include "quillet_server/secrets.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "orvane/platform/sodium.h"

namespace quillet::server {
namespace {

namespace opaque = orvane::opaque;

// File layout: magic, OPRF seed, OPAQUE private key, JWT key.
constexpr std::string_view kMagic = "QSK1";
// The offsets chain with no padding, so kFileSize is the sum of the four part sizes.
constexpr std::size_t kSeedOffset = kMagic.size();
constexpr std::size_t kPrivateKeyOffset = kSeedOffset + opaque::kOprfSeedSize;
constexpr std::size_t kJwtKeyOffset = kPrivateKeyOffset + opaque::kScalarSize;
constexpr std::size_t kFileSize = kJwtKeyOffset + kJwtKeySize;

using FileBytes = opaque::SecretBytes<kFileSize>;

// Owns one descriptor and closes it on destruction unless it is -1. Copying is deleted so the
// descriptor is closed only once.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting a failure (write-back errors show up here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  // Set to -1 after close() so the destructor does not close it a second time.
  int fd_;
};

// Reads errno at call time, so it must run before any other call that may change errno.
std::string system_error(std::string_view what, const std::filesystem::path& file) {
  return fmt::format("{} {}: {}", what, file.string(), std::strerror(errno));
}

// Loops over short writes and retries EINTR. A write of zero bytes counts as failure so the loop
// cannot spin forever.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// Reaching end of file before the span is full returns false, so a file that shrinks after fstat
// fails here.
bool read_all(int fd, std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

// The caller has already checked the size, so every offset below stays within the buffer.
std::expected<ServerSecrets, std::string> decode(const FileBytes& bytes,
                                                 const std::filesystem::path& file) {
  const std::uint8_t* data = bytes.data();
  if (std::memcmp(data, kMagic.data(), kMagic.size()) != 0) {
    return std::unexpected(fmt::format("{} is not a quillet-server secrets file", file.string()));
  }
  auto setup = opaque::ServerSetup::from_secrets(
      opaque::ByteView(data + kSeedOffset, opaque::kOprfSeedSize),
      opaque::ByteView(data + kPrivateKeyOffset, opaque::kScalarSize));
  // Bytes that pass the magic check can still be refused if they do not form a usable OPAQUE key.
  if (!setup) {
    return std::unexpected(fmt::format("{} holds an unusable server key", file.string()));
  }
  return ServerSecrets{std::move(*setup), JwtKey(std::span<const std::uint8_t, kJwtKeySize>(
                                              data + kJwtKeyOffset, kJwtKeySize))};
}

std::expected<ServerSecrets, std::string> load(const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(system_error("cannot open", file));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_error("cannot inspect", file));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(fmt::format("{} is not a regular file", file.string()));
  }
  // 077 masks all group and other bits. Mode 0640 leaves 0040 and is refused, while 0600 leaves 0
  // and passes.
  if ((info.st_mode & 077) != 0) {
    return std::unexpected(
        fmt::format("{} may be read by other users; restrict it with: chmod 600 {}", file.string(),
                    file.string()));
  }
  // Checking the size first lets read_all read exactly kFileSize bytes. A longer or shorter file
  // never reaches decode.
  if (static_cast<std::size_t>(info.st_size) != kFileSize) {
    return std::unexpected(fmt::format("{} has the wrong size ({} bytes, expected {})",
                                       file.string(), info.st_size, kFileSize));
  }
  FileBytes bytes;
  if (!read_all(fd.get(), bytes.span())) return std::unexpected(system_error("cannot read", file));
  return decode(bytes, file);
}

// Writes fresh secrets to a temporary file and links it into place, so that
// a crash never leaves a half-written key file and two servers starting
// together agree on one file.
std::expected<void, std::string> create(const std::filesystem::path& file) {
  // Runs before the key generation and randombytes_buf below.
  orvane::platform::ensure_sodium();
  const opaque::ServerSetup setup = opaque::ServerSetup::generate();
  FileBytes bytes;
  std::memcpy(bytes.data(), kMagic.data(), kMagic.size());
  std::memcpy(bytes.data() + kSeedOffset, setup.oprf_seed.data(), opaque::kOprfSeedSize);
  std::memcpy(bytes.data() + kPrivateKeyOffset, setup.private_key.data(), opaque::kScalarSize);
  randombytes_buf(bytes.data() + kJwtKeyOffset, kJwtKeySize);

  std::filesystem::path temp = file;
  // The suffix carries the process id, so two servers never write the same temporary file. The
  // unlink clears a leftover from an earlier run that had the same pid.
  temp += fmt::format(".tmp-{}", ::getpid());
  ::unlink(temp.c_str());
  // O_EXCL refuses an existing path, including a link planted after the unlink.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return std::unexpected(system_error("cannot create", temp));
  // The open mode passes through the umask, so fchmod sets 0600 exactly. The chain stops at the
  // first failing step, and fsync runs before the link so the linked file is never empty or
  // partial after a crash.
  const bool written = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), bytes.span()) &&
                       ::fsync(fd.get()) == 0 && fd.close();
  if (!written) {
    std::string error = system_error("cannot write", temp);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  }
  // link fails with EEXIST when another process linked its file first. That case counts as
  // success, and the caller then loads the file that won.
  const int linked = ::link(temp.c_str(), file.c_str());
  // Saved because the unlink just below may overwrite errno before system_error reads it.
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && link_errno != EEXIST) {
    errno = link_errno;
    return std::unexpected(system_error("cannot create", file));
  }
  return {};
}

}  // namespace

std::expected<ServerSecrets, std::string> load_or_create_secrets(
    const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / kSecretsFileName;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and is left for
  // load to refuse. If the status lookup fails, exists is false and create is tried, and its own
  // error is what gets reported.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    if (auto made = create(file); !made) return std::unexpected(made.error());
  }
  return load(file);
}

}  // namespace quillet::server
