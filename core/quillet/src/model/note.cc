/*
 * Builds new local notes and answers the small questions asked of a single note: a first-line
 * preview, a short id, and a case-insensitive search. The search lower-cases with the platform's
 * full Unicode mapping. matches_lowered_query holds the rule that both Note and NoteRecord apply,
 * so a caller searching many notes can lower-case its query once.
 */
#include "quillet/model/note.h"

#include "orvane/platform/timestamp.h"
#include "orvane/platform/unicode.h"
#include "orvane/platform/uuid.h"

namespace quillet::model {
namespace {

// The largest length <= `len` that does not end inside a UTF-8 sequence.
std::size_t utf8_boundary_at_or_before(std::string_view text, std::size_t len) {
  // A byte of the form 10xxxxxx continues a sequence, so the cut steps back while the byte at the
  // cut is such a byte. A len equal to the size is already a boundary. Example: with a two-byte
  // character at offsets 1–2 and len 2, the cut moves back to 1.
  while (len > 0 && len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) {
    --len;
  }
  return len;
}

}  // namespace

Note Note::create(std::string_view user_id, std::string_view title, std::string_view content) {
  // The current time is read once, so created_at and updated_at are identical.
  std::string now = orvane::platform::now_rfc3339();
  Note note;
  note.id = orvane::platform::new_uuid_v4();
  note.user_id = std::string(user_id);
  note.title = std::string(title);
  note.content = std::string(content);
  note.created_at = now;
  note.updated_at = std::move(now);
  note.owner = std::string(user_id) + "::quillet-cli";
  return note;
}

std::string Note::preview(std::size_t max_len) const {
  std::string_view line = content;
  if (auto lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    // The CR is dropped only before an LF; a content with no LF keeps a trailing CR.
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  if (line.size() <= max_len) return std::string(line);
  // Three bytes are kept free for "...": max_len 10 on a 15-byte line keeps 7 bytes plus the dots,
  // 10 in all. With max_len below 3 the result is just "...", which is longer than max_len.
  std::size_t keep = max_len >= 3 ? max_len - 3 : 0;
  keep = utf8_boundary_at_or_before(line, keep);
  return std::string(line.substr(0, keep)) + "...";
}

std::string_view Note::short_id() const {
  return std::string_view(id).substr(0, std::min<std::size_t>(8, id.size()));
}

bool matches_lowered_query(std::string_view title, std::string_view content,
                           std::string_view lowered_query) {
  // The empty query matches every note without lower-casing the title or content.
  if (lowered_query.empty()) return true;
  if (orvane::platform::to_lower_full(title).find(lowered_query) != std::string::npos) return true;
  return orvane::platform::to_lower_full(content).find(lowered_query) != std::string::npos;
}

bool Note::matches_search(std::string_view query) const {
  return matches_lowered_query(title, content, orvane::platform::to_lower_full(query));
}

bool NoteRecord::matches_search(std::string_view query) const {
  return matches_lowered_query(title, content, orvane::platform::to_lower_full(query));
}

CreateNoteInput CreateNoteInput::from(const Note& note) {
  return CreateNoteInput{note.id, note.user_id, note.title, note.content, note.is_pinned};
}

NoteRecord NoteRecord::from(Note&& note) {
  // The fields are moved out, so the members taken from `note` are left valid but unspecified.
  return NoteRecord{std::move(note.id),         std::move(note.title),
                    std::move(note.content),    note.is_pinned,
                    std::move(note.trashed_at), std::move(note.created_at),
                    std::move(note.updated_at)};
}

}  // namespace quillet::model
