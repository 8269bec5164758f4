// The serialized form written by the core, byte for byte.

#include "quillet_ffi/byte_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "quillet_ffi.h"

namespace {

using quillet::ffi::QuilletError;
using quillet::ffi::serialize;
using quillet::ffi::SyncResultRecord;
using quillet::model::NoteRecord;

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kStamp = "2024-05-01T10:00:00+00:00";

// The buffer's bytes as "00 0a ff", released.
std::string hex(ByteBuffer buf) {
  std::string out;
  for (std::uint64_t i = 0; i < buf.len; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (i != 0) out += ' ';
    out += kDigits[buf.data[i] >> 4];
    out += kDigits[buf.data[i] & 0xf];
  }
  CallStatus status{};
  ffi_quillet_ffi_buffer_free(buf, &status);
  EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
  return out;
}

// "len" + bytes of a text, in hex.
std::string text_hex(const std::string& text) {
  // The prefix is three 4-byte counts plus the 4-byte error count, which is 16 bytes. At three
  // characters each ("xx ") that is 48 characters, so `substr(48)` leaves only the text's length
  // and bytes.
  return hex(serialize(SyncResultRecord{0, 0, 0, {text}})).substr(48);
}

NoteRecord note(std::string title, std::string content) {
  // The fields are id, title, content, is_pinned, trashed_at, created_at and updated_at. The note
  // is unpinned and untrashed, and both timestamps are the same.
  return NoteRecord{kId, std::move(title), std::move(content), false, std::nullopt, kStamp, kStamp};
}

TEST(ByteWriterTest, TextsCarryTheirUtf8ByteLength) {
  EXPECT_EQ(text_hex("abc"), "00 00 00 03 61 62 63");
  EXPECT_EQ(text_hex("\xc3\xa9t\xc3\xa9"), "00 00 00 05 c3 a9 74 c3 a9");  // "été": 3 characters
  EXPECT_EQ(text_hex(""), "00 00 00 00");
}

TEST(ByteWriterTest, NoteRecordFieldsInOrder) {
  // The ten zero bytes are two empty texts (4 + 4 bytes), then the pinned byte, then the
  // absent-option byte for trashed_at (1 + 1).
  EXPECT_EQ(hex(serialize(note("", ""))), text_hex(kId) + " 00 00 00 00 00 00 00 00 00 00 " +
                                              text_hex(kStamp) + " " + text_hex(kStamp));

  NoteRecord pinned_trashed = note("T", "\xe2\x9c\x93");  // "✓"
  pinned_trashed.is_pinned = true;
  pinned_trashed.trashed_at = kStamp;
  // A present option is written as 01 followed by its text, which is why a third timestamp
  // appears. The title "T" is 1 byte and the check mark is 3 bytes.
  EXPECT_EQ(hex(serialize(pinned_trashed)),
            text_hex(kId) + " 00 00 00 01 54 00 00 00 03 e2 9c 93 01 01 " + text_hex(kStamp) + " " +
                text_hex(kStamp) + " " + text_hex(kStamp));
}

TEST(ByteWriterTest, SequencesAreCountedThenListed) {
  EXPECT_EQ(hex(serialize(std::vector<NoteRecord>{})), "00 00 00 00");
  const std::string one = hex(serialize(note("a", "b")));
  EXPECT_EQ(hex(serialize(std::vector<NoteRecord>{note("a", "b"), note("a", "b")})),
            "00 00 00 02 " + one + " " + one);
}

TEST(ByteWriterTest, SyncResultRecord) {
  EXPECT_EQ(hex(serialize(SyncResultRecord{2, 1, 0, {}})),
            "00 00 00 02 00 00 00 01 00 00 00 00 00 00 00 00");
  EXPECT_EQ(hex(serialize(SyncResultRecord{0x01020304, 0, 7, {"x", "yz"}})),
            "01 02 03 04 00 00 00 00 00 00 00 07 00 00 00 02 00 00 00 01 78 00 00 00 02 79 7a");
}

// The kind is written as a 4-byte index starting at 1, and then the message text; NotAuthenticated
// writes no message at all.
TEST(ByteWriterTest, ErrorsAreCaseIndexFromOneThenTheirOwnMessage) {
  const struct {
    QuilletError error;
    std::string bytes;
  } cases[] = {
      {QuilletError::auth_failed("abc"), "00 00 00 01 00 00 00 03 61 62 63"},
      {QuilletError::not_authenticated(), "00 00 00 02"},
      {QuilletError::sync_failed("s"), "00 00 00 03 00 00 00 01 73"},
      {QuilletError::database("d"), "00 00 00 04 00 00 00 01 64"},
      {QuilletError::network("n"), "00 00 00 05 00 00 00 01 6e"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(serialize(c.error)), c.bytes) << c.error.to_string();
}

// 2147483647 is the largest length accepted; one more throws `std::length_error`.
TEST(ByteWriterTest, LengthsAboveTheSigned32BitLimitAreRefused) {
  EXPECT_EQ(quillet::ffi::checked_length(2147483647u, "text"), 2147483647);
  EXPECT_THROW(quillet::ffi::checked_length(2147483648u, "text"), std::length_error);
}

}  // namespace
