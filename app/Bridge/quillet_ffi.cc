/*
 * Turns the core's C calls into typed C++. Values cross the boundary as core-owned byte buffers,
 * which the converters read and write in a fixed big-endian layout. Each client method lowers its
 * arguments, runs the C function through makeCoreCall and lifts the result buffer. makeCoreCall
 * first runs the once-per-process interface check, then passes the status to checkCallStatus,
 * which turns a failed status into a thrown QuilletError or BindingInternalError, or stops the
 * process on cancellation. Buffer and handle housekeeping goes through mustSucceed, which turns
 * any thrown error into a process stop, and the value types get hash functions that agree with
 * their equality operators.
 */
#include "Bridge/quillet_ffi.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "quillet_ffi/interface_description.h"

namespace quillet::app {
namespace {

using Case = BindingInternalError::Case;

// Writes the message to standard error and aborts; used where a failure cannot be reported to the
// caller, such as a noexcept path or a mismatched core.
[[noreturn]] void fatal(std::string_view message) {
  // The precision argument bounds the output to the view's size, since a string_view need not end
  // in a null character.
  std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  // Flushed before abort so the message is not lost in an unwritten buffer.
  std::fflush(stderr);
  std::abort();
}

// Housekeeping calls (buffers, handles) and calls without an error type must
// not fail; if one does, the layer cannot go on.
template <typename Call>
auto mustSucceed(std::string_view what, Call&& call) noexcept {
  try {
    // Runs makeCoreCall with no error handler, so a core-reported error arrives here as
    // unexpectedCallError and, like any other std::exception, stops the process.
    return makeCoreCall(std::forward<Call>(call));
  } catch (const std::exception& e) {
    // The message names the operation and then the error's own text, e.g. "Releasing a core buffer
    // failed: ...".
    fatal(std::string(what) + " failed: " + e.what());
  }
}

void appendHex(std::string& out, std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  // Digits are produced least significant first, each inserted at the front; the do-while emits
  // one digit even for zero, so 0 becomes "0" and is then padded to "00".
  do {
    digits.insert(digits.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  out += "\\u{" + digits + "}";
}

// The length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
  // F0..F4 start four-byte sequences; F5 and above are not valid leads and reach the next test,
  // where they give 1.
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  // E0..EF start three-byte sequences, e.g. 0xe3 gives 3.
  if (lead >= 0xe0) return lead <= 0xef ? 3 : 1;
  // C2..DF start two-byte sequences; C0, C1 and the continuation bytes 80..BF fall through to 1.
  if (lead >= 0xc2) return 2;
  return 1;
}

// `text` as a double-quoted literal: quotes, backslashes and control
// characters (C0, DEL and C1) escaped; everything else kept as it is.
std::string quoted(std::string_view text) {
  // Each byte is either escaped on its own or copied together with its well-formed continuation
  // bytes, so a valid multi-byte character is never cut in the middle.
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\0':
        out += "\\0";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      appendHex(out, c);
      ++i;
      continue;
    }
    // C1 controls are U+0080..U+009F: C2 80 .. C2 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        appendHex(out, next);
        i += 2;
        continue;
      }
    }
    // A lead byte whose continuation bytes are missing stands alone, so that a
    // quote or control character after it is still escaped.
    std::size_t n = std::min(sequenceLength(c), text.size() - i);
    for (std::size_t k = 1; k < n; ++k) {
      // Continuation bytes have the form 10xxxxxx; for E3 followed by a quote, the quote fails
      // this test, so E3 is copied alone and the quote is escaped on the next pass.
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
        n = 1;
        break;
      }
    }
    out.append(text.substr(i, n));
    i += n;
  }
  // An empty text yields just the two quote characters.
  return out + "\"";
}

// The names match the enum cases and form the last part of the description, e.g.
// Quillet.QuilletError.SyncFailed; a value outside the enum gives an empty name.
std::string_view caseName(QuilletError::Case c) {
  switch (c) {
    case QuilletError::Case::AuthFailed:
      return "AuthFailed";
    case QuilletError::Case::NotAuthenticated:
      return "NotAuthenticated";
    case QuilletError::Case::SyncFailed:
      return "SyncFailed";
    case QuilletError::Case::DatabaseError:
      return "DatabaseError";
    case QuilletError::Case::NetworkError:
      return "NetworkError";
  }
  return "";
}

