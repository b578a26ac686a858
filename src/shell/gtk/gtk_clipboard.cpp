#include "shell/gtk/gtk_clipboard.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "file_access/clipboard_image.hpp"

namespace tolv::shell {

namespace {

using file_access::ClipboardOffer;
using file_access::ClipboardPixels;

GtkClipboard* system_clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

using Clock = std::chrono::steady_clock;

// When the main thread last heard from a clipboard owner: an answer to a request, or one more part of a transfer
// in parts (X's INCR), which arrives as a new value of the requestor's GDK_SELECTION property. Only ever later.
std::atomic<Clock::rep> last_heard{0};

void heard_now() {
  Clock::rep now = Clock::now().time_since_epoch().count();
  for (Clock::rep seen = last_heard.load(); seen < now && !last_heard.compare_exchange_weak(seen, now);) {
  }
}
Clock::time_point heard_at() { return Clock::time_point(Clock::duration(last_heard.load())); }

// Owner events the main thread is still handling. Reading a large part blocks it, and on a busy machine for
// seconds: that is our own time, not the owner's silence, so the silence counts again from the end of each.
std::atomic<int> handling{0};

bool still_handling() { return handling.load() > 0; }

gboolean on_selection_event(GSignalInvocationHint*, guint count, GValue const* params, gpointer) {
  auto* event = count > 1 ? static_cast<GdkEvent*>(g_value_get_boxed(&params[1])) : nullptr;
  if (!event) return TRUE;
  if (event->type == GDK_SELECTION_NOTIFY ||
      (event->type == GDK_PROPERTY_NOTIFY && event->property.state == GDK_PROPERTY_NEW_VALUE &&
       event->property.atom == gdk_atom_intern_static_string("GDK_SELECTION"))) {
    heard_now();
    handling.fetch_add(1);
    // Runs once this event's handlers, which read the part, have returned.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
          heard_now();
          handling.fetch_sub(1);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  }
  return TRUE;  // stays for every later event
}

// GTK hands both events to the widget that asked; the hooks see them for every widget, before its handlers.
void listen_for_owners() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    for (char const* name : {"selection-notify-event", "property-notify-event"})
      g_signal_add_emission_hook(g_signal_lookup(name, GTK_TYPE_WIDGET), 0, on_selection_event, nullptr, nullptr);
  });
}

// One read's hand-over: the first answer counts; a late one after the wait gave up is dropped with the slot.
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable ready;
  bool answered = false;
  std::optional<Clock::time_point> asked;  // when the main thread sent the request
  std::optional<T> value;
  void answer(std::optional<T> v) {
    std::lock_guard hold(mutex);
    if (answered) return;
    answered = true;
    value = std::move(v);
    ready.notify_all();
  }
  void sent() {
    std::lock_guard hold(mutex);
    asked = Clock::now();
    ready.notify_all();
  }
};

template <class T>
using Answer = std::function<void(std::optional<T>)>;

// Runs `start` on the main thread with a callback that answers the waiting caller. The silence counts from the
// request itself: until the main thread has sent it, only the total bounds the wait.
template <class T>
std::optional<T> ask_main(MainThreadQueue& main_thread, ClipboardReadBounds bounds,
                          std::function<void(Answer<T>)> start) {
  auto slot = std::make_shared<Slot<T>>();
  auto give_up = Clock::now() + bounds.total;
  main_thread.post([slot, start = std::move(start)] {
    slot->sent();
    start([slot](std::optional<T> v) { slot->answer(std::move(v)); });
  });
  std::unique_lock hold(slot->mutex);
  while (!slot->answered) {
    auto until = give_up;
    bool silence_runs = slot->asked && !still_handling();
    if (silence_runs) until = std::min(until, std::max(*slot->asked, heard_at()) + bounds.silence);
    if (Clock::now() >= until) return std::nullopt;
    // While the main thread handles a part, look again later: the silence restarts when it is done.
    if (slot->asked && !silence_runs) until = std::min(until, Clock::now() + bounds.silence);
    slot->ready.wait_until(hold, until);
  }
  return std::move(slot->value);
}

