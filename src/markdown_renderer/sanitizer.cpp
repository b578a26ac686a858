#include "markdown_renderer/sanitizer.hpp"

#include <gumbo.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "markdown_renderer/arena.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

struct AllowLists {
  std::unordered_set<std::string_view> tags;
  std::unordered_set<std::string_view> generic_attributes;
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> tag_attributes;
  std::unordered_set<std::string_view> url_schemes;
};

AllowLists const& allow_lists() {
  static AllowLists const lists = [] {
    AllowLists l;
    l.tags = {"a",    "blockquote", "br",  "code", "del", "details", "div",   "em",    "figcaption", "figure",
              "h1",   "h2",         "h3",  "h4",   "h5",  "h6",      "hr",    "img",   "input",      "kbd",
              "li",   "mark",       "ol",  "p",    "pre", "section", "span",  "strong", "sub",       "summary",
              "sup",  "table",      "tbody", "td", "th",  "thead",   "tr",    "u",     "ul"};
    l.generic_attributes = {"class", "id", "title", "aria-label"};
    l.tag_attributes = {
        {"a", {"href", "title", "target", "data-footnote-ref", "data-footnote-backref", "data-footnote-backref-idx"}},
        {"img", {"src", "alt", "title", "width", "height"}},
        {"input", {"type", "checked", "disabled"}},
        {"section", {"data-footnotes"}},
        {"span", {"dir"}},
        {"td", {"align"}},
        {"th", {"align"}},
    };
    l.url_schemes = {"bitcoin", "ftp",  "ftps", "geo",  "http",   "https",       "im",    "irc",   "ircs",
                     "magnet",  "mailto", "mms", "mx",  "news",   "nntp",        "openpgp4fpr", "sip", "sms",
                     "smsto",   "ssh",  "tel",  "url",  "webcal", "wtai",        "xmpp",  "asset", "data"};
    return l;
  }();
  return lists;
}

bool is_void_element(std::string_view name) {
  return name == "br" || name == "hr" || name == "img" || name == "input";
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The scheme test on a URL attribute, after the URL parser's clean-up of the value: leading and trailing C0
// controls and spaces stripped, tabs and line breaks removed. A value without a scheme is relative and passes.
bool url_allowed(std::string_view value) {
  size_t start = 0, end = value.size();
  while (start < end && is_c0_or_space(value[start])) ++start;
  while (end > start && is_c0_or_space(value[end - 1])) --end;
  std::string cleaned;
  for (size_t i = start; i < end; ++i) {
    char c = value[i];
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  if (cleaned.empty()) return true;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(cleaned[0])) return true;
  size_t i = 1;
  while (i < cleaned.size() &&
         (alpha(cleaned[i]) || (cleaned[i] >= '0' && cleaned[i] <= '9') || cleaned[i] == '+' || cleaned[i] == '-' ||
          cleaned[i] == '.')) {
    ++i;
  }
  if (i >= cleaned.size() || cleaned[i] != ':') return true;
  std::string scheme = text::ascii_lowercase(std::string_view(cleaned).substr(0, i));
  return allow_lists().url_schemes.contains(scheme);
}

void append_attribute_value(std::string& out, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '"': out.append("&quot;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default:
        if (c == '\xC2' && i + 1 < value.size() && value[i + 1] == '\xA0') {
          out.append("&nbsp;");
          ++i;
        } else {
          out.push_back(c);
        }
    }
  }
}

void append_text(std::string& out, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default:
        if (c == '\xC2' && i + 1 < value.size() && value[i + 1] == '\xA0') {
          out.append("&nbsp;");
          ++i;
        } else {
          out.push_back(c);
        }
    }
  }
}

std::string_view element_name(GumboElement const& el, std::string& scratch) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  scratch = text::ascii_lowercase(std::string_view(piece.data, piece.length));
  return scratch;
}

void write_start_tag(std::string& out, std::string_view name, GumboElement const& el) {
  AllowLists const& lists = allow_lists();
  auto per_tag = lists.tag_attributes.find(name);
  out.push_back('<');
  out.append(name);
  for (unsigned i = 0; i < el.attributes.length; ++i) {
    auto const* attr = static_cast<GumboAttribute const*>(el.attributes.data[i]);
    if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    std::string_view attr_name = attr->name;
    bool allowed = lists.generic_attributes.contains(attr_name) ||
                   (per_tag != lists.tag_attributes.end() && per_tag->second.contains(attr_name));
    if (!allowed) continue;
    std::string_view value = attr->value;
    FilteredAttribute filtered = sanitizer_attribute_filter(name, attr_name, value);
    if (filtered.verdict == AttributeVerdict::Remove) continue;
    if (filtered.verdict == AttributeVerdict::Replace) value = filtered.replacement;
    bool is_url = (name == "a" && attr_name == "href") || (name == "img" && attr_name == "src");
    if (is_url && !url_allowed(value)) continue;
    out.push_back(' ');
    out.append(attr_name);
    out.append("=\"");
    append_attribute_value(out, value);
    out.push_back('"');
  }
  if (name == "a") out.append(" rel=\"noopener noreferrer\"");
  out.push_back('>');
}

