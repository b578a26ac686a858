/*
 * Turns the image paths written in a document into data URLs, for a single source, a rendered HTML
 * string or Markdown text. Every route ends in resolve_local_source, which cuts, decodes and
 * checks the path before the image is read. The two rewriters first work out the document's
 * folder, then pass once over the text with one cache for the call. They treat a refused path
 * differently: the HTML pass empties it, the Markdown pass keeps it and counts it.
 */
#include "asset_resolver/local_sources.hpp"

#include <string.h>

#include <array>

#include "asset_resolver/image_types.hpp"
#include "asset_resolver/image_versions.hpp"
#include "markdown_renderer/scan.hpp"
#include "support/path_keys.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"

namespace tolv::asset_resolver {
namespace {

using Kind = LocalSourceOutcome::Kind;

LocalSourceOutcome outcome(Kind kind) { return LocalSourceOutcome{kind, {}}; }

std::string_view cut_at(std::string_view text, char c) {
  size_t pos = text.find(c);
  return pos == std::string_view::npos ? text : text.substr(0, pos);
}

// The parent of the normalised document path, or none when the document cannot be normalised.
std::optional<std::string> document_folder_of(std::string const& document_path) {
  auto normalized = normalize_path(document_path);
  if (!normalized) return std::nullopt;
  auto folder = parent_folder(*normalized);
  if (!folder || folder->empty()) return std::nullopt;
  return folder;
}

// The value an attribute's text stands for: the character references the sanitiser writes (&amp; &lt; &gt;
// &quot; &nbsp;), the other common ones and numeric ones. Anything else is kept as written.
std::string attribute_value(std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  static constexpr struct {
    std::string_view name;
    std::string_view text;
  } kNamed[] = {{"amp;", "&"},  {"lt;", "<"},   {"gt;", ">"},
                {"quot;", "\""}, {"apos;", "'"}, {"nbsp;", "\xC2\xA0"}};
  std::string out;
  size_t i = 0;
  // Decoded text goes straight to the output and is not scanned again, so "&amp;lt;" gives "&lt;"
  // and not "<".
  while (i < raw.size()) {
    size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) amp = raw.size();
    out.append(raw.substr(i, amp - i));
    if (amp == raw.size()) break;
    std::string_view rest = raw.substr(amp + 1);
    i = amp + 1;
    bool decoded = false;
    for (auto const& named : kNamed) {
      if (rest.starts_with(named.name)) {
        out.append(named.text);
        i += named.name.size();
        decoded = true;
        break;
      }
    }
    if (!decoded && rest.starts_with('#')) {
      bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      size_t j = hex ? 2 : 1;
      uint32_t cp = 0;
      size_t digits = 0;
      // Eight digits at most keep cp within 32 bits, even when they are hex. A ninth digit then
      // stands where the ';' has to be, so the reference stays as written.
      for (; j < rest.size() && digits < 8; ++j, ++digits) {
        char c = rest[j];
        int d = c >= '0' && c <= '9' ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) break;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (digits > 0 && j < rest.size() && rest[j] == ';' && cp != 0 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF)) {
        text::append_utf8(out, static_cast<char32_t>(cp));
        // The index j is on the ';' and i is already past the '&': for "&#65;" j is 3 and i moves
        // on by 4.
        i += j + 1;
        decoded = true;
      }
    }
    if (!decoded) out += '&';
  }
  return out;
}

}  // namespace

bool is_non_local_source(std::string_view src) {
  static constexpr std::array<std::string_view, 5> SCHEMES = {"http://", "https://", "data:", "asset:", "blob:"};
  std::string_view rest = text::trim_start(src);
  for (auto scheme : SCHEMES)
    if (text::ascii_istarts_with(rest, scheme)) return true;
  return false;
}

