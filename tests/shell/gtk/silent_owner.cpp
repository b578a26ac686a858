/*
 * Claims the CLIPBOARD selection for a window that is never shown and then reads no events, so
 * requests stay unanswered until the destructor closes the connection.
 */
#include "shell/gtk/silent_owner.hpp"

#include <X11/Xlib.h>

namespace tolv::testing {

SilentOwner::SilentOwner() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), window_, CurrentTime);
  // Waits until the server has handled the claim, before ready() can be true.
  XSync(display, False);
  display_ = display;
}

SilentOwner::~SilentOwner() {
  if (!display_) return;
  auto* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

}  // namespace tolv::testing
