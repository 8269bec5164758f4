// The binding layer's reading and writing of the byte form, its status
// checks, and its values, without a client.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bridge/quillet_ffi.h"
#include "binding_printers.h"
#include "quillet_ffi/byte_writer.h"  // the core's writer, to check that both sides agree

namespace {

using quillet::app::BindingInternalError;
using quillet::app::NoteRecord;
using quillet::app::QuilletError;
using quillet::app::SyncResultRecord;
using Case = BindingInternalError::Case;
using Bytes = std::vector<std::uint8_t>;

// Exercises the binding layer's byte form without a client or server. Small helpers build byte
// buffers by hand: `text` prefixes a string with a 4-byte length and `operator+` joins buffers.
// `fakeCall` stands in for a core call by filling a CallStatus with a chosen code and error
// buffer. With these, the tests feed makeCoreCall and the converters' lift functions good and
// malformed input, round-trip every value type through lower and lift, and read bytes written by
// the core's own serializer. Equality, hashing and the text form of QuilletError are checked last.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(std::string_view s) {
  // Only the low byte of the 4-byte length is set, so this helper is good for strings under 256
  // bytes; text("abc") gives {0,0,0,3,'a','b','c'}.
  Bytes out{0, 0, 0, static_cast<std::uint8_t>(s.size())};
  return out + Bytes(s.begin(), s.end());
}

// What `f` throws as a BindingInternalError, if anything.
std::optional<BindingInternalError> bindingError(const std::function<void()>& f) {
  try {
    f();
  } catch (const BindingInternalError& e) {
    return e;
  }
  return std::nullopt;
}

// A call that reports `code` with `error_bytes` in a core buffer.
auto fakeCall(std::int8_t code, const Bytes& error_bytes) {
  // The lambda copies the code and bytes so it can be called after fakeCall returns; the 0 it
  // returns stands for the call's own result, which these tests ignore.
  return [code, error_bytes](CallStatus* status) {
    status->code = code;
    // Status code 1 pairs with a serialized error, code 2 with raw message bytes, matching how the
    // cases below read them.
    status->error_buf = quillet::app::bufferFromBytes(error_bytes);
    return 0;
  };
}

// Covers every field with non-ASCII text, a pinned flag and a present trashedAt, so round trips
// exercise each branch.
const NoteRecord kNote{"0f8fad5b-d9cb-469f-a165-70867728950e", "Grüße",
                       "first line\nzweite Zeile ✓",           true,
                       "2024-05-02T08:00:00.123+00:00",        "2024-05-01T10:00:00+00:00",
                       "2024-05-01T10:00:00.5+00:00"};

TEST(BindingCallTest, ErrorBufferIsThrownAsItsQuilletErrorCase) {
  try {
    // The first four bytes pick the error case (1 reads back as AuthFailed here), and the
    // length-prefixed "abc" after them becomes its message.
    quillet::app::makeCoreCall(fakeCall(1, Bytes{0, 0, 0, 1} + text("abc")),
                               quillet::app::throwQuilletError);
    FAIL() << "nothing thrown";
  } catch (const QuilletError& e) {
    EXPECT_EQ(e, QuilletError::authFailed("abc"));
  }
}

TEST(BindingCallTest, StatusCodesOtherThanSuccess) {
  const struct {
    std::int8_t code;
    Bytes error_bytes;
    quillet::app::ErrorHandler handler;
    Case expected;
    std::string description;
  } cases[] = {
      {2,
       {},
       nullptr,
       Case::coreFailure,
       std::string(BindingInternalError::kCoreFailedWithoutMessage)},
      {2, Bytes{'b', 'o', 'o', 'm'}, nullptr, Case::coreFailure, "boom"},
      {1, Bytes{0, 0, 0, 2}, nullptr, Case::unexpectedCallError,
       "CALL_ERROR but no errorClass specified"},
      {1, Bytes{0, 0, 0, 6}, quillet::app::throwQuilletError, Case::unexpectedEnumCase,
       "Raw enum value doesn't match any cases"},
      {1, Bytes{0, 0, 0, 2, 0}, quillet::app::throwQuilletError, Case::incompleteData,
       "The buffer still has data after lifting its containing value"},
      {9, {}, nullptr, Case::unexpectedCallStatusCode, "Unexpected CallStatus code"},
  };
  for (const auto& c : cases) {
    auto error = bindingError(
        [&] { quillet::app::makeCoreCall(fakeCall(c.code, c.error_bytes), c.handler); });
    ASSERT_TRUE(error.has_value()) << c.description;
    EXPECT_EQ(error->kind(), c.expected);
    EXPECT_EQ(error->description(), c.description);
  }
}

