/*
 * Tests a JSON document parser that records which member names repeat within each object. Objects
 * are addressed by JSON Pointer strings in which / and ~ are escaped. The file also tests an
 * object reader that pulls typed fields from one object and reports errors as missing, duplicate
 * or invalid-type messages.
 */
#include <gtest/gtest.h>

#include "orvane/json/document.h"

namespace {

using orvane::json::Document;
using orvane::json::ObjectReader;

TEST(JsonDocumentTest, RemembersRepeatedMembersByPosition) {
  // The root repeats a, and of the two items only the second repeats id, so duplicates are tracked
  // per object position rather than per name.
  auto doc = Document::parse(R"({"a":1,"a":2,"items":[{"id":"x"},{"id":"y","id":"z"}]})");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_TRUE(doc->is_duplicate("", "a"));
  EXPECT_FALSE(doc->is_duplicate("", "items"));
  EXPECT_FALSE(doc->is_duplicate("/items/0", "id"));
  EXPECT_TRUE(doc->is_duplicate("/items/1", "id"));
  // Parsing still succeeds and keeps the last value, z, for a repeated member.
  EXPECT_EQ(doc->root()["items"][1]["id"], "z");
}

TEST(JsonDocumentTest, EscapesPointerTokens) {
  auto doc = Document::parse(R"({"a/b":{"k":1,"k":1},"c~d":{"k":1}})");
  ASSERT_TRUE(doc.has_value());
  // /a~1b addresses member a/b and /c~0d addresses member c~d, because / is written ~1 and ~ is
  // written ~0; only the a/b object repeats k.
  EXPECT_TRUE(doc->is_duplicate("/a~1b", "k"));
  EXPECT_FALSE(doc->is_duplicate("/c~0d", "k"));
}

TEST(JsonDocumentTest, RejectsInvalidTextAndTrailingData) {
  EXPECT_FALSE(Document::parse("").has_value());
  EXPECT_FALSE(Document::parse("{").has_value());
  // Anything after a complete value is an error, while surrounding whitespace, as in the last
  // case, is not.
  EXPECT_FALSE(Document::parse("{} x").has_value());
  EXPECT_FALSE(Document::parse("<html>").has_value());
  EXPECT_TRUE(Document::parse(" [1, 2.5, null, true] ").has_value());
}

TEST(ObjectReaderTest, ReportsMissingRepeatedAndMistypedFields) {
  auto doc = Document::parse(R"({"s":"x","s2":"a","s2":"b","b":0,"n":null,"u":-1})");
  ASSERT_TRUE(doc.has_value());
  // The empty pointer names the root object; struct T is the expected-type name used in error
  // messages.
  auto reader = ObjectReader::open(*doc, doc->root(), "", "struct T");
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(reader->required_string("s").value(), "x");
  EXPECT_EQ(reader->required_string("missing").error(), "missing field `missing`");
  // A field that appears twice is an error instead of yielding either value.
  EXPECT_EQ(reader->required_string("s2").error(), "duplicate field `s2`");
  // Integer 0 is not accepted as a boolean.
  EXPECT_EQ(reader->required_bool("b").error(), "invalid type: integer `0`, expected a boolean");
  // An explicit null and an absent member both give an empty optional rather than an error.
  EXPECT_EQ(reader->optional_string("n").value(), std::nullopt);
  EXPECT_EQ(reader->optional_string("absent").value(), std::nullopt);
  // A negative number is refused for an unsigned 64-bit field.
  EXPECT_FALSE(reader->required_u64("u").has_value());
}

TEST(ObjectReaderTest, RejectsNonObjects) {
  auto doc = Document::parse("[1]");
  ASSERT_TRUE(doc.has_value());
  auto reader = ObjectReader::open(*doc, doc->root(), "", "struct Note");
  // A non-object root fails to open; the error calls the array a sequence and repeats the
  // expected-type name.
  EXPECT_EQ(reader.error(), "invalid type: sequence, expected struct Note");
}

}  // namespace