// Texts for the cases built without a message; coreFailure takes the header constant, which is
// what checkCallStatus shows when the core fails with an empty message.
std::string_view fixedDescription(Case c) {
  switch (c) {
    case Case::bufferOverflow:
      return "Reading the requested value would read past the end of the buffer";
    case Case::incompleteData:
      return "The buffer still has data after lifting its containing value";
    case Case::unexpectedOptionalTag:
      return "Unexpected optional tag; should be 0 or 1";
    case Case::unexpectedEnumCase:
      return "Raw enum value doesn't match any cases";
    case Case::unexpectedNullPointer:
      return "Raw pointer value was null";
    case Case::unexpectedCallStatusCode:
      return "Unexpected CallStatus code";
    case Case::unexpectedCallError:
      return "CALL_ERROR but no errorClass specified";
    case Case::coreFailure:
      return BindingInternalError::kCoreFailedWithoutMessage;
  }
  return "";
}

// A length or count; a negative one cannot be satisfied by any buffer.
std::size_t readLength(ByteReader& reader) {
  // Read as signed 32 bits to match writeLength, which never writes a value above 2147483647.
  const auto length = reader.readInt<std::int32_t>();
  // Reported as bufferOverflow rather than as a case of its own: a negative length fails the same
  // way a too-large one would.
  if (length < 0) throw BindingInternalError(Case::bufferOverflow);
  return static_cast<std::size_t>(length);
}

}  // namespace

// ---- Errors ----

QuilletError::QuilletError(Case c, std::string message) : case_(c), message_(std::move(message)) {
  // The description is built once here, so description() and what() refer to the same stored text
  // for the object's whole life.
  description_ = "Quillet.QuilletError." + std::string(caseName(c));
  // NotAuthenticated carries no message and renders without parentheses, as
  // Quillet.QuilletError.NotAuthenticated; authFailed with the text a"b renders as
  // Quillet.QuilletError.AuthFailed(message: "a\"b").
  if (c != Case::NotAuthenticated) description_ += "(message: " + quoted(message_) + ")";
}

QuilletError QuilletError::authFailed(std::string m) { return {Case::AuthFailed, std::move(m)}; }
// The only factory without a message, matching the wire form, where this case has no string after
// its tag.
QuilletError QuilletError::notAuthenticated() { return {Case::NotAuthenticated, {}}; }
QuilletError QuilletError::syncFailed(std::string m) { return {Case::SyncFailed, std::move(m)}; }
QuilletError QuilletError::databaseError(std::string m) {
  return {Case::DatabaseError, std::move(m)};
}
QuilletError QuilletError::networkError(std::string m) {
  return {Case::NetworkError, std::move(m)};
}

// Delegates so that every case built without a message takes its fixed text from fixedDescription.
BindingInternalError::BindingInternalError(Case c)
    : BindingInternalError(c, std::string(fixedDescription(c))) {}

BindingInternalError::BindingInternalError(Case c, std::string description)
    : case_(c), description_(std::move(description)) {}

// Keeps the core's message as the whole description, with no prefix.
BindingInternalError BindingInternalError::coreFailure(std::string message) {
  return {Case::coreFailure, std::move(message)};
}

// ---- Byte format ----

std::span<const std::uint8_t> ByteReader::readBytes(std::size_t count) {
  // Compared against the remaining size rather than computing offset_ + count, so a huge count
  // cannot wrap around; on failure offset_ is left unchanged.
  if (count > bytes_.size() - offset_) throw BindingInternalError(Case::bufferOverflow);
  // The span points into the reader's bytes, so it is only valid while the underlying buffer is
  // still held.
  const auto out = bytes_.subspan(offset_, count);
  offset_ += count;
  return out;
}

// Appends at the end; bytes already written stay in place.
void ByteWriter::writeBytes(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ByteWriter::writeLength(std::size_t length) {
  // The wire form carries a signed 32-bit length, so a larger value cannot be written; the process
  // stops instead of truncating it.
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    fatal("a text or sequence is too long to pass to the Quillet core");
  }
  writeInt(static_cast<std::int32_t>(length));
}

// Copying is deleted, so each wrapped buffer is released by exactly one OwnedBuffer.
OwnedBuffer::~OwnedBuffer() { releaseBuffer(buf_); }

std::span<const std::uint8_t> OwnedBuffer::bytes() const {
  // A null data pointer reads as empty whatever the length field says.
  if (buf_.data == nullptr) return {};
  return {buf_.data, static_cast<std::size_t>(buf_.len)};
}

