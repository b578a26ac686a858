#pragma once
// The clipboard commands over ClipboardAccess: plain text both ways, HTML with its plain-text alternative on
// write, and an image read back as a PNG data URL. The clipboard never gets an image written.
#include <optional>
#include <string>
#include <string_view>

#include "command_seams/services.hpp"
#include "file_access/clipboard_access.hpp"
#include "records/file_access_records.hpp"

namespace tolv::file_access {

enum class ClipboardError { Unavailable, TextUnavailable };

// "Clipboard is unavailable." / "Clipboard text is unavailable."
std::string_view clipboard_error_text(ClipboardError error);

// The HTML as UTF-8 text: the part between the fragment markers when both are there, else all of it. UTF-16 with
// a little-endian byte-order mark is converted; anything that is not valid text is none.
std::optional<std::string> html_fragment(std::string_view bytes);

Expected<std::string, ClipboardError> read_clipboard_text(ClipboardAccess& clipboard);
Expected<records::ClipboardContent, ClipboardError> read_clipboard_content(ClipboardAccess& clipboard);
Expected<void, ClipboardError> write_clipboard_text(ClipboardAccess& clipboard, std::string const& text);
Expected<void, ClipboardError> write_clipboard_content(ClipboardAccess& clipboard,
                                                       records::ClipboardContent const& content);

// The command bodies over `call.state.clipboard`. The reads run off the main thread; the writes on it.
app_entry::BodyResult read_clipboard_text_body(app_entry::CommandCall const& call);
app_entry::BodyResult read_clipboard_content_body(app_entry::CommandCall const& call);
app_entry::BodyResult write_clipboard_text_body(app_entry::CommandCall const& call, std::string const& text);
app_entry::BodyResult write_clipboard_content_body(app_entry::CommandCall const& call,
                                                   records::ClipboardContent const& content);

}  // namespace tolv::file_access
