#pragma once
// The binding layer: the core's C interface (<quillet_ffi.h>) in typed C++
// form, for the front end. Plain C++; no toolkit types.
//
// QuilletClient mirrors the core's client one method at a time. Failures the
// core reports are thrown as QuilletError; everything this layer detects
// itself (malformed result bytes, unexpected status codes, an unexpected
// failure inside the core) as BindingInternalError. Before the first call the
// layer checks once per process that the loaded core has the contract
// version and the operation checksums this layer was built against, and
// stops the process if not.
//
// Usage:
//   quillet::app::QuilletClient client("");  // the per-user data folder
//   try {
//     client.login(email, password);
//     for (const NoteRecord& note : client.listNotes()) ...
//   } catch (const quillet::app::QuilletError& error) { ... }

#include <quillet_ffi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillet::app {

// ---- Values ----

struct NoteRecord {
  std::string id{};
  std::string title{};
  std::string content{};
  bool isPinned = false;
  std::optional<std::string> trashedAt{};
  std::string createdAt{};
  std::string updatedAt{};

  friend bool operator==(const NoteRecord&, const NoteRecord&) = default;
};

struct SyncResultRecord {
  std::uint32_t pulled = 0;
  std::uint32_t pushed = 0;
  std::uint32_t conflicts = 0;
  std::vector<std::string> errors{};

  friend bool operator==(const SyncResultRecord&, const SyncResultRecord&) = default;
};

// The core's error, in wire order.
class QuilletError : public std::exception {
 public:
  enum class Case { AuthFailed, NotAuthenticated, SyncFailed, DatabaseError, NetworkError };

  static QuilletError authFailed(std::string message);
  static QuilletError notAuthenticated();
  static QuilletError syncFailed(std::string message);
  static QuilletError databaseError(std::string message);
  static QuilletError networkError(std::string message);

  Case kind() const { return case_; }
  // Empty for NotAuthenticated.
  const std::string& message() const { return message_; }

  // The value's rendering, e.g. Quillet.QuilletError.AuthFailed(message: "abc"),
  // the message written as a quoted literal with quotes, backslashes and
  // control characters escaped.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const QuilletError& a, const QuilletError& b) {
    return a.case_ == b.case_ && a.message_ == b.message_;
  }

 private:
  QuilletError(Case c, std::string message);

  Case case_;
  std::string message_;
  std::string description_;
};

// What the layer itself detects.
class BindingInternalError : public std::exception {
 public:
  enum class Case {
    bufferOverflow,
    incompleteData,
    unexpectedOptionalTag,
    unexpectedEnumCase,
    unexpectedNullPointer,
    unexpectedCallStatusCode,
    unexpectedCallError,
    coreFailure,  // with the core's message
  };

  // Fixed texts of the cases without a message of their own.
  static constexpr std::string_view kCoreFailedWithoutMessage =
      "The Quillet core failed unexpectedly without a message";

  explicit BindingInternalError(Case c);
  static BindingInternalError coreFailure(std::string message);

