/*
 * Tests the Note model: creating a new note, the one-line preview, the short id, case-insensitive
 * search and conversion to a NoteRecord.
 */
#include "quillet/model/note.h"

#include <gtest/gtest.h>

namespace {

using quillet::model::Note;
using quillet::model::NoteRecord;

Note with_content(std::string content) {
  Note note;
  note.content = std::move(content);
  return note;
}

// Two creations give different ids of 36 characters each. Each note has equal creation and update
// times, an owner built from the user id, and is neither pinned nor trashed.
TEST(NoteTest, CreateGivesAFreshActiveNote) {
  Note a = Note::create("u1", "Title", "Body");
  Note b = Note::create("u1", "", "");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_EQ(a.created_at, a.updated_at);
  EXPECT_EQ(a.owner, "u1::quillet-cli");
  EXPECT_EQ(a.user_id, "u1");
  EXPECT_EQ(a.title, "Title");
  EXPECT_EQ(a.content, "Body");
  EXPECT_FALSE(a.is_pinned);
  EXPECT_FALSE(a.trashed_at.has_value());
}

TEST(NoteTest, Preview) {
  struct Case {
    const char* content;
    std::size_t max_len;
    const char* expected;
  };
  // max_len counts the "..." too. "Hello world" with 8 keeps 5 bytes plus the ellipsis, and a
  // limit of 2 or 3 leaves only the ellipsis. A first line of exactly 8 bytes gets no ellipsis. In
  // the last case 6 - 3 leaves 3 bytes, which would end inside a character, so only "ab" is kept.
  const Case cases[] = {
      {"Hello world", 8, "Hello..."},
      {"Hello", 8, "Hello"},
      {"Hello\r\nworld", 8, "Hello"},
      {"Hi\r", 8, "Hi\r"},  // no line feed: the carriage return stays
      {"Hello world", 2, "..."},
      {"Hello world", 3, "..."},
      {"", 8, ""},
      {"\nsecond", 8, ""},
      {"12345678\nmore", 8, "12345678"},
      // A cut inside "é" (2 bytes) moves back to the character boundary.
      {"abcd\xC3\xA9xyz", 8, "abcd..."},
      {"ab\xE2\x82\xAC\xE2\x82\xAC", 6, "ab..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_content(c.content).preview(c.max_len), c.expected)
        << c.content << " / " << c.max_len;
  }
}

// Ids longer than 8 characters are cut to their first 8, and shorter ones come back whole.
TEST(NoteTest, ShortId) {
  Note note;
  note.id = "abc";
  EXPECT_EQ(note.short_id(), "abc");
  note.id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  EXPECT_EQ(note.short_id(), "1b4e28ba");
}

// An empty query matches any note. Both the title and the content are searched.
TEST(NoteTest, MatchesSearchIgnoresUnicodeCase) {
  Note note = Note::create("u1", "shopping list", "Milk and \xC3\x84PFEL");
  EXPECT_TRUE(note.matches_search("SHOPPING"));
  EXPECT_TRUE(note.matches_search("\xC3\xA4pfel"));  // äpfel in the content
  EXPECT_TRUE(note.matches_search(""));
  EXPECT_FALSE(note.matches_search("bread"));

  Note greek = Note::create("u1", "\xCE\x9F\xCE\xA3", "");  // "ΟΣ": Σ is final
  EXPECT_TRUE(greek.matches_search("\xCE\xBF\xCF\x82"));    // "ος"
}

TEST(NoteTest, RecordKeepsTheShownFields) {
  Note note = Note::create("u1", "T", "C");
  note.trashed_at = "2024-01-01T00:00:00+00:00";
  Note copy = note;
  NoteRecord record = NoteRecord::from(std::move(copy));
  // The record made by NoteRecord::from equals one built from these seven values taken from the
  // note.
  EXPECT_EQ(record, (NoteRecord{note.id, "T", "C", false, note.trashed_at, note.created_at,
                                note.updated_at}));
  EXPECT_TRUE(record.matches_search("c"));
}

}  // namespace
