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
        {"ol", {"start"}},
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

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The one asset: form the webview shell writes for a local file: the local host, then the path percent-encoded
// as a URI component. Anything else under that scheme (asset:javascript:..., another host) is no URL of ours.
bool is_local_asset_url(std::string_view url) {
  static constexpr std::string_view kPrefix = "asset://localhost/";
  if (!text::ascii_istarts_with(url, kPrefix)) return false;
  std::string_view path = url.substr(kPrefix.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-_.~!*'()/").find(c) != std::string_view::npos;
    if (plain) continue;
    if (c != '%' || i + 2 >= path.size() || !is_hex_digit(path[i + 1]) || !is_hex_digit(path[i + 2])) return false;
    i += 2;
  }
  return true;
}

// The scheme test on a URL attribute, after the URL parser's clean-up of the value: leading and trailing C0
// controls and spaces stripped, tabs and line breaks removed. A value without a scheme is relative and passes.
bool url_allowed(std::string_view value) {
  size_t start = 0, end = value.size();
  while (start < end && is_c0_or_space(value[start])) ++start;
  while (end > start && is_c0_or_space(value[end - 1])) --end;
  std::string_view trimmed = value.substr(start, end - start);
  std::string copy;
  std::string_view cleaned = trimmed;
  if (trimmed.find_first_of("\t\n\r") != std::string_view::npos) {
    for (char c : trimmed) {
      if (c != '\t' && c != '\n' && c != '\r') copy.push_back(c);
    }
    cleaned = copy;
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
  std::string scheme = text::ascii_lowercase(cleaned.substr(0, i));
  if (scheme == "asset") return is_local_asset_url(cleaned);
  return allow_lists().url_schemes.contains(scheme);
}

// Writes value with &, <, > (and " in attributes) as entities and U+00A0 as &nbsp;, copying the runs between
// them whole.
template <bool kAttribute>
void append_escaped(std::string& out, std::string_view value) {
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    std::string_view entity;
    size_t length = 1;
    switch (c) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"':
        if (!kAttribute) continue;
        entity = "&quot;";
        break;
      case '\xC2':
        if (i + 1 >= value.size() || value[i + 1] != '\xA0') continue;
        entity = "&nbsp;";
        length = 2;
        break;
      default:
        continue;
    }
    out.append(value.substr(run, i - run));
    out.append(entity);
    i += length - 1;
    run = i + 1;
  }
  out.append(value.substr(run));
}

void append_attribute_value(std::string& out, std::string_view value) { append_escaped<true>(out, value); }

void append_text(std::string& out, std::string_view value) { append_escaped<false>(out, value); }

std::string_view element_name(GumboElement const& el, std::string& scratch) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  scratch = text::ascii_lowercase(std::string_view(piece.data, piece.length));
  return scratch;
}

using AttributeSet = std::unordered_set<std::string_view>;

AttributeSet const* attributes_of(std::string_view element) {
  auto const& per_tag = allow_lists().tag_attributes;
  auto it = per_tag.find(element);
  return it == per_tag.end() ? nullptr : &it->second;
}

void write_attribute(std::string& out, std::string_view element, AttributeSet const* per_tag,
                     std::string_view attr_name, std::string_view value) {
  bool allowed = allow_lists().generic_attributes.contains(attr_name) || (per_tag && per_tag->contains(attr_name));
  if (!allowed) return;
  FilteredAttribute filtered = sanitizer_attribute_filter(element, attr_name, value);
  if (filtered.verdict == AttributeVerdict::Remove) return;
  if (filtered.verdict == AttributeVerdict::Replace) value = filtered.replacement;
  bool is_url = (element == "a" && attr_name == "href") || (element == "img" && attr_name == "src");
  if (is_url && !url_allowed(value)) return;
  out.push_back(' ');
  out.append(attr_name);
  out.append("=\"");
  append_attribute_value(out, value);
  out.push_back('"');
}

void end_start_tag(std::string& out, std::string_view name) {
  if (name == "a") out.append(" rel=\"noopener noreferrer\"");
  out.push_back('>');
}

