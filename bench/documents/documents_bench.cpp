// Saving against a plain write with one fsync, and opening against rendering alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "documents/document_store.hpp"
#include "figures.hpp"
#include "markdown_renderer/render_document.hpp"

namespace {

using tolv::bench::keep;
using tolv::bench::median_seconds;
using tolv::bench::print_figure;

std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolv-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// Ordinary prose Markdown: headings, paragraphs with inline marks, lists and a code block now and then; `images`
// references to img<N>.png spread evenly through it.
std::string markdown_text(size_t size, int images) {
  std::string text;
  text.reserve(size + 4096);
  int section = 0;
  int placed = 0;
  while (text.size() < size) {
    ++section;
    text += "## Section " + std::to_string(section) + "\n\n";
    if (placed < images && text.size() >= size / static_cast<size_t>(images) * static_cast<size_t>(placed)) {
      text += "![figure " + std::to_string(placed) + "](img" + std::to_string(placed) + ".png)\n\n";
      ++placed;
    }
    for (int p = 0; p < 3; ++p)
      text += "Some *plain* prose with a [link](https://example.com/" + std::to_string(section) +
              ") and `code`, long enough to wrap across the width of a reading window. More words follow here.\n\n";
    text += "- first item\n- second item with **bold**\n- third\n\n";
    if (section % 5 == 0) text += "```\nplain code block\nwith two lines\n```\n\n";
  }
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Median of `reps` timed runs of `timed`, each after an untimed `prepare` (and one warm-up pair first).
template <class P, class F>
double median_prepared(P&& prepare, F&& timed, int reps) {
  prepare();
  timed();
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    timed();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void plain_write(std::string const& path, std::string const& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
}

void write_image(std::string const& path, size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size, 'x');
  plain_write(path, bytes);
}

}  // namespace

int main() {
  std::string dir = make_temp_dir();

  {
    std::string text = markdown_text(10u << 20, 0);
    std::string target = dir + "/save.md";
    tolv::records::SaveRequest request{target, text, tolv::records::LineEnding::LF, tolv::records::EncodingKind::Utf8};
    // Plain writes and saves alternate, so that a change in the machine's load hits both alike. As in a window,
    // each save follows a render of the same text (the render after the last pause in typing).
    std::vector<double> plain_times, save_times, replace_times, save_replace_ratios;
    for (int rep = 0; rep < 10; ++rep) {
      std::string fresh = dir + "/plain" + std::to_string(rep) + ".md";
      auto start = std::chrono::steady_clock::now();
      plain_write(fresh, text);
      plain_times.push_back(seconds_since(start));
      ::unlink(fresh.c_str());

      keep(tolv::documents::snapshot_from_source(text, target).html.size());
      start = std::chrono::steady_clock::now();
      auto snapshot = tolv::documents::write_document_file(request);
      if (!snapshot) std::abort();
      keep(snapshot->html.size());
      save_times.push_back(seconds_since(start));

      // The atomic replace alone (temporary file, fsync, rename, folder fsync): what any save costs at least.
      start = std::chrono::steady_clock::now();
      if (!tolv::documents::write_atomically(target, text)) std::abort();
      replace_times.push_back(seconds_since(start));
      save_replace_ratios.push_back(save_times.back() / replace_times.back());
    }
    // The first pair warms the page cache and the file system.
    double plain = median(std::vector<double>(plain_times.begin() + 1, plain_times.end()));
    double save = median(std::vector<double>(save_times.begin() + 1, save_times.end()));
    double replace = median(std::vector<double>(replace_times.begin() + 1, replace_times.end()));
    // A text never rendered before: the save renders the snapshot itself.
    int edit = 0;
    double cold = median_seconds(
        [&] {
          request.source = text + "\nedit " + std::to_string(edit++) + "\n";
          auto snapshot = tolv::documents::write_document_file(request);
          if (!snapshot) std::abort();
          keep(snapshot->html.size());
        },
        1);
    print_figure("save_cold_vs_plain_write_ratio", cold / plain);
    print_figure("plain_write_10mib_ms", plain * 1000);
    print_figure("save_10mib_ms", save * 1000);
    print_figure("atomic_replace_vs_plain_write_ratio", replace / plain);
    print_figure("save_vs_plain_write_ratio", save / plain);
    // What a save adds to the replace it cannot do without (the snapshot): each save against the replace of the
    // same bytes right after it, so that the disk's changing load cancels out.
    double lf_ratio = median(std::vector<double>(save_replace_ratios.begin() + 1, save_replace_ratios.end()));
    print_figure("save_vs_atomic_replace_ratio", lf_ratio);

    // The same against documents kept with CRLF line endings or a signature, each save after a render of its text.
    std::string crlf = tolv::documents::convert_line_endings(text, tolv::records::LineEnding::CRLF,
                                                             tolv::records::EncodingKind::Utf8);
    struct Variant {
      char const* name;
      std::string const& source;
      tolv::records::LineEnding le;
      tolv::records::EncodingKind enc;
    } const variants[] = {
        {"save_vs_atomic_replace_ratio_crlf", crlf, tolv::records::LineEnding::CRLF, tolv::records::EncodingKind::Utf8},
        {"save_vs_atomic_replace_ratio_signature", text, tolv::records::LineEnding::LF,
         tolv::records::EncodingKind::Utf8Bom},
    };
    double worst = lf_ratio;
    for (auto const& v : variants) {
      tolv::records::SaveRequest variant{target, v.source, v.le, v.enc};
      std::string disk = tolv::documents::convert_line_endings(v.source, v.le, v.enc);
      std::vector<double> ratios;
      for (int rep = 0; rep < 6; ++rep) {
        keep(tolv::documents::snapshot_from_source(v.source, target).html.size());
        auto start = std::chrono::steady_clock::now();
        auto snapshot = tolv::documents::write_document_file(variant);
        if (!snapshot) std::abort();
        keep(snapshot->html.size());
        double saved = seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (!tolv::documents::write_atomically(target, disk)) std::abort();
        ratios.push_back(saved / seconds_since(start));
      }
      double ratio = median(std::vector<double>(ratios.begin() + 1, ratios.end()));
      print_figure(v.name, ratio);
      worst = std::max(worst, ratio);
    }
    print_figure("save_vs_atomic_replace_ratio_worst", worst);
  }

  {
    for (int i = 0; i < 10; ++i) write_image(dir + "/img" + std::to_string(i) + ".png", 64u << 10);
    std::string text = markdown_text(1u << 20, 10);
    std::string doc = dir + "/open.md";
    plain_write(doc, text);
    double render = median_seconds([&] { keep(tolv::markdown_renderer::render_document(text).html.size()); }, 7);
    // Another text rendered in between, so the open renders this one itself.
    double open = median_prepared([&] { keep(tolv::documents::snapshot_from_source("other", std::nullopt).html); },
                                  [&] {
                                    auto snapshot = tolv::documents::read_document_file(doc);
                                    if (!snapshot) std::abort();
                                    keep(snapshot->html.size());
                                  },
                                  7);
    print_figure("open_vs_render_ratio", open / render);
  }

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