LocalSourceOutcome resolve_local_source(std::string_view src, std::string const& document_folder,
                                        DataUrlCache* cache) {
  // The cuts come before percent-decoding, so an encoded '#' or '?' stays part of the file name:
  // "a%23b.png?v=1" becomes "a%23b.png", then "a#b.png".
  std::string_view cut = text::trim(cut_at(cut_at(src, '#'), '?'));
  if (cut.empty()) return outcome(Kind::Refused);
  std::string decoded = text::percent_decode(cut);
  if (!text::is_valid_utf8(decoded)) return outcome(Kind::Refused);
  // These tests need the decoded text: "%2e%2e/x.png" shows its ".." only once decoded.
  if (decoded.starts_with('/') || has_parent_dir_component(decoded)) return outcome(Kind::Refused);

  auto normalized = normalize_path(join_path(document_folder, decoded));
  if (!normalized) return outcome(Kind::Unavailable);
  // A path without ".." can still leave the folder through a link, so this check comes before the
  // cache is asked or the image is read.
  if (!is_inside_without_links(document_folder, *normalized)) return outcome(Kind::Refused);
  auto mime = image_mime_type(*normalized);
  if (!mime || !is_supported_image_mime(*mime)) return outcome(Kind::Unavailable);

  // Asked only after the checks, so a cached image never skips them. Spellings that normalise to
  // the same path share one entry.
  if (cache) {
    if (auto hit = cache->find(*normalized); hit != cache->end()) return LocalSourceOutcome{Kind::Resolved, hit->second};
  }
  auto url = image_data_url(*normalized, *mime);
  if (!url) return outcome(Kind::Unavailable);
  // Only successes are stored, so an unreadable image is tried again at its next use.
  if (cache) cache->emplace(*normalized, *url);
  return LocalSourceOutcome{Kind::Resolved, std::move(*url)};
}

// An unusable document path is an error, while a refused or unavailable source is a success
// holding no value.
AppResult<std::optional<std::string>> resolve_image_data_url(std::string const& document_path, std::string_view src) {
  auto normalized = normalize_path(document_path);
  if (!normalized) return unexpected(AppError::io(normalized.error()));
  auto folder = parent_folder(*normalized);
  if (!folder || folder->empty()) return unexpected(AppError::missing_document_path());
  auto result = resolve_local_source(src, *folder);
  if (result.kind != Kind::Resolved) return std::optional<std::string>();
  return std::optional<std::string>(std::move(result.data_url));
}

void inline_local_images_in_html(std::string& html, std::string const& document_path) {
  if (!::memmem(html.data(), html.size(), "<img", 4)) return;
  auto folder = document_folder_of(document_path);
  if (!folder) return;
  DataUrlCache cache;
  std::string out;
  out.reserve(html.size());
  // This view and every tag cut from it point into html, so html must stay untouched until the
  // loop is done.
  std::string_view in = html;
  size_t pos = 0;
  for (;;) {
    size_t start = in.find("<img", pos);
    if (start == std::string_view::npos) {
      out.append(in.substr(pos));
      break;
    }
    out.append(in.substr(pos, start - pos));
    size_t end = in.find('>', start + 4);
    if (end == std::string_view::npos) {
      out.append(in.substr(start));
      break;
    }
    std::string_view tag = in.substr(start, end + 1 - start);
    pos = end + 1;

    size_t attr = tag.find("src=");
    // npos is kept as it is, since adding 4 would wrap it round to 3, a position that looks valid.
    size_t open = attr == std::string_view::npos ? attr : attr + 4;
    if (open == std::string_view::npos || open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) {
      out.append(tag);
      continue;
    }
    size_t close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) {
      out.append(tag);
      continue;
    }
    // The text between the quotes is escaped: the path is the value it stands for.
    std::string const src = attribute_value(tag.substr(open + 1, close - open - 1));
    if (is_non_local_source(src)) {
      out.append(tag);
      continue;
    }
    auto result = resolve_local_source(src, *folder, &cache);
    switch (result.kind) {
      case Kind::Resolved:
        // For a tag whose src= starts at 5 with the value a.png, open is 9 and close is 15, so
        // both quotes are kept around the URL.
        out.append(tag.substr(0, open + 1));
        out.append(result.data_url);
        out.append(tag.substr(close));
        break;
      case Kind::Refused:
        // The value found is emptied; deleting its text elsewhere in the tag could break the markup.
        out.append(tag.substr(0, open + 1));
        out.append(tag.substr(close));
        break;
      case Kind::Unavailable:
        out.append(tag);
        break;
    }
  }
  html = std::move(out);
}