void write_start_tag(std::string& out, std::string_view name, GumboElement const& el) {
  AttributeSet const* per_tag = attributes_of(name);
  out.push_back('<');
  out.append(name);
  for (unsigned i = 0; i < el.attributes.length; ++i) {
    auto const* attr = static_cast<GumboAttribute const*>(el.attributes.data[i]);
    if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    write_attribute(out, name, per_tag, attr->name, attr->value);
  }
  end_start_tag(out, name);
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

// The converter's own markup is written without a parse tree: a well-nested fragment of the elements it makes,
// with only the escapes it writes, parses in HTML5 to exactly the tree its tags spell. The reader below accepts
// just that form and gives up (false) on anything else: a tag or escape it does not know, a rule of the tree
// builder that would move or close an element (a block inside a paragraph, a link inside a link, text or a stray
// element in a table, a line feed opening a pre), an unclosed element or a control character the parser rewrites.
// The full parse handles those.
enum ElementFlags : unsigned {
  kVoid = 1,
  kClosesParagraph = 2,
  kHeading = 4,
  kTableContext = 8,  // text inside must be white space; only its own child elements may start
};

struct LiteralElement {
  std::string_view name;
  unsigned flags;
};

constexpr LiteralElement kLiteralElements[] = {
    {"a", 0},          {"blockquote", kClosesParagraph}, {"br", kVoid},       {"code", 0},
    {"del", 0},        {"em", 0},                        {"h1", kClosesParagraph | kHeading},
    {"h2", kClosesParagraph | kHeading},                 {"h3", kClosesParagraph | kHeading},
    {"h4", kClosesParagraph | kHeading},                 {"h5", kClosesParagraph | kHeading},
    {"h6", kClosesParagraph | kHeading},                 {"hr", kVoid | kClosesParagraph},
    {"img", kVoid},    {"input", kVoid},                 {"li", kClosesParagraph},
    {"ol", kClosesParagraph},                            {"p", kClosesParagraph},
    {"pre", kClosesParagraph},                           {"section", kClosesParagraph},
    {"span", 0},       {"strong", 0},                    {"sup", 0},
    {"table", kClosesParagraph | kTableContext},         {"tbody", kTableContext},
    {"td", 0},         {"th", 0},                        {"thead", kTableContext},
    {"tr", kTableContext},                               {"ul", kClosesParagraph},
};

LiteralElement const* literal_element(std::string_view name) {
  // Looked up for every tag: the first letter picks the few names to compare.
  static auto const by_letter = [] {
    std::array<std::vector<LiteralElement const*>, 26> index;
    for (LiteralElement const& e : kLiteralElements) index[static_cast<size_t>(e.name[0] - 'a')].push_back(&e);
    return index;
  }();
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return nullptr;
  for (LiteralElement const* e : by_letter[static_cast<size_t>(name[0] - 'a')]) {
    if (e->name == name) return e;
  }
  return nullptr;
}

// The per-element attribute list of each literal element, looked up once instead of hashed for every tag.
AttributeSet const* literal_attributes_of(LiteralElement const* element) {
  static auto const lists = [] {
    std::array<AttributeSet const*, std::size(kLiteralElements)> per_element{};
    for (size_t i = 0; i < per_element.size(); ++i) per_element[i] = attributes_of(kLiteralElements[i].name);
    return per_element;
  }();
  return lists[static_cast<size_t>(element - kLiteralElements)];
}

// The child element a table-context element may hold; anything else is moved or dropped by the parser.
bool fits_table_context(std::string_view parent, std::string_view child) {
  if (parent == "table") return child == "thead" || child == "tbody";
  if (parent == "thead" || parent == "tbody") return child == "tr";
  return child == "th" || child == "td";  // parent tr
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Characters the parser keeps as they are; the rest (CR, NUL, other C0 controls, DEL) send the input to it.
bool is_plain_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 0x20 && u != 0x7F) || c == '\n' || c == '\t';
}

// The parser also replaces C1 controls and noncharacters. At i starts a character of valid UTF-8.
bool is_replaced_sequence(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = at(0);
  if (c == 0xC2) return at(1) >= 0x80 && at(1) <= 0x9F;
  if (c == 0xEF) return (at(1) == 0xB7 && at(2) >= 0x90 && at(2) <= 0xAF) || (at(1) == 0xBF && at(2) >= 0xBE);
  if (c >= 0xF0) return (at(1) & 0x0F) == 0x0F && at(2) == 0xBF && at(3) >= 0xBE;
  return false;
}