ByteBuffer bufferFromBytes(std::span<const std::uint8_t> bytes) {
  // ForeignBytes carries a signed 32-bit length, so the size must fit before the cast below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    fatal("a text is too long to pass to the Quillet core");
  }
  const ForeignBytes foreign{static_cast<std::int32_t>(bytes.size()), bytes.data()};
  // The bytes are copied into the new core buffer, so `bytes` need only live until this call
  // returns.
  return mustSucceed("Copying bytes into a core buffer", [&](CallStatus* status) {
    return ffi_quillet_ffi_buffer_from_bytes(foreign, status);
  });
}

void releaseBuffer(ByteBuffer buf) noexcept {
  // Called from the OwnedBuffer destructor and from checkCallStatus's error paths, so it cannot
  // throw; through mustSucceed any failure stops the process.
  mustSucceed("Releasing a core buffer",
              [&](CallStatus* status) { ffi_quillet_ffi_buffer_free(buf, status); });
}

// ---- Converters ----

ByteBuffer FfiConverterString::lower(std::string_view text) {
  // The text's bytes are passed as they are: no terminating null is added and no UTF-8 check is
  // made.
  return bufferFromBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string FfiConverterString::lift(ByteBuffer buf) {
  // The result string is built from the span before `owned` is destroyed on return, which is when
  // the core buffer is released.
  OwnedBuffer owned(buf);
  const auto bytes = owned.bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string FfiConverterString::read(ByteReader& reader) {
  // Length first, then that many bytes: 00 00 00 03 61 62 63 reads as "abc".
  const auto bytes = reader.readBytes(readLength(reader));
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void FfiConverterString::write(std::string_view text, ByteWriter& writer) {
  // The length counts bytes, not characters.
  writer.writeLength(text.size());
  writer.writeBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<std::string> FfiConverterOptionString::read(ByteReader& reader) {
  // A single tag byte: 0 means absent, 1 means present and followed by a string; any other value
  // is rejected.
  switch (reader.readInt<std::uint8_t>()) {
    case 0:
      return std::nullopt;
    case 1:
      return FfiConverterString::read(reader);
    default:
      throw BindingInternalError(Case::unexpectedOptionalTag);
  }
}

void FfiConverterOptionString::write(const std::optional<std::string>& value, ByteWriter& writer) {
  // An absent value is the single byte 00; "x" is 01 00 00 00 01 78.
  writer.writeInt<std::uint8_t>(value.has_value() ? 1 : 0);
  if (value) FfiConverterString::write(*value, writer);
}

std::vector<std::string> FfiConverterSequenceString::read(ByteReader& reader) {
  // Elements are read one by one without reserving, so a count larger than the bytes can hold ends
  // in bufferOverflow rather than a large allocation.
  const std::size_t count = readLength(reader);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(FfiConverterString::read(reader));
  return out;
}

// A count, then each element in order; an empty vector is just 00 00 00 00.
void FfiConverterSequenceString::write(const std::vector<std::string>& value, ByteWriter& writer) {
  writer.writeLength(value.size());
  for (const std::string& text : value) FfiConverterString::write(text, writer);
}

// Fields are read in wire order, and write below repeats that order; changing one without the
// other misreads every field after the change.
NoteRecord FfiConverterTypeNoteRecord::read(ByteReader& reader) {
  NoteRecord note;
  note.id = FfiConverterString::read(reader);
  note.title = FfiConverterString::read(reader);
  note.content = FfiConverterString::read(reader);
  // One byte; any nonzero value reads as true.
  note.isPinned = FfiConverterBool::read(reader);
  note.trashedAt = FfiConverterOptionString::read(reader);
  note.createdAt = FfiConverterString::read(reader);
  note.updatedAt = FfiConverterString::read(reader);
  return note;
}

void FfiConverterTypeNoteRecord::write(const NoteRecord& value, ByteWriter& writer) {
  FfiConverterString::write(value.id, writer);
  FfiConverterString::write(value.title, writer);
  FfiConverterString::write(value.content, writer);
  FfiConverterBool::write(value.isPinned, writer);
  FfiConverterOptionString::write(value.trashedAt, writer);
  FfiConverterString::write(value.createdAt, writer);
  FfiConverterString::write(value.updatedAt, writer);
}

// The same layout as the string sequence: a count, then each record in full.
std::vector<NoteRecord> FfiConverterSequenceTypeNoteRecord::read(ByteReader& reader) {
  const std::size_t count = readLength(reader);
  std::vector<NoteRecord> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(FfiConverterTypeNoteRecord::read(reader));
  return out;
}

void FfiConverterSequenceTypeNoteRecord::write(const std::vector<NoteRecord>& value,
                                               ByteWriter& writer) {
  writer.writeLength(value.size());
  for (const NoteRecord& note : value) FfiConverterTypeNoteRecord::write(note, writer);
}

// Three big-endian 32-bit counters, then the error texts as a string sequence.
SyncResultRecord FfiConverterTypeSyncResultRecord::read(ByteReader& reader) {
  SyncResultRecord result;
  result.pulled = reader.readInt<std::uint32_t>();
  result.pushed = reader.readInt<std::uint32_t>();
  result.conflicts = reader.readInt<std::uint32_t>();
  result.errors = FfiConverterSequenceString::read(reader);
  return result;
}

void FfiConverterTypeSyncResultRecord::write(const SyncResultRecord& value, ByteWriter& writer) {
  writer.writeInt(value.pulled);
  writer.writeInt(value.pushed);
  writer.writeInt(value.conflicts);
  FfiConverterSequenceString::write(value.errors, writer);
}

// Tags 1..5 follow the enum's declaration order shifted by one; NotAuthenticated (tag 2) has no
// string after its tag.
QuilletError FfiConverterTypeQuilletError::read(ByteReader& reader) {
  switch (reader.readInt<std::int32_t>()) {
    case 1:
      return QuilletError::authFailed(FfiConverterString::read(reader));
    case 2:
      return QuilletError::notAuthenticated();
    case 3:
      return QuilletError::syncFailed(FfiConverterString::read(reader));
    case 4:
      return QuilletError::databaseError(FfiConverterString::read(reader));
    case 5:
      return QuilletError::networkError(FfiConverterString::read(reader));
    default:
      throw BindingInternalError(Case::unexpectedEnumCase);
  }
}

void FfiConverterTypeQuilletError::write(const QuilletError& value, ByteWriter& writer) {
  // The enum value plus one gives the wire tag read above, e.g. SyncFailed (value 2) is written as
  // 3.
  writer.writeInt(static_cast<std::int32_t>(value.kind()) + 1);
  if (value.kind() != QuilletError::Case::NotAuthenticated) {
    FfiConverterString::write(value.message(), writer);
  }
}

// The new object adopts the handle, and its destructor frees that one reference.
std::shared_ptr<QuilletClient> FfiConverterTypeQuilletClient::lift(QuilletClientHandle handle) {
  return std::make_shared<QuilletClient>(QuilletClient::AdoptHandle{}, handle);
}

// The returned reference belongs to the caller; the client keeps its own.
QuilletClientHandle FfiConverterTypeQuilletClient::lower(const QuilletClient& client) {
  return client.clonePointer();
}

std::shared_ptr<QuilletClient> FfiConverterTypeQuilletClient::read(ByteReader& reader) {
  const auto value = reader.readInt<std::uint64_t>();
  // 0 is rejected before the cast, so a null handle never reaches a QuilletClient.
  if (value == 0) throw BindingInternalError(Case::unexpectedNullPointer);
  // The 64-bit value is narrowed to uintptr_t and reinterpreted as the handle.
  return lift(reinterpret_cast<QuilletClientHandle>(static_cast<std::uintptr_t>(value)));
}

void FfiConverterTypeQuilletClient::write(const QuilletClient& client, ByteWriter& writer) {
  // A fresh reference from lower is written as its address, which read above adopts through lift.
  writer.writeInt(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(lower(client))));
}

// ---- Calls ----

const ExpectedInterface& builtInterface() {
  namespace description = quillet::ffi::description;
  // The checksums the layer was built with, in the same order as kReported in checkCoreInterface;
  // the two lists are compared index by index, so an entry added or moved in one must be added or
  // moved in the other.
  static constexpr ExpectedInterface kBuilt{description::kContractVersion,
                                            {description::checksum("create_note"),
                                             description::checksum("current_email"),
                                             description::checksum("current_user_id"),
                                             description::checksum("delete_note"),
                                             description::checksum("get_note"),
                                             description::checksum("is_authenticated"),
                                             description::checksum("list_notes"),
                                             description::checksum("list_pinned_notes"),
                                             description::checksum("list_trashed_notes"),
                                             description::checksum("login"),
                                             description::checksum("logout"),
                                             description::checksum("note_count"),
                                             description::checksum("pin_note"),
                                             description::checksum("register"),
                                             description::checksum("restore_note"),
                                             description::checksum("search_notes"),
                                             description::checksum("sync"),
                                             description::checksum("trash_note"),
                                             description::checksum("update_note"),
                                             description::checksum("new")}};
  return kBuilt;
}

InitializationResult checkCoreInterface(const ExpectedInterface& expected) {
  // The contract version is checked first; on a mismatch no checksum function is called.
  if (ffi_quillet_ffi_contract_version() != expected.contractVersion) {
    return InitializationResult::contractVersionMismatch;
  }
  using Checksum = std::uint16_t (*)();
  // The checksums the loaded core reports, one function per operation, ordered as in
  // builtInterface.
  static constexpr std::array<Checksum, 20> kReported{
      quillet_ffi_checksum_method_quilletclient_create_note,
      quillet_ffi_checksum_method_quilletclient_current_email,
      quillet_ffi_checksum_method_quilletclient_current_user_id,
      quillet_ffi_checksum_method_quilletclient_delete_note,
      quillet_ffi_checksum_method_quilletclient_get_note,
      quillet_ffi_checksum_method_quilletclient_is_authenticated,
      quillet_ffi_checksum_method_quilletclient_list_notes,
      quillet_ffi_checksum_method_quilletclient_list_pinned_notes,
      quillet_ffi_checksum_method_quilletclient_list_trashed_notes,
      quillet_ffi_checksum_method_quilletclient_login,
      quillet_ffi_checksum_method_quilletclient_logout,
      quillet_ffi_checksum_method_quilletclient_note_count,
      quillet_ffi_checksum_method_quilletclient_pin_note,
      quillet_ffi_checksum_method_quilletclient_register,
      quillet_ffi_checksum_method_quilletclient_restore_note,
      quillet_ffi_checksum_method_quilletclient_search_notes,
      quillet_ffi_checksum_method_quilletclient_sync,
      quillet_ffi_checksum_method_quilletclient_trash_note,
      quillet_ffi_checksum_method_quilletclient_update_note,
      quillet_ffi_checksum_constructor_quilletclient_new,
  };
  for (std::size_t i = 0; i < kReported.size(); ++i) {
    // Returns at the first differing index; which operation differed is not reported.
    if (kReported[i]() != expected.checksums[i]) return InitializationResult::apiChecksumMismatch;
  }
  return InitializationResult::ok;
}

InitializationResult initializationResult() {
  // A function-local static is initialized once, with concurrent first callers waiting for it, so
  // the check runs once per process and later calls only read the stored result.
  static const InitializationResult result = checkCoreInterface(builtInterface());
  return result;
}

// Called at the start of every makeCoreCall, so any call into a mismatched core, buffer and handle
// housekeeping included, stops the process.
void requireCompatibleCore(InitializationResult result) {
  switch (result) {
    case InitializationResult::ok:
      return;
    case InitializationResult::contractVersionMismatch:
      fatal(
          "Quillet core contract version mismatch: the core library and its binding layer were "
          "built from different versions. Clean and rebuild the project.");
    case InitializationResult::apiChecksumMismatch:
      fatal(
          "Quillet core API checksum mismatch: the core library and its binding layer were built "
          "from different interface descriptions. Clean and rebuild the project.");
  }
}

// lift releases the buffer before the throw; malformed bytes throw BindingInternalError in place
// of the QuilletError.
void throwQuilletError(ByteBuffer errorBuf) { throw FfiConverterTypeQuilletError::lift(errorBuf); }

void checkCallStatus(CallStatus& status, ErrorHandler errorHandler) {
  // Success returns with the buffer untouched; every other path ends in a throw or a process stop.
  switch (status.code) {
    case QUILLET_CALL_SUCCESS:
      return;
    case QUILLET_CALL_ERROR:
      // The handler reads and releases the buffer and throws what it read.
      if (errorHandler != nullptr) {
        // A handler that returns without throwing falls through to unexpectedCallError below.
        errorHandler(status.error_buf);
      } else {
        // With no error type, the error bytes cannot be read, so they are only released before the
        // throw.
        releaseBuffer(status.error_buf);
      }
      throw BindingInternalError(Case::unexpectedCallError);
    case QUILLET_CALL_UNEXPECTED_ERROR: {
      // Lifting takes the buffer and releases it, so the message is a copy.
      std::string message = FfiConverterString::lift(status.error_buf);
      // An empty message gets the fixed text instead, so what() is never empty in this case.
      if (message.empty()) throw BindingInternalError(Case::coreFailure);
      throw BindingInternalError::coreFailure(std::move(message));
    }
    case QUILLET_CALL_CANCELLED:
      fatal("Cancellation not supported yet");
    default:
      // An unknown code still has its buffer released before the throw.
      releaseBuffer(status.error_buf);
      throw BindingInternalError(Case::unexpectedCallStatusCode);
  }
}

// ---- The client ----

QuilletClient::QuilletClient(std::string_view dataDir)
    : pointer_(makeCoreCall(
          [&](CallStatus* status) {
            // The data folder is lowered into a core buffer inside the call; if the core reports
            // an error, the object is never constructed, so the destructor does not run and there
            // is no handle to free.
            return quillet_ffi_fn_constructor_quilletclient_new(FfiConverterString::lower(dataDir),
                                                                status);
          },
          throwQuilletError)) {}

// A failing free cannot be thrown from a destructor; mustSucceed stops the process instead.
QuilletClient::~QuilletClient() {
  mustSucceed("Freeing the client handle",
              [&](CallStatus* status) { quillet_ffi_fn_free_quilletclient(pointer_, status); });
}

QuilletClientHandle QuilletClient::clonePointer() const {
  // Each call gets its own reference, so pointer_ itself is given up only in the destructor.
  return mustSucceed("Cloning the client handle", [&](CallStatus* status) {
    return quillet_ffi_fn_clone_quilletclient(pointer_, status);
  });
}

// This method and those after it follow one pattern: a fresh handle and the lowered arguments go
// to the core function, throwQuilletError reads a core-reported error, and the returned buffer is
// lifted into the result type.
NoteRecord QuilletClient::createNote(std::string_view title, std::string_view content) {
  return FfiConverterTypeNoteRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_create_note(
            clonePointer(), FfiConverterString::lower(title), FfiConverterString::lower(content),
            status);
      },
      throwQuilletError));
}