// GTK's callbacks take a plain pointer: the answer travels on the heap until the callback runs.
template <class T>
gpointer boxed(Answer<T> answer) {
  return new Answer<T>(std::move(answer));
}
template <class T>
void reply(gpointer data, std::optional<T> value) {
  std::unique_ptr<Answer<T>> answer(static_cast<Answer<T>*>(data));
  (*answer)(std::move(value));
}

bool has_target(GdkAtom* atoms, gint count, char const* name) {
  GdkAtom wanted = gdk_atom_intern_static_string(name);
  for (gint i = 0; i < count; ++i)
    if (atoms[i] == wanted) return true;
  return false;
}

std::optional<std::string> selection_bytes(GtkSelectionData* data) {
  if (!data) return std::nullopt;
  gint length = gtk_selection_data_get_length(data);
  guchar const* bytes = gtk_selection_data_get_data(data);
  if (length < 0 || (!bytes && length > 0)) return std::nullopt;
  return std::string(reinterpret_cast<char const*>(bytes), size_t(length));
}

void contents_cb(GtkClipboard*, GtkSelectionData* data, gpointer box) { reply(box, selection_bytes(data)); }

struct HtmlCopy {
  std::string html;
  std::string text;
};
enum : guint { kHtmlInfo = 1, kTextInfo = 2 };

void html_get_cb(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* copy = static_cast<HtmlCopy*>(data);
  if (info == kHtmlInfo)
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<guchar const*>(copy->html.data()), gint(copy->html.size()));
  else
    gtk_selection_data_set_text(selection, copy->text.data(), gint(copy->text.size()));
}
void html_clear_cb(GtkClipboard*, gpointer data) { delete static_cast<HtmlCopy*>(data); }

struct Loaded {
  GdkPixbufLoader* loader;
  bool closed = false;
  ~Loaded() {
    if (!closed) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
};

}  // namespace

GtkClipboardAccess::GtkClipboardAccess(MainThreadQueue& main_thread, ClipboardReadBounds bounds)
    : main_thread_(main_thread), bounds_(bounds), main_id_(std::this_thread::get_id()) {
  listen_for_owners();
}

std::optional<ClipboardOffer> GtkClipboardAccess::offers() {
  if (std::this_thread::get_id() == main_id_) return std::nullopt;
  return ask_main<ClipboardOffer>(main_thread_, bounds_, [](Answer<ClipboardOffer> answer) {
    gtk_clipboard_request_targets(
        system_clipboard(),
        [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer box) {
          if (!atoms || count < 0) return reply<ClipboardOffer>(box, std::nullopt);
          ClipboardOffer offer;
          offer.text = gtk_targets_include_text(atoms, count);
          offer.html = has_target(atoms, count, "text/html");
          for (char const* target : kClipboardImageTargets) offer.image |= has_target(atoms, count, target);
          reply<ClipboardOffer>(box, offer);
        },
        boxed(std::move(answer)));
  });
}

std::optional<std::string> GtkClipboardAccess::text() {
  if (std::this_thread::get_id() == main_id_) return std::nullopt;
  return ask_main<std::string>(main_thread_, bounds_, [](Answer<std::string> answer) {
    gtk_clipboard_request_text(
        system_clipboard(),
        [](GtkClipboard*, gchar const* text, gpointer box) {
          reply<std::string>(box, text ? std::optional<std::string>(text) : std::nullopt);
        },
        boxed(std::move(answer)));
  });
}

std::optional<std::string> GtkClipboardAccess::html() {
  if (std::this_thread::get_id() == main_id_) return std::nullopt;
  return ask_main<std::string>(main_thread_, bounds_, [](Answer<std::string> answer) {
    gtk_clipboard_request_contents(system_clipboard(), gdk_atom_intern_static_string("text/html"), contents_cb,
                                   boxed(std::move(answer)));
  });
}

