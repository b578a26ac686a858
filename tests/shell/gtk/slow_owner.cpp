/*
 * Serves one clipboard target in parts, from a thread and an X connection of its own. The
 * constructor claims the selection and starts serve(), which answers a request with the total
 * size. It then writes one part into the requestor's property each time the requestor has deleted
 * the last one and the pause is over; an empty part ends the transfer. Once the thread runs, the
 * connection is its own until the destructor has joined it.
 */
#include "shell/gtk/slow_owner.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <utility>

namespace tolv::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Tells the requestor that its property is filled; a property of None means the request is
// refused.
void notify(Display* display, XSelectionRequestEvent const& request, Atom property) {
  XEvent answer{};
  answer.xselection.type = SelectionNotify;
  answer.xselection.requestor = request.requestor;
  answer.xselection.selection = request.selection;
  answer.xselection.target = request.target;
  answer.xselection.property = property;
  answer.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, 0, &answer);
}

}  // namespace

SlowOwner::SlowOwner(std::string target, size_t part_size, int parts, std::chrono::milliseconds pause)
    : target_(std::move(target)), part_size_(part_size), parts_(parts), pause_(pause) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  XSetSelectionOwner(display, clipboard, window_, CurrentTime);
  XSync(display, False);
  display_ = display;
  ready_ = XGetSelectionOwner(display, clipboard) == window_;
  thread_ = std::thread([this] { serve(); });
}

SlowOwner::~SlowOwner() {
  // The thread must end before the display it uses is closed. Without a display it was never
  // started.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (!display_) return;
  auto* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

// Must use the same letters as serve(): part 25 is 'z' and part 26 starts again at 'a'.
std::string SlowOwner::whole() const {
  std::string out;
  for (int i = 0; i < parts_; ++i) out.append(part_size_, char('a' + i % 26));
  return out;
}

void SlowOwner::serve() {
  auto* display = static_cast<Display*>(display_);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom incr = XInternAtom(display, "INCR", False);
  Atom wanted = XInternAtom(display, target_.c_str(), False);
  // The transfer under way (requestor None: none).
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    int sent = 0;  // parts so far; parts_ + 1 once the empty closing part is out
    bool due = false;
    Clock::time_point next{};
  } transfer;
  while (!stop_) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) {
        auto const& request = event.xselectionrequest;
        // Old clients may name no property; by convention the target's name then serves as one.
        Atom property = request.property != None ? request.property : request.target;
        if (request.target == targets) {
          Atom offered[] = {targets, wanted};
          XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(offered), 2);
          notify(display, request, property);
        } else if (request.target == wanted) {
          // Announce the size, then send each part once the requestor has taken the one before.
          XSelectInput(display, request.requestor, PropertyChangeMask);
          // Xlib takes format 32 data as an array of long, even where a long has 64 bits.
          long size = long(part_size_) * parts_;
          XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          notify(display, request, property);
          transfer = Transfer{request.requestor, property, 0, false, {}};
        } else {
          notify(display, request, None);
        }
      } else if (event.type == PropertyNotify && transfer.requestor != None &&
                 event.xproperty.state == PropertyDelete && event.xproperty.window == transfer.requestor &&
                 event.xproperty.atom == transfer.property) {
        // With 2 parts, `sent` is 3 once the empty part is out, so this deletion ends the
        // transfer.
        if (transfer.sent > parts_) {
          transfer = Transfer{};
        } else {
          transfer.due = true;
          transfer.next = Clock::now() + pause_;
        }
      }
    }
    if (transfer.due && Clock::now() >= transfer.next) {
      std::string part = transfer.sent < parts_ ? std::string(part_size_, char('a' + transfer.sent % 26)) : "";
      XChangeProperty(display, transfer.requestor, transfer.property, wanted, 8, PropModeReplace,
                      reinterpret_cast<unsigned char const*>(part.data()), int(part.size()));
      ++transfer.sent;
      transfer.due = false;
    }
    XFlush(display);
    // Wakes for an event or after 10 ms, which bounds how late a due part or the stop is noticed.
    pollfd wake{ConnectionNumber(display), POLLIN, 0};
    poll(&wake, 1, 10);
  }
}

}  // namespace tolv::testing
