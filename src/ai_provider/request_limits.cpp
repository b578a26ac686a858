/*
 * Checks the texts of an edit or image request against fixed limits and stops at the first broken
 * rule, whose message becomes the error. Both requests share the same head and tail checks; the
 * edit adds its surrounding context between them.
 */
#include "ai_provider/request_limits.hpp"

#include "support/text.hpp"

namespace tolv::ai_provider {

namespace {

AppResult<void> fail(std::string_view message) { return unexpected(AppError::ai_unavailable(std::string(message))); }

// The rules both requests share, up to the selection.
AppResult<void> check_head(std::string const& request_id, std::string const& prompt, std::string const& selection) {
  // An id of 80 code points passes and one of 81 fails; blank and overlong ids share one message.
  if (char_count(request_id) > kMaxRequestIdChars || text::is_blank(request_id))
    return fail("AI request id is invalid.");
  if (text::is_blank(prompt)) return fail("AI prompt is required.");
  if (char_count(prompt) > kMaxPromptChars) return fail("AI prompt is too large.");
  if (char_count(selection) > kMaxSelectionChars) return fail("AI selection is too large.");
  return {};
}

// Title and locale may be empty, since only their upper limits are checked.
AppResult<void> check_tail(std::string const& locale, records::AiEditDocumentContext const& document) {
  if (auto ok = check_char_limit(document.title, kMaxTitleChars, "AI document title is too large."); !ok) return ok;
  if (auto ok = check_char_limit(locale, kMaxLocaleChars, "AI locale is invalid."); !ok) return ok;
  return validate_heading_path(document.heading_path);
}

}  // namespace

// Continuation bytes have the form 10xxxxxx, so "é", stored as C3 A9, counts once. The text is not
// validated: stray continuation bytes add nothing to the count.
size_t char_count(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

AppResult<void> check_char_limit(std::string_view text, size_t limit, std::string_view message) {
  if (char_count(text) > limit) return fail(message);
  return {};
}

AppResult<void> validate_heading_path(std::vector<std::string> const& headings) {
  if (headings.size() > kMaxHeadingEntries) return fail("AI heading context is too large.");
  for (auto const& heading : headings)
    if (char_count(heading) > kMaxHeadingChars) return fail("AI heading context is too large.");
  return {};
}

AppResult<void> validate_ai_edit_request(records::AiEditRequest const& request) {
  if (auto ok = check_head(request.request_id, request.prompt, request.context.selection); !ok) return ok;
  if (char_count(request.context.before) > kMaxContextChars) return fail("AI before context is too large.");
  if (char_count(request.context.after) > kMaxContextChars) return fail("AI after context is too large.");
  return check_tail(request.locale, request.document);
}

// The before and after texts are not measured for an image; only the selection is, through
// check_head.
AppResult<void> validate_ai_image_request(records::AiImageGenerationRequest const& request) {
  if (auto ok = check_head(request.request_id, request.prompt, request.context.selection); !ok) return ok;
  return check_tail(request.locale, request.document);
}

}  // namespace tolv::ai_provider