TEST(BindingReadTest, MalformedResultsAreRefused) {
  using namespace quillet::app;
  // A note with pinned byte 0 and optional tag 0 (no trashedAt), between the three leading strings
  // and the two timestamps.
  const Bytes note = text("id") + text("t") + text("c") + Bytes{0, 0} + text("a") + text("b");
  const struct {
    const char* name;
    std::function<void(ByteBuffer)> lift;
    Bytes bytes;
    Case expected;
    std::string description;
  } cases[] = {
      {"sync result with a trailing byte", FfiConverterTypeSyncResultRecord::lift,
       Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Case::incompleteData,
       "The buffer still has data after lifting its containing value"},
      {"cut short", FfiConverterTypeNoteRecord::lift, Bytes(note.begin(), note.end() - 1),
       Case::bufferOverflow, "Reading the requested value would read past the end of the buffer"},
      {"negative text length", FfiConverterTypeNoteRecord::lift, Bytes{0xff, 0xff, 0xff, 0xff},
       Case::bufferOverflow, "Reading the requested value would read past the end of the buffer"},
      {"optional tag 2", FfiConverterTypeNoteRecord::lift,
       text("id") + text("t") + text("c") + Bytes{0, 2}, Case::unexpectedOptionalTag,
       "Unexpected optional tag; should be 0 or 1"},
      {"error case 6", FfiConverterTypeQuilletError::lift, Bytes{0, 0, 0, 6},
       Case::unexpectedEnumCase, "Raw enum value doesn't match any cases"},
      {"error case 0", FfiConverterTypeQuilletError::lift, Bytes{0, 0, 0, 0},
       Case::unexpectedEnumCase, "Raw enum value doesn't match any cases"},
      {"null handle", [](ByteBuffer b) { liftFromBuffer<FfiConverterTypeQuilletClient>(b); },
       Bytes(8, 0), Case::unexpectedNullPointer, "Raw pointer value was null"},
  };
  for (const auto& c : cases) {
    auto error = bindingError([&] { c.lift(bufferFromBytes(c.bytes)); });
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->kind(), c.expected) << c.name;
    EXPECT_EQ(error->description(), c.description) << c.name;
  }
  // The well-formed record reads.
  EXPECT_EQ(FfiConverterTypeNoteRecord::lift(bufferFromBytes(note)).title, "t");
}

TEST(BindingRoundTripTest, EveryValueThroughWriterAndReader) {
  using namespace quillet::app;
  // A second note takes the other branch of each field: unpinned, no trashedAt, empty title.
  NoteRecord plain = kNote;
  plain.isPinned = false;
  plain.trashedAt.reset();
  plain.title.clear();
  EXPECT_EQ(FfiConverterTypeNoteRecord::lift(FfiConverterTypeNoteRecord::lower(kNote)), kNote);
  EXPECT_EQ(FfiConverterTypeNoteRecord::lift(FfiConverterTypeNoteRecord::lower(plain)), plain);
  // Both an empty list and a list with a repeated element must survive, so order and duplicates
  // are kept.
  for (const std::vector<NoteRecord>& notes :
       {std::vector<NoteRecord>{}, std::vector<NoteRecord>{kNote, plain, kNote}}) {
    EXPECT_EQ(
        FfiConverterSequenceTypeNoteRecord::lift(FfiConverterSequenceTypeNoteRecord::lower(notes)),
        notes);
  }
  // 0xffffffff checks that the largest unsigned count crosses without sign trouble; the empty
  // string sits between non-empty ones.
  const SyncResultRecord result{3, 0xffffffffu, 1, {"première", "", "third"}};
  EXPECT_EQ(FfiConverterTypeSyncResultRecord::lift(FfiConverterTypeSyncResultRecord::lower(result)),
            result);
  // One value of each of the five error cases, including one with no message and one with an empty
  // message.
  for (const QuilletError& error :
       {QuilletError::authFailed("Invalid credentials"), QuilletError::notAuthenticated(),
        QuilletError::syncFailed("Sync error: ✗"), QuilletError::databaseError(""),
        QuilletError::networkError("n")}) {
    EXPECT_EQ(FfiConverterTypeQuilletError::lift(FfiConverterTypeQuilletError::lower(error)),
              error);
  }
  EXPECT_EQ(FfiConverterString::lift(FfiConverterString::lower("naïve ✓")), "naïve ✓");
  EXPECT_EQ(FfiConverterString::lift(FfiConverterString::lower("")), "");
}

