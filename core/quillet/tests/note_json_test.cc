/*
 * Checks the JSON written for create and update inputs byte for byte. It also checks the notes
 * read back, including the exact error text for each kind of bad input.
 */
#include "quillet/model/note_json.h"

#include <gtest/gtest.h>

namespace {

using namespace quillet::model;

TEST(NoteJsonTest, WritesCreateInputWithAllMembersInOrder) {
  // The empty title is kept, the newline and quotes are escaped, and the non-ASCII bytes pass
  // through raw because the writer does not force ASCII.
  Note note = Note::create("u1", "", "line 1\n\"quoted\" \xC3\xA9");
  note.id = "n1";
  EXPECT_EQ(to_json(CreateNoteInput::from(note)),
            R"({"id":"n1","userId":"u1","title":"","content":"line 1\n\"quoted\" )"
            "\xC3\xA9"
            R"(","isPinned":false})");
}

TEST(NoteJsonTest, WritesOnlyPresentUpdateMembers) {
  // Unset optionals add no member. The positional form fills id, title, content, is_pinned and
  // trashed_at in that order, and a false pin is still written.
  EXPECT_EQ(to_json(UpdateNoteInput{.id = "n1"}), R"({"id":"n1"})");
  EXPECT_EQ(to_json(UpdateNoteInput{.id = "n1", .is_pinned = true}),
            R"({"id":"n1","isPinned":true})");
  EXPECT_EQ(to_json(UpdateNoteInput{"n1", "T", "C", false, "2024-01-01T00:00:00+00:00"}),
            R"({"id":"n1","title":"T","content":"C","isPinned":false,)"
            R"("trashedAt":"2024-01-01T00:00:00+00:00"})");
}

constexpr const char* kFull =
    R"({"id":"n1","userId":"u1","title":"T","content":"C","isPinned":true,)"
    R"("trashedAt":"2024-05-01T10:00:00+00:00","createdAt":"c","updatedAt":"u","owner":"o"})";

TEST(NoteJsonTest, ReadsAFullNote) {
  auto note = parse_note(kFull);
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(*note, (Note{"n1", "u1", "T", "C", true, "2024-05-01T10:00:00+00:00", "c", "u", "o"}));
}

TEST(NoteJsonTest, ReadsOptionalMembersAndSkipsUnknownOnes) {
  // The second case has a null trashedAt and an unknown member given twice, and both are accepted.
  // In both cases a missing owner reads as an empty string.
  const char* cases[] = {
      R"({"id":"n","userId":"u","title":"","content":"","isPinned":false,"createdAt":"c","updatedAt":"u"})",
      R"({"id":"n","userId":"u","title":"","content":"","isPinned":false,"trashedAt":null,"createdAt":"c","updatedAt":"u","version":[1,{"x":2}],"version":3})",
  };
  for (const char* text : cases) {
    auto note = parse_note(text);
    ASSERT_TRUE(note.has_value()) << text << ": " << note.error();
    EXPECT_FALSE(note->trashed_at.has_value());
    EXPECT_EQ(note->owner, "");
  }
}

TEST(NoteJsonTest, RejectsBadNotesWithClearMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message names the first failing member in reading order. A repeated known member is
  // rejected, and a null owner fails even though a null trashedAt does not.
  const Case cases[] = {
      {R"({"userId":"u","title":"","content":"","isPinned":false,"createdAt":"c","updatedAt":"u"})",
       "missing field `id`"},
      {R"({"id":"n","userId":"u","title":"","content":"","createdAt":"c","updatedAt":"u"})",
       "missing field `isPinned`"},
      {R"({"id":"n","id":"m","userId":"u","title":"","content":"","isPinned":false,"createdAt":"c","updatedAt":"u"})",
       "duplicate field `id`"},
      {R"({"id":"n","userId":"u","title":"","content":"","isPinned":0,"createdAt":"c","updatedAt":"u"})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"id":"n","userId":"u","title":null,"content":"","isPinned":false,"createdAt":"c","updatedAt":"u"})",
       "invalid type: null, expected a string"},
      {R"({"id":"n","userId":"u","title":"","content":"","isPinned":false,"trashedAt":5,"createdAt":"c","updatedAt":"u"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"id":"n","userId":"u","title":"","content":"","isPinned":false,"createdAt":"c","updatedAt":"u","owner":null})",
       "invalid type: null, expected a string"},
      {R"(["n"])", "invalid type: sequence, expected struct Note"},
  };
  for (const auto& c : cases) {
    auto note = parse_note(c.text);
    ASSERT_FALSE(note.has_value()) << c.text;
    EXPECT_EQ(note.error(), c.message) << c.text;
  }
  // Malformed text only has to fail; its message is not checked.
  EXPECT_FALSE(parse_note("{not json").has_value());
}

}  // namespace
