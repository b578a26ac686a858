#pragma once
// The system clipboard on GTK 3. Reads go through the asynchronous gtk_clipboard_request_* calls on the main
// thread while the caller waits on its own thread, for as long as the owner keeps sending; the main loop never
// runs nested. Writes run on the main thread and offer HTML as text/html with the text as its plain alternative.
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "file_access/clipboard_access.hpp"
#include "support/main_thread.hpp"

namespace tolv::shell {

// How long one read waits. A large selection comes in many parts, and a busy machine sends them slowly: a read
// fails when the owner has sent nothing for `silence`, however long it has been sending before, and in any case
// after `total`, against an owner that trickles for ever.
struct ClipboardReadBounds {
  std::chrono::milliseconds silence = std::chrono::seconds(3);
  std::chrono::milliseconds total = std::chrono::seconds(60);
};

class GtkClipboardAccess final : public file_access::ClipboardAccess {
 public:
  // Made on the main thread.
  explicit GtkClipboardAccess(MainThreadQueue& main_thread, ClipboardReadBounds bounds = {});

  // Off the main thread only; on it they answer none at once rather than wait for themselves.
  std::optional<file_access::ClipboardOffer> offers() override;
  std::optional<std::string> text() override;
  std::optional<std::string> html() override;
  std::optional<file_access::ClipboardPixels> image() override;
  // On the main thread.
  bool set_text(std::string const& text) override;
  bool set_html(std::string const& html, std::string const& alternative_text) override;

  // Hands what we own to a clipboard manager, if there is one, before the program ends (main thread).
  static void store_for_exit();

 private:
  MainThreadQueue& main_thread_;
  ClipboardReadBounds bounds_;
  std::thread::id main_id_;
};

// The image targets read, in order of preference.
inline constexpr char const* kClipboardImageTargets[] = {"image/png", "image/bmp", "image/x-bmp", "image/jpeg"};

// Decodes an encoded image to packed RGBA, refusing by its header anything over the clipboard limits before any
// pixel is decoded. `mime` chooses the decoder: bytes of another type fail.
std::optional<file_access::ClipboardPixels> decode_clipboard_image(std::string const& mime, std::string const& bytes);

}  // namespace tolv::shell