std::string QuilletClient::currentEmail() {
  return FfiConverterString::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_current_email(clonePointer(), status);
      },
      throwQuilletError));
}

std::string QuilletClient::currentUserId() {
  return FfiConverterString::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_current_user_id(clonePointer(), status);
      },
      throwQuilletError));
}

void QuilletClient::deleteNote(std::string_view id) {
  makeCoreCall(
      [&](CallStatus* status) {
        quillet_ffi_fn_method_quilletclient_delete_note(clonePointer(),
                                                        FfiConverterString::lower(id), status);
      },
      throwQuilletError);
}

NoteRecord QuilletClient::getNote(std::string_view id) {
  return FfiConverterTypeNoteRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_get_note(clonePointer(),
                                                            FfiConverterString::lower(id), status);
      },
      throwQuilletError));
}

// With no error handler, a core-reported error becomes unexpectedCallError, which mustSucceed
// turns into a process stop, as it does for any other non-success status.
bool QuilletClient::isAuthenticated() {
  // The core returns a signed byte; any nonzero value is true.
  return FfiConverterBool::lift(mustSucceed("isAuthenticated", [&](CallStatus* status) {
    return quillet_ffi_fn_method_quilletclient_is_authenticated(clonePointer(), status);
  }));
}

std::vector<NoteRecord> QuilletClient::listNotes() {
  return FfiConverterSequenceTypeNoteRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_list_notes(clonePointer(), status);
      },
      throwQuilletError));
}

