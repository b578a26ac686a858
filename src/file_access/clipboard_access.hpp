#pragma once
// The system clipboard as the clipboard commands need it. The GTK shell implements it; tests fake it.
#include <cstdint>
#include <optional>
#include <string>

namespace tolv::file_access {

// What the clipboard's owner says it holds.
struct ClipboardOffer {
  bool text = false;
  bool html = false;
  bool image = false;
};

// An image as handed over: RGBA, 8 bits a channel, rows packed one after another.
struct ClipboardPixels {
  uint64_t width = 0;
  uint64_t height = 0;
  std::string rgba;
};

class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // Reads, never on the main thread: each waits a bounded time for the owner and answers none on any failure.
  virtual std::optional<ClipboardOffer> offers() = 0;
  virtual std::optional<std::string> text() = 0;  // the owner's text, converted to UTF-8 where it said how
  virtual std::optional<std::string> html() = 0;  // the bytes of the HTML as the owner sent them
  // Refuses (none) an image whose header is over the pixel or byte limits before decoding it.
  virtual std::optional<ClipboardPixels> image() = 0;
  // Writes, on the main thread: false when the clipboard could not be claimed.
  virtual bool set_text(std::string const& text) = 0;
  virtual bool set_html(std::string const& html, std::string const& alternative_text) = 0;
};

}  // namespace tolv::file_access