// Writes the children of the fragment root, depth first without recursion: documents nest very deeply.
void write_tree(std::string& out, GumboNode const* root) {
  struct Frame {
    GumboNode const* node;
    unsigned next_child;
    std::string_view close;  // end tag to write after the children, empty for none
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0, {}});
  std::string scratch;
  while (!stack.empty()) {
    Frame& top = stack.back();
    GumboVector const& children = top.node->v.element.children;
    if (top.next_child >= children.length) {
      if (!top.close.empty()) {
        out.append("</");
        out.append(top.close);
        out.push_back('>');
      }
      stack.pop_back();
      continue;
    }
    auto const* child = static_cast<GumboNode const*>(children.data[top.next_child++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        append_text(out, child->v.text.text);
        break;
      case GUMBO_NODE_COMMENT:
      case GUMBO_NODE_DOCUMENT:
        break;
      case GUMBO_NODE_TEMPLATE:
        break;
      case GUMBO_NODE_ELEMENT: {
        GumboElement const& el = child->v.element;
        std::string_view name = element_name(el, scratch);
        if (name == "script" || name == "style" || name == "template") break;
        bool allowed = el.tag_namespace == GUMBO_NAMESPACE_HTML && el.tag != GUMBO_TAG_UNKNOWN &&
                       allow_lists().tags.contains(name);
        if (!allowed) {
          stack.push_back({child, 0, {}});
          break;
        }
        write_start_tag(out, name, el);
        if (is_void_element(name)) break;
        // Names of allowed elements are static strings of the parser.
        stack.push_back({child, 0, name});
        break;
      }
    }
  }
}

std::string_view trim_and_lower(std::string_view value, std::string& scratch) {
  scratch = text::ascii_lowercase(text::trim(value));
  return scratch;
}

}  // namespace

FilteredAttribute sanitizer_attribute_filter(std::string_view element, std::string_view attribute,
                                             std::string_view value) {
  std::string scratch;
  if ((element == "td" || element == "th") && attribute == "align") {
    std::string_view v = trim_and_lower(value, scratch);
    if (v == "left" || v == "center" || v == "right") return {AttributeVerdict::Replace, std::string(v)};
    return {AttributeVerdict::Remove, {}};
  }
  if (element == "span" && attribute == "dir") {
    std::string_view v = trim_and_lower(value, scratch);
    if (v == "ltr" || v == "rtl" || v == "auto") return {AttributeVerdict::Replace, std::string(v)};
    return {AttributeVerdict::Remove, {}};
  }
  std::string_view lead = text::trim_start(value);
  if (text::ascii_istarts_with(lead, "data:")) {
    if (element == "img" && attribute == "src") {
      std::string lowered = text::ascii_lowercase(lead.substr(0, std::min<size_t>(lead.size(), 32)));
      for (std::string_view type : {"image/png", "image/gif", "image/jpeg", "image/webp"}) {
        std::string prefix = "data:" + std::string(type) + ";base64,";
        if (std::string_view(lowered).starts_with(prefix)) return {AttributeVerdict::Keep, {}};
      }
    }
    return {AttributeVerdict::Remove, {}};
  }
  return {AttributeVerdict::Keep, {}};
}

std::string sanitize_html(std::string_view html) {
  // The parser needs well-formed UTF-8; the converter's output normally is, so copy only when it is not.
  std::string repaired;
  std::string_view valid = html;
  if (!text::is_valid_utf8(html)) {
    repaired = text::lossy_utf8(html);
    valid = repaired;
  }
  // The whole parse tree lives in the arena and goes with it; nothing is freed node by node.
  BumpArena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = [](void* arena, size_t size) {
    void* p = static_cast<BumpArena*>(arena)->allocate(size, false);
    if (!p) std::abort();
    return p;
  };
  options.deallocator = [](void*, void*) {};
  options.userdata = &arena;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, valid.data(), valid.size());
  std::string out;
  out.reserve(valid.size() + valid.size() / 8);
  if (output && output->root) write_tree(out, output->root);
  return out;
}

}  // namespace tolv::markdown_renderer