std::vector<NoteRecord> QuilletClient::listPinnedNotes() {
  return FfiConverterSequenceTypeNoteRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_list_pinned_notes(clonePointer(), status);
      },
      throwQuilletError));
}

std::vector<NoteRecord> QuilletClient::listTrashedNotes() {
  return FfiConverterSequenceTypeNoteRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_list_trashed_notes(clonePointer(), status);
      },
      throwQuilletError));
}

void QuilletClient::login(std::string_view email, std::string_view password) {
  makeCoreCall(
      [&](CallStatus* status) {
        quillet_ffi_fn_method_quilletclient_login(clonePointer(), FfiConverterString::lower(email),
                                                  FfiConverterString::lower(password), status);
      },
      throwQuilletError);
}

void QuilletClient::logout() {
  makeCoreCall(
      [&](CallStatus* status) {
        quillet_ffi_fn_method_quilletclient_logout(clonePointer(), status);
      },
      throwQuilletError);
}

// The count comes back as a plain integer, with no buffer to lift.
std::uint32_t QuilletClient::noteCount() {
  return makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_note_count(clonePointer(), status);
      },
      throwQuilletError);
}

void QuilletClient::pinNote(std::string_view id, bool pinned) {
  makeCoreCall(
      [&](CallStatus* status) {
        // The flag crosses the boundary as one byte, 1 for pinned and 0 otherwise.
        quillet_ffi_fn_method_quilletclient_pin_note(clonePointer(), FfiConverterString::lower(id),
                                                     FfiConverterBool::lower(pinned), status);
      },
      throwQuilletError);
}