bool is_plain_at(std::string_view s, size_t i) {
  return is_plain_char(s[i]) && !(static_cast<unsigned char>(s[i]) >= 0xC2 && is_replaced_sequence(s, i));
}

// The escapes the converter writes; at pos stands "&". Sets the decoded character and the escape's length.
bool read_escape(std::string_view s, size_t pos, char& decoded, size_t& length) {
  static constexpr struct {
    std::string_view text;
    char ch;
  } kEscapes[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#x27;", '\''}};
  std::string_view rest = s.substr(pos);
  for (auto const& e : kEscapes) {
    if (rest.starts_with(e.text)) {
      decoded = e.ch;
      length = e.text.size();
      return true;
    }
  }
  return false;
}

// Text up to the next "<", written as the serialiser writes a text node.
bool copy_literal_text(std::string_view s, size_t& pos, std::string& out, bool white_space_only) {
  size_t start = pos;
  size_t end = s.find('<', pos);
  if (end == std::string_view::npos) end = s.size();
  // One walk both checks the text and writes it as the serialiser writes a text node: & > and U+00A0 as
  // entities, runs between them copied whole.
  size_t run = start;
  auto flush = [&](size_t i, std::string_view entity) {
    out.append(s.substr(run, i - run));
    out.append(entity);
  };
  for (size_t i = start; i < end; ++i) {
    char c = s[i];
    auto u = static_cast<unsigned char>(c);
    if (white_space_only && c != ' ' && c != '\n' && c != '\t') return false;
    if (u >= 0x20 && u < 0x7F && c != '&' && c != '>') continue;
    if (c == '\n' || c == '\t') continue;
    if (c == '&') {
      char decoded = 0;
      size_t length = 0;
      if (!read_escape(s, i, decoded, length)) return false;
      out.append(s.substr(run, i - run));
      append_text(out, std::string_view(&decoded, 1));
      i += length - 1;
      run = i + 1;
    } else if (c == '>') {
      flush(i, "&gt;");
      run = i + 1;
    } else if (u >= 0x80) {
      if (!is_plain_at(s, i)) return false;
      if (u == 0xC2 && i + 1 < end && s[i + 1] == '\xA0') {
        flush(i, "&nbsp;");
        ++i;
        run = i + 1;
      }
    } else {
      return false;  // a control character the parser rewrites
    }
  }
  out.append(s.substr(run, end - run));
  pos = end;
  return true;
}

struct LiteralAttribute {
  std::string_view name;
  std::string_view value;
};

// A double-quoted attribute value from pos (after the opening quote); decoded into scratch when it holds escapes.
bool read_attribute_value(std::string_view s, size_t& pos, std::string& scratch, std::string_view& value) {
  size_t end = s.find('"', pos);
  if (end == std::string_view::npos) return false;
  std::string_view raw = s.substr(pos, end - pos);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (!is_plain_at(raw, i)) return false;
  }
  if (raw.find('&') == std::string_view::npos) {
    value = raw;
  } else {
    scratch.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        scratch.push_back(raw[i]);
        continue;
      }
      char decoded = 0;
      size_t length = 0;
      if (!read_escape(raw, i, decoded, length)) return false;
      scratch.push_back(decoded);
      i += length - 1;
    }
    value = scratch;
  }
  pos = end + 1;
  return true;
}

