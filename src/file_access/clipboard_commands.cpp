/*
 * Moves text, HTML and images between the clipboard and the command answers. A read first asks the
 * owner what it offers, fetches only kinds on offer, and lets text and HTML into the answer only
 * as valid UTF-8; a write picks HTML or plain text by what the content holds. The read and write
 * functions report a ClipboardError, and the command bodies at the end turn that into its message
 * or the result into JSON. Each body first checks that the state has a clipboard.
 */
#include "file_access/clipboard_commands.hpp"

#include "command_seams/app_state.hpp"
#include "file_access/clipboard_image.hpp"
#include "support/text.hpp"

namespace tolv::file_access {

namespace {

using app_entry::BodyResult;
using app_entry::CommandCall;

constexpr std::string_view kStartMarker = "<!--StartFragment-->";
constexpr std::string_view kEndMarker = "<!--EndFragment-->";

// UTF-16LE to UTF-8; none for an unpaired surrogate or an odd length.
std::optional<std::string> utf16le_to_utf8(std::string_view b) {
  if (b.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(b.size());
  for (size_t i = 0; i < b.size(); i += 2) {
    uint32_t unit = uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8);
    uint32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // The low half takes bytes i + 2 and i + 3, so a high surrogate in the last unit has no
      // partner and fails here before the read goes out of range.
      if (i + 3 >= b.size()) return std::nullopt;
      uint32_t low = uint8_t(b[i + 2]) | (uint8_t(b[i + 3]) << 8);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits, added above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. The extra step of i skips the low half, which would otherwise be refused
      // as unpaired on the next round.
      code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    }
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  return out;
}

BodyResult clipboard_failure(ClipboardError error) { return unexpected(std::string(clipboard_error_text(error))); }

}  // namespace

std::string_view clipboard_error_text(ClipboardError error) {
  return error == ClipboardError::Unavailable ? "Clipboard is unavailable." : "Clipboard text is unavailable.";
}

std::optional<std::string> html_fragment(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    auto converted = utf16le_to_utf8(bytes.substr(2));
    if (!converted) return std::nullopt;
    text = std::move(*converted);
  } else {
    if (!text::is_valid_utf8(bytes)) return std::nullopt;
    text = std::string(bytes);
  }
  size_t start = text.find(kStartMarker);
  if (start != std::string::npos) {
    size_t from = start + kStartMarker.size();
    // The end marker is looked for only after the start marker, so the length taken below cannot
    // go negative. With either one absent the text is returned whole.
    size_t end = text.find(kEndMarker, from);
    if (end != std::string::npos) return text.substr(from, end - from);
  }
  return text;
}

Expected<std::string, ClipboardError> read_clipboard_text(ClipboardAccess& clipboard) {
  auto offer = clipboard.offers();
  // No answer from the owner, no text on offer, a failed fetch and invalid UTF-8 all end in the
  // same error.
  if (!offer || !offer->text) return unexpected(ClipboardError::TextUnavailable);
  auto text = clipboard.text();
  if (!text || !text::is_valid_utf8(*text)) return unexpected(ClipboardError::TextUnavailable);
  return std::move(*text);
}

Expected<records::ClipboardContent, ClipboardError> read_clipboard_content(ClipboardAccess& clipboard) {
  // An owner that does not say what it holds gets no further requests: each would wait as long again.
  auto offer = clipboard.offers();
  if (!offer) return unexpected(ClipboardError::TextUnavailable);
  records::ClipboardContent content;
  if (offer->text) {
    // Text that fails the check leaves the field empty instead of ending the read, so HTML or an
    // image can still answer.
    if (auto text = clipboard.text(); text && text::is_valid_utf8(*text)) content.text = std::move(*text);
  }
  if (offer->html) {
    if (auto bytes = clipboard.html()) content.html = html_fragment(*bytes);
  }
  // Any text at all, white space included, means the image is never read.
  if (content.text.empty() && offer->image) {
    if (auto pixels = clipboard.image()) content.image = encode_clipboard_image(*pixels);
  }
  // HTML counts by being there, not by its length: two markers with nothing between them give an
  // empty string and the read still succeeds, while empty text alone fails.
  if (content.text.empty() && !content.image && !content.html) return unexpected(ClipboardError::TextUnavailable);
  return content;
}

Expected<void, ClipboardError> write_clipboard_text(ClipboardAccess& clipboard, std::string const& text) {
  if (!clipboard.set_text(text)) return unexpected(ClipboardError::Unavailable);
  return {};
}

Expected<void, ClipboardError> write_clipboard_content(ClipboardAccess& clipboard,
                                                       records::ClipboardContent const& content) {
  // HTML that is present but empty is written as plain text, so the clipboard is not given an HTML
  // form with nothing in it.
  bool written = content.html && !content.html->empty() ? clipboard.set_html(*content.html, content.text)
                                                        : clipboard.set_text(content.text);
  if (!written) return unexpected(ClipboardError::Unavailable);
  return {};
}

BodyResult read_clipboard_text_body(CommandCall const& call) {
  if (!call.state.clipboard) return app_entry::not_available("read_clipboard_text");
  auto text = read_clipboard_text(*call.state.clipboard);
  if (!text) return clipboard_failure(text.error());
  return app_entry::json_answer(*text);
}

BodyResult read_clipboard_content_body(CommandCall const& call) {
  if (!call.state.clipboard) return app_entry::not_available("read_clipboard_content");
  auto content = read_clipboard_content(*call.state.clipboard);
  if (!content) return clipboard_failure(content.error());
  return app_entry::json_answer(*content);
}

BodyResult write_clipboard_text_body(CommandCall const& call, std::string const& text) {
  if (!call.state.clipboard) return app_entry::not_available("write_clipboard_text");
  if (auto written = write_clipboard_text(*call.state.clipboard, text); !written)
    return clipboard_failure(written.error());
  // A successful write has no value to hand back, so the answer is the JSON literal null.
  return std::string("null");
}

BodyResult write_clipboard_content_body(CommandCall const& call, records::ClipboardContent const& content) {
  if (!call.state.clipboard) return app_entry::not_available("write_clipboard_content");
  if (auto written = write_clipboard_content(*call.state.clipboard, content); !written)
    return clipboard_failure(written.error());
  return std::string("null");
}

}  // namespace tolv::file_access