void QuilletClient::registerAccount(std::string_view email, std::string_view password) {
  makeCoreCall(
      [&](CallStatus* status) {
        quillet_ffi_fn_method_quilletclient_register(clonePointer(),
                                                     FfiConverterString::lower(email),
                                                     FfiConverterString::lower(password), status);
      },
      throwQuilletError);
}

void QuilletClient::restoreNote(std::string_view id) {
  makeCoreCall(
      [&](CallStatus* status) {
        quillet_ffi_fn_method_quilletclient_restore_note(clonePointer(),
                                                         FfiConverterString::lower(id), status);
      },
      throwQuilletError);
}

std::vector<NoteRecord> QuilletClient::searchNotes(std::string_view query) {
  return FfiConverterSequenceTypeNoteRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_search_notes(
            clonePointer(), FfiConverterString::lower(query), status);
      },
      throwQuilletError));
}

SyncResultRecord QuilletClient::sync() {
  return FfiConverterTypeSyncResultRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_sync(clonePointer(), status);
      },
      throwQuilletError));
}

void QuilletClient::trashNote(std::string_view id) {
  makeCoreCall(
      [&](CallStatus* status) {
        quillet_ffi_fn_method_quilletclient_trash_note(clonePointer(),
                                                       FfiConverterString::lower(id), status);
      },
      throwQuilletError);
}

