// clipboard_png_4k_roundtrip_ms: a 3840 x 2160 PNG copied out by another program (xclip, until it owns the
// clipboard) and read back through read_clipboard_content to its PNG data URL, on a private Xvfb. The PNG is
// written as another program would (GdkPixbuf, default compression). Median of 5 per picture; the typical figure is
// a smooth picture, the worst a picture of noise (the costliest to decode and encode). The _read_ figures leave out
// the copy out.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "figures.hpp"
#include "file_access/clipboard_commands.hpp"
#include "file_access/clipboard_image.hpp"
#include "shell/glib_main_thread.hpp"
#include "shell/gtk/gtk_clipboard.hpp"
#include "shell/gtk/x11_fixture.hpp"

namespace {

using tolv::file_access::ClipboardPixels;

ClipboardPixels picture(uint32_t width, uint32_t height, bool noise) {
  ClipboardPixels p{width, height, std::string(size_t(width) * height * 4, '\0')};
  std::mt19937 random(7);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      char* px = p.rgba.data() + (size_t(y) * width + x) * 4;
      if (noise) {
        uint32_t r = random();
        px[0] = char(r), px[1] = char(r >> 8), px[2] = char(r >> 16);
      } else {
        px[0] = char(x * 255 / width), px[1] = char(y * 255 / height), px[2] = char((x + y) / 24);
      }
      px[3] = char(255);
    }
  return p;
}

// The picture as another program would copy it: GdkPixbuf's PNG writer at its default compression.
std::string png_as_others_write_it(ClipboardPixels const& p) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(reinterpret_cast<guchar const*>(p.rgba.data()), GDK_COLORSPACE_RGB,
                                               TRUE, 8, int(p.width), int(p.height), int(p.width * 4), nullptr,
                                               nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string png(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return png;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Always on a private X server of its own, whatever display the caller has.
  if (!std::getenv("TOLV_BENCH_XVFB")) {
    setenv("TOLV_BENCH_XVFB", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0], nullptr);
    std::perror("xvfb-run");
    return 1;
  }
  if (!gtk_init_check(&argc, &argv)) return 1;
  tolv::shell::GlibMainThreadQueue queue;
  tolv::shell::GtkClipboardAccess clipboard(queue);
  std::vector<double> roundtrip[2], read[2];
  for (int kind = 0; kind < 2; ++kind) {
    auto pixels = picture(3840, 2160, kind == 1);
    std::string png = png_as_others_write_it(pixels);
    for (int rep = 0; rep < 6; ++rep) {
      auto start = std::chrono::steady_clock::now();
      tolv::testing::XclipOwner owner("image/png", png);
      auto owned = std::chrono::steady_clock::now();
      auto content = tolv::testing::off_main([&] { return tolv::file_access::read_clipboard_content(clipboard); });
      double total = ms_since(start), back = ms_since(owned);
      if (!owner.ready() || !content || !content->image) {
        std::fprintf(stderr, "clipboard bench: the picture did not come back\n");
        return 1;
      }
      tolv::bench::keep(content->image->data_url.size());
      if (rep == 0) continue;  // warm-up
      roundtrip[kind].push_back(total);
      read[kind].push_back(back);
    }
  }
  tolv::bench::print_figure("clipboard_png_4k_roundtrip_ms", median(roundtrip[0]));
  tolv::bench::print_figure("clipboard_png_4k_roundtrip_worst_ms", median(roundtrip[1]));
  tolv::bench::print_figure("clipboard_png_4k_read_ms", median(read[0]));
  tolv::bench::print_figure("clipboard_png_4k_read_worst_ms", median(read[1]));
  return 0;
}