std::optional<ClipboardPixels> GtkClipboardAccess::image() {
  if (std::this_thread::get_id() == main_id_) return std::nullopt;
  using Encoded = std::pair<std::string, std::string>;  // type, bytes
  // Which image type the owner has, then its bytes: two requests, one wait.
  auto encoded = ask_main<Encoded>(main_thread_, bounds_, [](Answer<Encoded> answer) {
    gtk_clipboard_request_targets(
        system_clipboard(),
        [](GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer box) {
          char const* chosen = nullptr;
          for (char const* target : kClipboardImageTargets)
            if (!chosen && atoms && has_target(atoms, count, target)) chosen = target;
          if (!chosen) return reply<Encoded>(box, std::nullopt);
          auto* next = new std::pair<std::string, gpointer>(chosen, box);
          gtk_clipboard_request_contents(
              clipboard, gdk_atom_intern(chosen, FALSE),
              [](GtkClipboard*, GtkSelectionData* data, gpointer pending) {
                std::unique_ptr<std::pair<std::string, gpointer>> owned(
                    static_cast<std::pair<std::string, gpointer>*>(pending));
                auto bytes = selection_bytes(data);
                if (!bytes) return reply<Encoded>(owned->second, std::nullopt);
                reply<Encoded>(owned->second, Encoded{owned->first, std::move(*bytes)});
              },
              next);
        },
        boxed(std::move(answer)));
  });
  if (!encoded) return std::nullopt;
  // Decoding happens here, on the caller's thread: GdkPixbuf needs no main loop.
  return decode_clipboard_image(encoded->first, encoded->second);
}

bool GtkClipboardAccess::set_text(std::string const& text) {
  GtkClipboard* clipboard = system_clipboard();
  gtk_clipboard_set_text(clipboard, text.data(), gint(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

bool GtkClipboardAccess::set_html(std::string const& html, std::string const& alternative_text) {
  GtkClipboard* clipboard = system_clipboard();
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtmlInfo);
  gtk_target_list_add_text_targets(list, kTextInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* copy = new HtmlCopy{html, alternative_text};
  gboolean claimed = gtk_clipboard_set_with_data(clipboard, targets, guint(count), html_get_cb, html_clear_cb, copy);
  gtk_target_table_free(targets, count);
  if (!claimed) {
    delete copy;  // GTK calls neither callback when it could not claim the clipboard
    return false;
  }
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

void GtkClipboardAccess::store_for_exit() { gtk_clipboard_store(system_clipboard()); }

std::optional<ClipboardPixels> decode_clipboard_image(std::string const& mime, std::string const& bytes) {
  auto size = file_access::encoded_image_size(bytes);
  if (!size || size->width == 0 || size->height == 0 || !file_access::fits_clipboard_limits(*size))
    return std::nullopt;
  std::string type = mime == "image/x-bmp" ? "image/bmp" : mime;
  GdkPixbufLoader* raw = gdk_pixbuf_loader_new_with_mime_type(type.c_str(), nullptr);
  if (!raw) return std::nullopt;
  Loaded loaded{raw};
  if (!gdk_pixbuf_loader_write(raw, reinterpret_cast<guchar const*>(bytes.data()), bytes.size(), nullptr))
    return std::nullopt;
  loaded.closed = true;
  if (!gdk_pixbuf_loader_close(raw, nullptr)) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(raw);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
    return std::nullopt;
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
      !file_access::fits_clipboard_limits({uint64_t(width), uint64_t(height)}))
    return std::nullopt;
  ClipboardPixels pixels{uint64_t(width), uint64_t(height), {}};
  pixels.rgba.resize(size_t(width) * size_t(height) * 4);
  guchar const* source = gdk_pixbuf_read_pixels(pixbuf);
  auto* out = reinterpret_cast<unsigned char*>(pixels.rgba.data());
  for (int y = 0; y < height; ++y) {
    guchar const* row = source + size_t(y) * size_t(stride);
    unsigned char* to = out + size_t(y) * size_t(width) * 4;
    if (channels == 4) {
      std::memcpy(to, row, size_t(width) * 4);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      to[4 * x] = row[3 * x];
      to[4 * x + 1] = row[3 * x + 1];
      to[4 * x + 2] = row[3 * x + 2];
      to[4 * x + 3] = 255;
    }
  }
  return pixels;
}

}  // namespace tolv::shell