TEST(BindingRoundTripTest, TheCoresBytesReadAsTheSameValues) {
  using namespace quillet::app;
  namespace core = quillet::ffi;
  // The core's own record type is filled from the same fields, so these checks tie the core's
  // writer to this layer's reader.
  const quillet::model::NoteRecord note{kNote.id,       kNote.title,     kNote.content,
                                        kNote.isPinned, kNote.trashedAt, kNote.createdAt,
                                        kNote.updatedAt};
  EXPECT_EQ(FfiConverterTypeNoteRecord::lift(core::serialize(note)), kNote);
  EXPECT_EQ(FfiConverterSequenceTypeNoteRecord::lift(
                core::serialize(std::vector<quillet::model::NoteRecord>{note, note})),
            (std::vector<NoteRecord>{kNote, kNote}));
  EXPECT_EQ(FfiConverterTypeSyncResultRecord::lift(
                core::serialize(core::SyncResultRecord{2, 1, 0, {"über"}})),
            (SyncResultRecord{2, 1, 0, {"über"}}));
  EXPECT_EQ(FfiConverterTypeQuilletError::lift(
                core::serialize(core::QuilletError::database("Note not found: x"))),
            QuilletError::databaseError("Note not found: x"));
  EXPECT_EQ(
      FfiConverterTypeQuilletError::lift(core::serialize(core::QuilletError::not_authenticated())),
      QuilletError::notAuthenticated());
}

TEST(BindingValuesTest, EqualityAndHashingCoverEveryField) {
  // Each lambda changes exactly one field, so a field left out of equality or hashing would make
  // one of these pairs compare equal.
  const std::function<void(NoteRecord&)> changes[] = {
      [](NoteRecord& n) { n.id += "x"; },         [](NoteRecord& n) { n.title += "x"; },
      [](NoteRecord& n) { n.content += "x"; },    [](NoteRecord& n) { n.isPinned = false; },
      [](NoteRecord& n) { n.trashedAt.reset(); }, [](NoteRecord& n) { n.createdAt += "x"; },
      [](NoteRecord& n) { n.updatedAt += "x"; },
  };
  const std::hash<NoteRecord> hash;
  NoteRecord copy = kNote;
  EXPECT_EQ(copy, kNote);
  EXPECT_EQ(hash(copy), hash(kNote));
  for (const auto& change : changes) {
    NoteRecord changed = kNote;
    change(changed);
    EXPECT_NE(changed, kNote);
    // The hashes are required to differ for these inputs, so a hash that skipped a field would
    // fail here too.
    EXPECT_NE(hash(changed), hash(kNote));
  }
  const SyncResultRecord result{1, 2, 3, {"e"}};
  EXPECT_EQ(std::hash<SyncResultRecord>{}(result),
            std::hash<SyncResultRecord>{}(SyncResultRecord{1, 2, 3, {"e"}}));
  // A result that differs only in its error list is not equal, so the list takes part in the
  // comparison.
  EXPECT_NE(result, (SyncResultRecord{1, 2, 3, {}}));
  // The same message under a different case is a different error.
  EXPECT_NE(QuilletError::syncFailed("m"), QuilletError::databaseError("m"));
}

TEST(QuilletErrorDescriptionTest, CaseNameAndEscapedMessage) {
  const struct {
    QuilletError error;
    std::string description;
  } cases[] = {
      {QuilletError::authFailed("abc"), R"(Quillet.QuilletError.AuthFailed(message: "abc"))"},
      {QuilletError::notAuthenticated(), "Quillet.QuilletError.NotAuthenticated"},
      {QuilletError::syncFailed(R"(say "hi" \ bye)"),
       R"(Quillet.QuilletError.SyncFailed(message: "say \"hi\" \\ bye"))"},
      {QuilletError::databaseError("a\nb\tc\rd"),
       R"(Quillet.QuilletError.DatabaseError(message: "a\nb\tc\rd"))"},
      {QuilletError::networkError(std::string("\x01\x1b\x7f\0|\xc2\x85", 7)),
       R"(Quillet.QuilletError.NetworkError(message: "\u{01}\u{1b}\u{7f}\0|\u{85}"))"},
      // A broken UTF-8 sequence does not hide the quote and line feed after it.
      {QuilletError::syncFailed(std::string("\xE2\"\n", 3)),
       "Quillet.QuilletError.SyncFailed(message: \"\xE2\\\"\\n\")"},
      {QuilletError::authFailed("Not authenticated — café ✓"),
       R"(Quillet.QuilletError.AuthFailed(message: "Not authenticated — café ✓"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.description(), c.description);
    // what() returns the same text as description(), so logs and test failures show the same
    // string.
    EXPECT_STREQ(c.error.what(), c.description.c_str());
  }
}

}  // namespace
