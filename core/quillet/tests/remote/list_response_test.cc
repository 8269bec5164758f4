/*
 * Tests that ListResponse::parse reads a page of notes in order along with its cursor, treats an
 * absent or null nextCursor as the last page, and rejects malformed pages with an error text
 * naming the problem.
 */
#include "quillet/remote/list_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace quillet::remote {
namespace {

using ::testing::HasSubstr;

// Builds a note object carrying every field the note decoder requires; only the id varies.
std::string note(const std::string& id) {
  return R"({"id":")" + id +
         R"(","userId":"u","title":"t","content":"c","isPinned":false,"createdAt":"a","updatedAt":"b"})";
}

TEST(ListResponseTest, ReadsItemsInOrderAndTheCursor) {
  // The unrecognised "total" and "extra" members must be ignored rather than failing the parse.
  auto page = ListResponse::parse(R"({"items":[)" + note("n1") + "," + note("n2") +
                                  R"(],"nextCursor":"c2","total":2,"extra":{"x":[1]}})");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[0].id, "n1");
  EXPECT_EQ(page->items[1].id, "n2");
  EXPECT_EQ(page->next_cursor, "c2");
}

TEST(ListResponseTest, AbsentOrNullCursorMeansNoNextPage) {
  // Absent and null must both yield nullopt, so a caller cannot tell them apart.
  for (const char* text : {R"({"items":[]})", R"({"items":[],"nextCursor":null})"}) {
    auto page = ListResponse::parse(text);
    ASSERT_TRUE(page) << text << ": " << page.error();
    EXPECT_TRUE(page->items.empty());
    EXPECT_EQ(page->next_cursor, std::nullopt) << text;
  }
}

TEST(ListResponseTest, RejectsUndecodablePages) {
  struct Case {
    std::string text;
    const char* error;
  };
  // Each case pairs an input with a substring expected in its error; the "<html>" case's empty
  // substring matches any error, so it checks only that parsing fails.
  const Case cases[] = {
      {R"({"nextCursor":"c"})", "missing field `items`"},
      {R"({"items":{}})", "expected a sequence"},
      {R"({"items":[1]})", "struct Note"},
      {R"({"items":[)" + note("n1") + R"(,{"id":"n2"}]})", "missing field"},
      {R"({"items":[],"items":[]})", "duplicate field `items`"},
      {R"({"items":[],"nextCursor":"a","nextCursor":"b"})", "duplicate field `nextCursor`"},
      {R"({"items":[],"nextCursor":5})", "invalid type"},
      {R"([])", "struct ListResponse"},
      {"<html>", ""},
  };
  for (const Case& c : cases) {
    auto page = ListResponse::parse(c.text);
    ASSERT_FALSE(page) << c.text;
    EXPECT_THAT(page.error(), HasSubstr(c.error)) << c.text;
  }
}

}  // namespace
}  // namespace quillet::remote