  Case kind() const { return case_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  BindingInternalError(Case c, std::string description);

  Case case_;
  std::string description_;
};

// ---- Byte format ----

// A cursor over a result buffer's bytes, read in place.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // A big-endian integer of sizeof(T) bytes.
  template <typename T>
  T readInt() {
    static_assert(std::is_integral_v<T>);
    std::uint64_t value = 0;
    for (std::uint8_t byte : readBytes(sizeof(T))) value = (value << 8) | byte;
    return static_cast<T>(value);
  }
  // The next `count` bytes; bufferOverflow when fewer remain.
  std::span<const std::uint8_t> readBytes(std::size_t count);
  bool atEnd() const { return offset_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// Builds a value's serialized form (arguments, and tests).
class ByteWriter {
 public:
  template <typename T>
  void writeInt(T value) {
    static_assert(std::is_integral_v<T>);
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (int shift = 8 * (int(sizeof(T)) - 1); shift >= 0; shift -= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
  }
  void writeBytes(std::span<const std::uint8_t> bytes);
  // A length or count; above 2147483647 the process stops.
  void writeLength(std::size_t length);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A core buffer released (through the core) when it goes out of scope.
class OwnedBuffer {
 public:
  explicit OwnedBuffer(ByteBuffer buf) : buf_(buf) {}
  ~OwnedBuffer();
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;

  std::span<const std::uint8_t> bytes() const;

 private:
  ByteBuffer buf_;
};

// `bytes` copied into a new core buffer (ffi_quillet_ffi_buffer_from_bytes).
ByteBuffer bufferFromBytes(std::span<const std::uint8_t> bytes);
// Gives a core buffer back; a failure stops the process.
void releaseBuffer(ByteBuffer buf) noexcept;

// Reads one whole value of `Converter` from a result buffer; bytes left over
// are incompleteData. The buffer is released in every case.
template <typename Converter>
auto liftFromBuffer(ByteBuffer buf) {
  OwnedBuffer owned(buf);
  ByteReader reader(owned.bytes());
  auto value = Converter::read(reader);
  if (!reader.atEnd()) throw BindingInternalError(BindingInternalError::Case::incompleteData);
  return value;
}

// A value's serialized form in a new core buffer.
template <typename Converter, typename T>
ByteBuffer lowerIntoBuffer(const T& value) {
  ByteWriter writer;
  Converter::write(value, writer);
  return bufferFromBytes(writer.bytes());
}

// ---- Converters ----

struct FfiConverterBool {
  static std::int8_t lower(bool value) { return value ? 1 : 0; }
  static bool lift(std::int8_t value) { return value != 0; }
  static bool read(ByteReader& reader) { return reader.readInt<std::uint8_t>() != 0; }
  static void write(bool value, ByteWriter& writer) { writer.writeInt<std::uint8_t>(value); }
};

struct FfiConverterString {
  // Top level: the raw UTF-8 bytes, no length prefix.
  static ByteBuffer lower(std::string_view text);
  static std::string lift(ByteBuffer buf);
  // Inside a value: a 32-bit length, then the bytes.
  static std::string read(ByteReader& reader);
  static void write(std::string_view text, ByteWriter& writer);
};

struct FfiConverterOptionString {
  static std::optional<std::string> read(ByteReader& reader);
  static void write(const std::optional<std::string>& value, ByteWriter& writer);
};

struct FfiConverterSequenceString {
  static std::vector<std::string> read(ByteReader& reader);
  static void write(const std::vector<std::string>& value, ByteWriter& writer);
};

struct FfiConverterTypeNoteRecord {
  static NoteRecord read(ByteReader& reader);
  static void write(const NoteRecord& value, ByteWriter& writer);
  static NoteRecord lift(ByteBuffer buf) { return liftFromBuffer<FfiConverterTypeNoteRecord>(buf); }
  static ByteBuffer lower(const NoteRecord& value) {
    return lowerIntoBuffer<FfiConverterTypeNoteRecord>(value);
  }
};

struct FfiConverterSequenceTypeNoteRecord {
  static std::vector<NoteRecord> read(ByteReader& reader);
  static void write(const std::vector<NoteRecord>& value, ByteWriter& writer);
  static std::vector<NoteRecord> lift(ByteBuffer buf) {
    return liftFromBuffer<FfiConverterSequenceTypeNoteRecord>(buf);
  }
  static ByteBuffer lower(const std::vector<NoteRecord>& value) {
    return lowerIntoBuffer<FfiConverterSequenceTypeNoteRecord>(value);
  }
};

struct FfiConverterTypeSyncResultRecord {
  static SyncResultRecord read(ByteReader& reader);
  static void write(const SyncResultRecord& value, ByteWriter& writer);
  static SyncResultRecord lift(ByteBuffer buf) {
    return liftFromBuffer<FfiConverterTypeSyncResultRecord>(buf);
  }
  static ByteBuffer lower(const SyncResultRecord& value) {
    return lowerIntoBuffer<FfiConverterTypeSyncResultRecord>(value);
  }
};

struct FfiConverterTypeQuilletError {
  static QuilletError read(ByteReader& reader);
  static void write(const QuilletError& value, ByteWriter& writer);
  static QuilletError lift(ByteBuffer buf) {
    return liftFromBuffer<FfiConverterTypeQuilletError>(buf);
  }
  static ByteBuffer lower(const QuilletError& value) {
    return lowerIntoBuffer<FfiConverterTypeQuilletError>(value);
  }
};

class QuilletClient;

struct FfiConverterTypeQuilletClient {
  // Wraps a handle (one reference, now owned by the result).
  static std::shared_ptr<QuilletClient> lift(QuilletClientHandle handle);
  // A new reference to `client`'s object.
  static QuilletClientHandle lower(const QuilletClient& client);
  // As an unsigned 64-bit integer; 0 is unexpectedNullPointer.
  static std::shared_ptr<QuilletClient> read(ByteReader& reader);
  static void write(const QuilletClient& client, ByteWriter& writer);
};

// ---- Calls ----

// Whether the loaded core matches this layer.
enum class InitializationResult { ok, contractVersionMismatch, apiChecksumMismatch };

// The contract version and the twenty checksums a core must report, the
// checksums in the order they are checked: the nineteen methods by name, then
// the constructor.
struct ExpectedInterface {
  std::uint32_t contractVersion = 0;
  std::array<std::uint16_t, 20> checksums{};
};

// What this layer was built against.
const ExpectedInterface& builtInterface();
// Compares the loaded core with `expected`; the first difference decides.
InitializationResult checkCoreInterface(const ExpectedInterface& expected);
// checkCoreInterface(builtInterface()), computed once per process.
InitializationResult initializationResult();
// Stops the process with a message naming the mismatch, unless `result` is ok.
void requireCompatibleCore(InitializationResult result);

// Reads the error of a code-1 status and throws it. Takes the buffer.
using ErrorHandler = void (*)(ByteBuffer errorBuf);
[[noreturn]] void throwQuilletError(ByteBuffer errorBuf);

// Throws what a non-zero status stands for; the error buffer is released.
// `errorHandler` null: the call has no error type.
void checkCallStatus(CallStatus& status, ErrorHandler errorHandler);

// Runs `call(&status)` after the start-up check and checks the status.
template <typename Call>
auto makeCoreCall(Call&& call, ErrorHandler errorHandler = nullptr) {
  requireCompatibleCore(initializationResult());
  CallStatus status{QUILLET_CALL_SUCCESS, ByteBuffer{0, 0, nullptr}};
  using Result = decltype(call(&status));
  if constexpr (std::is_void_v<Result>) {
    std::forward<Call>(call)(&status);
    checkCallStatus(status, errorHandler);
  } else {
    Result value = std::forward<Call>(call)(&status);
    checkCallStatus(status, errorHandler);
    return value;
  }
}

// ---- The client ----

class QuilletClientProtocol {
 public:
  virtual ~QuilletClientProtocol() = default;

  virtual NoteRecord createNote(std::string_view title, std::string_view content) = 0;
  virtual std::string currentEmail() = 0;
  virtual std::string currentUserId() = 0;
  virtual void deleteNote(std::string_view id) = 0;
  virtual NoteRecord getNote(std::string_view id) = 0;
  virtual bool isAuthenticated() = 0;
  virtual std::vector<NoteRecord> listNotes() = 0;
  virtual std::vector<NoteRecord> listPinnedNotes() = 0;
  virtual std::vector<NoteRecord> listTrashedNotes() = 0;
  virtual void login(std::string_view email, std::string_view password) = 0;
  virtual void logout() = 0;
  virtual std::uint32_t noteCount() = 0;
  virtual void pinNote(std::string_view id, bool pinned) = 0;
  // The core's `register` (a reserved word in C++).
  virtual void registerAccount(std::string_view email, std::string_view password) = 0;
  virtual void restoreNote(std::string_view id) = 0;
  virtual std::vector<NoteRecord> searchNotes(std::string_view query) = 0;
  virtual SyncResultRecord sync() = 0;
  virtual void trashNote(std::string_view id) = 0;
  virtual NoteRecord updateNote(std::string_view id, std::string_view title,
                                std::string_view content) = 0;
};

// One core client. Every method blocks until the core is done; login,
// registerAccount and sync include network exchanges, so a user interface
// calls them off its own thread. Safe to share between threads.
class QuilletClient final : public QuilletClientProtocol {
 public:
  // Builds the core's client; throws QuilletError when it cannot be built.
  explicit QuilletClient(std::string_view dataDir);
  // Takes over one reference that `handle` stands for.
  struct AdoptHandle {};
  QuilletClient(AdoptHandle, QuilletClientHandle handle) : pointer_(handle) {}
  // Frees the handle; a failure there stops the process.
  ~QuilletClient() override;
  QuilletClient(const QuilletClient&) = delete;
  QuilletClient& operator=(const QuilletClient&) = delete;

  // A new reference for one call; a failure stops the process.
  QuilletClientHandle clonePointer() const;

  NoteRecord createNote(std::string_view title, std::string_view content) override;
  std::string currentEmail() override;
  std::string currentUserId() override;
  void deleteNote(std::string_view id) override;
  NoteRecord getNote(std::string_view id) override;
  // Cannot throw: a failure at the boundary stops the process.
  bool isAuthenticated() override;
  std::vector<NoteRecord> listNotes() override;
  std::vector<NoteRecord> listPinnedNotes() override;
  std::vector<NoteRecord> listTrashedNotes() override;
  void login(std::string_view email, std::string_view password) override;
  void logout() override;
  std::uint32_t noteCount() override;
  void pinNote(std::string_view id, bool pinned) override;
  void registerAccount(std::string_view email, std::string_view password) override;
  void restoreNote(std::string_view id) override;
  std::vector<NoteRecord> searchNotes(std::string_view query) override;
  SyncResultRecord sync() override;
  void trashNote(std::string_view id) override;
  NoteRecord updateNote(std::string_view id, std::string_view title,
                        std::string_view content) override;

 private:
  QuilletClientHandle pointer_;
};

}  // namespace quillet::app

template <>
struct std::hash<quillet::app::NoteRecord> {
  std::size_t operator()(const quillet::app::NoteRecord& note) const noexcept;
};
template <>
struct std::hash<quillet::app::SyncResultRecord> {
  std::size_t operator()(const quillet::app::SyncResultRecord& result) const noexcept;
};
template <>
struct std::hash<quillet::app::QuilletError> {
  std::size_t operator()(const quillet::app::QuilletError& error) const noexcept;
};