NoteRecord QuilletClient::updateNote(std::string_view id, std::string_view title,
                                     std::string_view content) {
  return FfiConverterTypeNoteRecord::lift(makeCoreCall(
      [&](CallStatus* status) {
        return quillet_ffi_fn_method_quilletclient_update_note(
            clonePointer(), FfiConverterString::lower(id), FfiConverterString::lower(title),
            FfiConverterString::lower(content), status);
      },
      throwQuilletError));
}

}  // namespace quillet::app

namespace {

// Mixes `value` into `seed` in place; the shifts make the result depend on the order of calls, so
// the same values combined in another order usually give another seed.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t std::hash<quillet::app::NoteRecord>::operator()(
    const quillet::app::NoteRecord& note) const noexcept {
  std::hash<std::string_view> text;
  std::size_t seed = text(note.id);
  combine(seed, text(note.title));
  combine(seed, text(note.content));
  combine(seed, note.isPinned);
  // The presence flag is mixed in on its own so that an absent trashedAt and an empty one, which
  // compare unequal, usually hash differently too.
  combine(seed, note.trashedAt.has_value());
  combine(seed, text(note.trashedAt.value_or("")));
  combine(seed, text(note.createdAt));
  combine(seed, text(note.updatedAt));
  return seed;
}

std::size_t std::hash<quillet::app::SyncResultRecord>::operator()(
    const quillet::app::SyncResultRecord& result) const noexcept {
  // Starts from the pulled count; the errors are mixed in list order, matching the element-wise
  // comparison of the defaulted operator==.
  std::size_t seed = result.pulled;
  combine(seed, result.pushed);
  combine(seed, result.conflicts);
  for (const std::string& error : result.errors) combine(seed, std::hash<std::string>{}(error));
  return seed;
}

std::size_t std::hash<quillet::app::QuilletError>::operator()(
    const quillet::app::QuilletError& error) const noexcept {
  // Uses the same two fields as operator==; the description is left out because it follows from
  // them.
  std::size_t seed = static_cast<std::size_t>(error.kind());
  combine(seed, std::hash<std::string>{}(error.message()));
  return seed;
}