bool sanitize_literal_markup(std::string_view s, std::string& out) {
  static constexpr std::string_view kRawHtmlComment = "<!-- raw HTML omitted -->";
  static constexpr size_t kMaxAttributes = 16;
  std::vector<LiteralElement const*> open;
  size_t paragraphs = 0, headings = 0, links = 0;
  std::array<LiteralAttribute, kMaxAttributes> attributes;
  std::array<std::string, kMaxAttributes> scratch;
  size_t pos = 0;
  while (pos < s.size()) {
    LiteralElement const* top = open.empty() ? nullptr : open.back();
    if (s[pos] != '<') {
      if (!copy_literal_text(s, pos, out, top && (top->flags & kTableContext))) return false;
      continue;
    }
    if (s.substr(pos).starts_with("<!")) {
      if (!s.substr(pos).starts_with(kRawHtmlComment)) return false;
      pos += kRawHtmlComment.size();
      continue;
    }
    if (pos + 1 < s.size() && s[pos + 1] == '/') {
      size_t name_start = pos + 2, name_end = name_start;
      while (name_end < s.size() && is_name_char(s[name_end])) ++name_end;
      std::string_view name = s.substr(name_start, name_end - name_start);
      if (!top || name_end >= s.size() || s[name_end] != '>' || name != top->name) return false;
      out.append("</").append(top->name).push_back('>');
      if (top->name == "p") --paragraphs;
      if (top->flags & kHeading) --headings;
      if (top->name == "a") --links;
      open.pop_back();
      pos = name_end + 1;
      continue;
    }
    size_t name_start = pos + 1, name_end = name_start;
    while (name_end < s.size() && is_name_char(s[name_end])) ++name_end;
    LiteralElement const* element = literal_element(s.substr(name_start, name_end - name_start));
    if (!element) return false;
    if ((element->flags & kClosesParagraph) && paragraphs > 0) return false;
    if ((element->flags & kHeading) && headings > 0) return false;
    if (element->name == "a" && links > 0) return false;
    if (element->name == "li" && (!top || (top->name != "ul" && top->name != "ol"))) return false;
    bool table_part = element->name == "thead" || element->name == "tbody" || element->name == "tr" ||
                      element->name == "th" || element->name == "td";
    if (top && (top->flags & kTableContext)) {
      if (!fits_table_context(top->name, element->name)) return false;
    } else if (table_part) {
      return false;
    }
    size_t count = 0;
    size_t p = name_end;
    bool self_closing = false;
    while (true) {
      if (p >= s.size()) return false;
      if (s[p] == '>') {
        ++p;
        break;
      }
      if (s.substr(p).starts_with(" />")) {
        self_closing = true;
        p += 3;
        break;
      }
      if (s[p] != ' ') return false;
      ++p;
      size_t attr_start = p;
      while (p < s.size() && is_name_char(s[p])) ++p;
      if (p == attr_start || count == kMaxAttributes) return false;
      std::string_view attr_name = s.substr(attr_start, p - attr_start);
      std::string_view value;
      if (s.substr(p).starts_with("=\"")) {
        p += 2;
        if (!read_attribute_value(s, p, scratch[count], value)) return false;
      }
      for (size_t k = 0; k < count; ++k) {
        if (attributes[k].name == attr_name) return false;
      }
      attributes[count++] = {attr_name, value};
    }
    bool is_void = element->flags & kVoid;
    if (self_closing && !is_void) return false;
    if (element->name == "pre" && p < s.size() && s[p] == '\n') return false;
    AttributeSet const* per_tag = literal_attributes_of(element);
    out.push_back('<');
    out.append(element->name);
    for (size_t k = 0; k < count; ++k) {
      write_attribute(out, element->name, per_tag, attributes[k].name, attributes[k].value);
    }
    end_start_tag(out, element->name);
    pos = p;
    if (is_void) continue;
    open.push_back(element);
    if (element->name == "p") ++paragraphs;
    if (element->flags & kHeading) ++headings;
    if (element->name == "a") ++links;
  }
  return open.empty();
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
  if (element == "ol" && attribute == "start") {
    // A plain integer as the parser writes it (at most nine digits); anything else is no list number.
    bool plain = !value.empty() && value.size() <= 9 &&
                 value.find_first_not_of("0123456789") == std::string_view::npos;
    return {plain ? AttributeVerdict::Keep : AttributeVerdict::Remove, {}};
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
  // Both paths read well-formed UTF-8; the converter's output normally is, so copy only when it is not.
  std::string repaired;
  std::string_view valid = html;
  if (!text::is_valid_utf8(html)) {
    repaired = text::lossy_utf8(html);
    valid = repaired;
  }
  std::string out;
  out.reserve(valid.size() + valid.size() / 8);
  if (sanitize_literal_markup(valid, out)) return out;
  return sanitize_html_by_parse(valid);
}

std::string sanitize_html_by_parse(std::string_view html) {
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