namespace {

// Rewrites Markdown one line at a time; the cache, text and counts carry over between lines, but
// an open code span does not. It holds only a reference to the folder, which must outlive it.
struct MarkdownEmbedder {
  std::string const& folder;
  DataUrlCache cache;
  EmbeddedMarkdown result;

  void line(std::string_view line) {
    std::string& out = result.text;
    size_t const n = line.size();
    size_t i = 0;
    size_t span = 0;  // length of the open code span's backtick run, 0 when none is open
    while (i < n) {
      char c = line[i];
      // The pair is copied whole, so an escaped '!' or backtick starts nothing. At the end of the
      // line substr simply yields the lone backslash.
      if (c == '\\') {
        out.append(line.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '`') {
        size_t run = line.find_first_not_of('`', i);
        if (run == std::string_view::npos) run = n;
        run -= i;
        // A span closes only on a run of its opening length: in "``a`b``" the single backtick is
        // content.
        if (span == 0)
          span = run;
        else if (run == span)
          span = 0;
        out.append(line.substr(i, run));
        i += run;
        continue;
      }
      if (span == 0 && c == '!' && i + 1 < n && line[i + 1] == '[') {
        size_t close = alt_end(line, i + 2);
        if (close == std::string_view::npos) {
          out.append(line.substr(i));
          return;
        }
        if (close + 1 >= n || line[close + 1] != '(') {
          out.append(line.substr(i, close + 1 - i));
          i = close + 1;
          continue;
        }
        size_t target_start = close + 2;
        size_t target_end = line.find(')', target_start);
        if (target_end == std::string_view::npos) {
          out.append(line.substr(i));
          return;
        }
        // In "![a](b.png)" close is 3, target_start 5 and target_end 10. The ")" at 10 is left for
        // the next turn, which copies it as plain text.
        out.append(line.substr(i, target_start - i));
        target(line.substr(target_start, target_end - target_start));
        i = target_end;
        span = 0;
        continue;
      }
      out += c;
      ++i;
    }
  }

  // The first "]" not escaped by a backslash, a backslash escaping the next character (so "\\" is literal).
  static size_t alt_end(std::string_view line, size_t from) {
    bool escaped = false;
    for (size_t j = from; j < line.size(); ++j) {
      if (escaped)
        escaped = false;
      else if (line[j] == '\\')
        escaped = true;
      else if (line[j] == ']')
        return j;
    }
    return std::string_view::npos;
  }

  void target(std::string_view raw) {
    std::string_view trimmed = text::trim(raw);
    // These targets are copied and counted neither as embedded nor as skipped.
    if (trimmed.empty() || trimmed.starts_with('<') || is_non_local_source(trimmed)) {
      result.text.append(raw);
      return;
    }
    auto resolved = resolve_local_source(trimmed, folder, &cache);
    if (resolved.kind != Kind::Resolved) {
      result.text.append(raw);
      ++result.skipped_count;
      return;
    }
    // A bare ")" would end the Markdown target early.
    for (char c : resolved.data_url) {
      if (c == ')')
        result.text += "%29";
      else
        result.text += c;
    }
    ++result.embedded_count;
  }
};

}  // namespace

EmbeddedMarkdown embed_local_images_in_markdown(std::string_view source, std::string const& document_path) {
  auto folder = document_folder_of(document_path);
  if (!folder) return EmbeddedMarkdown{std::string(source), 0, 0};
  MarkdownEmbedder embedder{*folder, {}, {}};
  embedder.result.text.reserve(source.size());
  markdown_renderer::FenceTracker fences;
  size_t pos = 0;
  for (;;) {
    size_t nl = source.find('\n', pos);
    std::string_view line = source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // The tracker keeps state from line to line, so it must see each one in order; the lines it
    // claims are copied as they are.
    if (fences.consume(line))
      embedder.result.text.append(line);
    else
      embedder.line(line);
    // Leaving before the newline is added means none is invented at the end: "a\n" gives the lines
    // "a" and "", and one newline.
    if (nl == std::string_view::npos) break;
    embedder.result.text += '\n';
    pos = nl + 1;
  }
  return std::move(embedder.result);
}

}  // namespace tolv::asset_resolver
