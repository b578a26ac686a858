/*
 * Parses Markdown with cmark-gfm and turns the resulting tree into HTML, appended to one string.
 * HtmlWriter follows the iterator's enter and exit events, so nesting in the output comes from the
 * order of those events and not from recursion. Some state passes between nodes: a table leaves
 * its column alignments for its cells, headings share one slug registry, and footnote references
 * are counted as they are written. The back links of notes depend on the final counts, so they are
 * spliced in after the walk. That state is not reset, so a writer serves one document.
 */
#include "markdown_renderer/converter.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "code_highlighter/code_fence_highlighter.hpp"
#include "markdown_renderer/table_cells.hpp"
#include "support/text.hpp"

// Node types registered by the table and strikethrough extensions.
extern "C" {
// These are variables that the library fills in when the extensions register, not constants. They
// are therefore compared with if in visit, since they cannot be case labels, and must be read only
// after extensions() has run.
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace tolv::markdown_renderer {

namespace {

struct Extensions {
  cmark_syntax_extension* table = nullptr;
  cmark_syntax_extension* strikethrough = nullptr;
  cmark_syntax_extension* autolink = nullptr;
  cmark_syntax_extension* tasklist = nullptr;
};

// The first call registers the extensions and looks them up, in that order, because the lookup
// finds only registered names. Later calls return the same set, and initialisation of a local
// static is thread-safe. An extension that is not found stays null and is not attached to the
// parser.
Extensions const& extensions() {
  static Extensions const ext = [] {
    cmark_gfm_core_extensions_ensure_registered();
    Extensions e;
    e.table = cmark_find_syntax_extension("table");
    e.strikethrough = cmark_find_syntax_extension("strikethrough");
    e.autolink = cmark_find_syntax_extension("autolink");
    e.tasklist = cmark_find_syntax_extension("tasklist");
    return e;
  }();
  return ext;
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
// Freeing a node frees its whole subtree, so the document root is the one node that needs an
// owner.
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

// The view points into memory the node owns, so it must not outlive the tree. Null becomes an
// empty view, because building a string_view from a null pointer is undefined.
std::string_view literal_of(cmark_node* node) {
  char const* s = cmark_node_get_literal(node);
  return s ? std::string_view(s) : std::string_view();
}

std::string_view str_or_empty(char const* s) { return s ? std::string_view(s) : std::string_view(); }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// URL bytes safe in an href (the parser library's own set: brackets are not); everything else is
// percent-encoded, & and ' written as entities.
bool is_href_safe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating zero of the set, so a zero byte needs its own test. The
  // percent sign counts as safe, which keeps an existing %20 from turning into %2520.
  return std::strchr("-_.~!*();:@=+$,/?#%", c) != nullptr && c != 0;
}

// Works on bytes, not characters: the two UTF-8 bytes C3 A9 of one accented letter come out as
// %C3%A9.
void append_href(std::string& out, std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : url) {
    // Where char is signed, bytes from 0x80 up are negative and would give a negative index into
    // kHex.
    auto c = static_cast<unsigned char>(ch);
    if (is_href_safe(c)) {
      out.push_back(ch);
    } else if (c == '&') {
      out.append("&amp;");
    } else if (c == '\'') {
      out.append("&#x27;");
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// Text content of a subtree (for slugs and image descriptions): text, code and raw HTML literals; breaks as spaces.
void collect_text(cmark_node* root, std::string& out, bool with_raw_html) {
  // The iterator covers the root and everything below it, so text nested in emphasis or links is
  // gathered in reading order.
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(root));
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    // Containers report an exit too; looking at entries alone takes each literal once.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        out.append(literal_of(node));
        break;
      case CMARK_NODE_HTML_INLINE:
        // Slugs are made without raw HTML, while image descriptions keep it and have it escaped by
        // write_image.
        if (with_raw_html) out.append(literal_of(node));
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out.push_back(' ');
        break;
      default:
        break;
    }
  }
}

class HtmlWriter {
 public:
  // The output string and the filter are held by reference and must outlive the writer.
  HtmlWriter(std::string& out, HeadingTextFilter const& visible_text)
      : out_(out), visible_text_(visible_text), highlighter_(code_highlighter::init_code_fence_highlighter()) {}

  // Drives the whole output: the walk first, then the end of the footnote section, then the back
  // links. May be called once per writer, since counts and slugs carry on.
  void render(cmark_node* doc, bool may_have_footnotes) {
    footnotes_possible_ = may_have_footnotes;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(doc));
    cmark_event_type ev;
    while ((ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      bool entering = ev == CMARK_EVENT_ENTER;
      if (entering && cmark_node_get_type(node) == CMARK_NODE_IMAGE) {
        write_image(node);
        // The description is already in the alt attribute, so its child nodes must not be written
        // again. The reset makes the image's exit the current event, and the next step moves on to
        // whatever follows the image.
        cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
        continue;
      }
      visit(node, entering);
    }
    // The parser puts the note definitions at the end of the document, so the section opened by
    // the first one can stay open until the walk is over.
    if (footnotes_open_) out_.append("</ol>\n</section>\n");
    insert_backrefs();
  }

 private:
  // Starts a new line unless the output is empty or already at the start of one, so block tags can
  // ask for it freely without making blank lines.
  void cr() {
    if (!out_.empty() && out_.back() != '\n') out_.push_back('\n');
  }

  // Reads the note number from the reference's literal. An empty literal, a character other than a
  // digit, or a further digit after the value has passed 1,000,000,000 gives 0, which visit takes
  // as "not a note" because notes count from 1.
  static size_t footnote_index(cmark_node* reference) {
    size_t ix = 0;
    for (char c : literal_of(reference)) {
      if (c < '0' || c > '9' || ix > 1'000'000'000) return 0;
      ix = ix * 10 + static_cast<size_t>(c - '0');
    }
    return ix;
  }

  // Leaves are written once, on entry, whichever events the iterator reports for them.
  static bool is_leaf(cmark_node_type type) {
    switch (type) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_FOOTNOTE_REFERENCE:
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_THEMATIC_BREAK:
        return true;
      default:
        return false;
    }
  }

  // The nesting is list, item, paragraph, so the grandparent decides. A paragraph in a block quote
  // inside a tight item has the item as its grandparent and keeps its p tags.
  bool in_tight_list(cmark_node* paragraph) {
    cmark_node* parent = cmark_node_parent(paragraph);
    cmark_node* grand = parent ? cmark_node_parent(parent) : nullptr;
    return grand && cmark_node_get_type(grand) == CMARK_NODE_LIST && cmark_node_get_list_tight(grand);
  }

  // The tasklist extension keeps the ordinary item type and marks the node with its own pointer,
  // so both have to be compared.
  bool is_task_item(cmark_node* item) {
    return cmark_node_get_type(item) == CMARK_NODE_ITEM &&
           cmark_node_get_syntax_extension(item) == extensions().tasklist;
  }

  // A note's back links need the count of its references, and a reference may stand in a later note: the
  // links are put in after the walk, at the places remembered here.
  void write_backrefs() {
    // The offset stays valid because the rest of the walk only appends. For the same reason the
    // entries are in rising order, which insert_backrefs relies on.
    pending_backrefs_.push_back({out_.size(), current_footnote_});
    backrefs_written_ = true;
  }

  // Rebuilds the output from the first remembered place in one sweep, instead of shifting the rest
  // for every insertion. With 100 bytes and places 40 and 70, the tail is bytes 40 to 99: the
  // first links go in at once, then 30 bytes of tail, the second links, and the last 30 bytes.
  void insert_backrefs() {
    if (pending_backrefs_.empty()) return;
    std::string tail = out_.substr(pending_backrefs_.front().offset);
    size_t base = pending_backrefs_.front().offset;
    out_.resize(base);
    size_t copied = 0;
    for (PendingBackrefs const& p : pending_backrefs_) {
      out_.append(tail, copied, p.offset - base - copied);
      copied = p.offset - base;
      append_backrefs(p.footnote);
    }
    out_.append(tail, copied);
  }

  void append_backrefs(size_t ix) {
    // The vector reaches only as far as the highest note number referenced, so a later note has no
    // entry and counts as zero.
    size_t refs = ix < references_seen_.size() ? references_seen_[ix] : 0;
    std::string n = std::to_string(ix);
    // At least one link is written, even for a count of zero. Note 2 with three references gets
    // links to fnref-2, fnref-2-2 and fnref-2-3, which must match the ids visit gives to the
    // references.
    for (size_t k = 1; k <= std::max<size_t>(refs, 1); ++k) {
      std::string idx = k == 1 ? n : n + "-" + std::to_string(k);
      out_.append(" <a href=\"#fnref-").append(idx);
      out_.append("\" class=\"footnote-backref\" data-footnote-backref data-footnote-backref-idx=\"").append(idx);
      out_.append("\" aria-label=\"Back to reference ").append(idx).append("\">\xE2\x86\xA9");
      if (k > 1) out_.append("<sup class=\"footnote-ref\">").append(std::to_string(k)).append("</sup>");
      out_.append("</a>");
    }
  }

  // The anchor comes before the heading's content, so the text is collected from the subtree in
  // advance; the walk then writes the children as usual.
  void write_heading_open(cmark_node* node) {
    int level = cmark_node_get_heading_level(node);
    std::string text;
    collect_text(node, text, false);
    // An empty std::function throws when called, and the default filter is empty.
    if (visible_text_) text = visible_text_(text);
    std::string slug = heading_slug(text, slugs_);
    cr();
    out_.append("<h").append(std::to_string(level)).append(">");
    out_.append("<a href=\"#");
    text::append_escaped_html(out_, slug);
    out_.append("\" aria-hidden=\"true\" class=\"anchor\" id=\"heading-");
    text::append_escaped_html(out_, slug);
    out_.append("\"></a>");
  }

  // The language is the first word of the fence info: "ts title=x" gives "ts". Without one, as in
  // indented code, the code tag has no class.
  void write_code_block(cmark_node* node) {
    std::string_view info = str_or_empty(cmark_node_get_fence_info(node));
    size_t word_end = 0;
    while (word_end < info.size() && !is_ascii_space(info[word_end])) ++word_end;
    std::string_view language = info.substr(0, word_end);
    cr();
    write_pre_open_tag(out_, {});
    std::string attributes;
    if (!language.empty()) {
      attributes = "class=\"language-";
      text::append_escaped_html(attributes, language);
      attributes.push_back('"');
    }
    write_code_open_tag(out_, attributes);
    // The highlighter gets the language as the Markdown gives it; the escaped form is for the
    // attribute alone.
    highlighter_.highlight_code_block(out_, language, literal_of(node));
    out_.append("</code></pre>\n");
  }

  // Links and images: a title attribute only when the Markdown gave one.
  void write_title_attribute(cmark_node* node) {
    std::string_view title = str_or_empty(cmark_node_get_title(node));
    if (title.empty()) return;
    out_.append(" title=\"");
    text::append_escaped_html(out_, title);
    out_.push_back('"');
  }

  // An attribute cannot hold markup, so the description is reduced to its text: "a *b*" gives the
  // alt text "a b".
  void write_image(cmark_node* node) {
    out_.append("<img src=\"");
    append_href(out_, str_or_empty(cmark_node_get_url(node)));
    out_.append("\" alt=\"");
    std::string alt;
    collect_text(node, alt, true);
    text::append_escaped_html(out_, alt);
    out_.push_back('"');
    write_title_attribute(node);
    out_.append(" />");
  }

  // Cells don't know their column, so the writer counts them: the row sets the index to 0 on entry
  // and each cell's exit raises it. Whether the tag is th or td is read from the row, on entry and
  // exit alike, so that the tags pair up.
  void write_table_cell(cmark_node* node, bool entering) {
    cmark_node* row = cmark_node_parent(node);
    bool header = row && cmark_gfm_extensions_get_table_row_is_header(row);
    if (!entering) {
      out_.append(header ? "</th>\n" : "</td>\n");
      ++cell_index_;
      return;
    }
    out_.append(header ? "<th" : "<td");
    // A cell beyond the known columns is written without an align attribute.
    if (cell_index_ < alignments_.size()) {
      switch (alignments_[cell_index_]) {
        case 'l': out_.append(" align=\"left\""); break;
        case 'c': out_.append(" align=\"center\""); break;
        case 'r': out_.append(" align=\"right\""); break;
        default: break;
      }
    }
    out_.push_back('>');
  }

  // Handles one event. Extension nodes are dealt with first and return; the standard types go
  // through the switch.
  void visit(cmark_node* node, bool entering) {
    cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_TABLE) {
      if (entering) {
        cr();
        out_.append("<table>\n");
        uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
        uint8_t* align = cmark_gfm_extensions_get_table_alignments(node);
        // The alignments are copied here because cells look them up by index only. One set is
        // enough, as a table cell holds inline content and cannot contain another table. A null
        // pointer gives an empty range.
        alignments_.assign(align ? align : nullptr, align ? align + columns : nullptr);
        in_table_body_ = false;
      } else {
        // A table with just a header row has opened no tbody, so there is none to close.
        if (in_table_body_) out_.append("</tbody>\n");
        out_.append("</table>\n");
        in_table_body_ = false;
      }
      return;
    }
    if (type == CMARK_NODE_TABLE_ROW) {
      bool header = cmark_gfm_extensions_get_table_row_is_header(node);
      if (entering) {
        cell_index_ = 0;
        if (header) {
          out_.append("<thead>\n");
        } else if (!in_table_body_) {
          // The first row that is not a header opens the body, and the flag keeps later rows from
          // opening it again. It stays open until the table's exit.
          out_.append("<tbody>\n");
          in_table_body_ = true;
        }
        out_.append("<tr>\n");
      } else {
        out_.append("</tr>\n");
        if (header) out_.append("</thead>\n");
      }
      return;
    }
    if (type == CMARK_NODE_TABLE_CELL) return write_table_cell(node, entering);
    if (type == CMARK_NODE_STRIKETHROUGH) {
      out_.append(entering ? "<del>" : "</del>");
      return;
    }

    if (!entering && is_leaf(type)) return;
    switch (type) {
      case CMARK_NODE_DOCUMENT:
        break;
      case CMARK_NODE_BLOCK_QUOTE:
        cr();
        out_.append(entering ? "<blockquote>\n" : "</blockquote>\n");
        break;
      case CMARK_NODE_LIST: {
        bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        if (entering) {
          cr();
          bool tasks = false;
          // The class belongs in the opening tag, before the items are visited, so the items are
          // looked at ahead of the walk. One task item is enough to mark the whole list.
          for (cmark_node* c = cmark_node_first_child(node); c && !tasks; c = cmark_node_next(c)) tasks = is_task_item(c);
          if (ordered) {
            out_.append("<ol");
            int start = cmark_node_get_list_start(node);
            // HTML counts from 1 by default; a list that begins at 3 gets start="3".
            if (start != 1) out_.append(" start=\"").append(std::to_string(start)).append("\"");
          } else {
            out_.append("<ul");
          }
          if (tasks) out_.append(" class=\"contains-task-list\"");
          out_.append(">\n");
        } else {
          out_.append(ordered ? "</ol>\n" : "</ul>\n");
        }
        break;
      }
      case CMARK_NODE_ITEM:
        if (entering) {
          cr();
          if (is_task_item(node)) {
            out_.append("<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\"");
            if (cmark_gfm_extensions_get_tasklist_item_checked(node)) out_.append(" checked=\"\"");
            out_.append(" disabled=\"\" /> ");
          } else {
            out_.append("<li>");
          }
        } else {
          out_.append("</li>\n");
        }
        break;
      case CMARK_NODE_HEADING:
        if (entering) {
          write_heading_open(node);
        } else {
          out_.append("</h").append(std::to_string(cmark_node_get_heading_level(node))).append(">\n");
        }
        break;
      case CMARK_NODE_CODE_BLOCK:
        if (entering) write_code_block(node);
        break;
      case CMARK_NODE_HTML_BLOCK:
        if (entering) {
          cr();
          out_.append("<!-- raw HTML omitted -->\n");
        }
        break;
      case CMARK_NODE_THEMATIC_BREAK:
        if (entering) {
          cr();
          out_.append("<hr />\n");
        }
        break;
      case CMARK_NODE_PARAGRAPH: {
        // Leaves on both events, so neither the opening nor the closing tag of a tight paragraph
        // is written.
        if (in_tight_list(node)) break;
        if (entering) {
          cr();
          out_.append("<p>");
        } else {
          cmark_node* parent = cmark_node_parent(node);
          // When a note ends with a paragraph, its links go inside that paragraph. This has to
          // come before the closing tag is appended, because the current length of the output is
          // what gets remembered.
          if (parent && cmark_node_get_type(parent) == CMARK_NODE_FOOTNOTE_DEFINITION && !cmark_node_next(node)) {
            write_backrefs();
          }
          out_.append("</p>\n");
        }
        break;
      }
      case CMARK_NODE_TEXT:
        text::append_escaped_html(out_, literal_of(node));
        break;
      // Soft breaks are written like hard ones, so a plain line end within a paragraph shows as a
      // line break.
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out_.append("<br />\n");
        break;
      case CMARK_NODE_CODE:
        out_.append("<code>");
        text::append_escaped_html(out_, literal_of(node));
        out_.append("</code>");
        break;
      case CMARK_NODE_HTML_INLINE:
        out_.append("<!-- raw HTML omitted -->");
        break;
      case CMARK_NODE_EMPH:
        out_.append(entering ? "<em>" : "</em>");
        break;
      case CMARK_NODE_STRONG:
        out_.append(entering ? "<strong>" : "</strong>");
        break;
      case CMARK_NODE_LINK:
        if (entering) {
          out_.append("<a href=\"");
          append_href(out_, str_or_empty(cmark_node_get_url(node)));
          out_.push_back('"');
          write_title_attribute(node);
          out_.push_back('>');
        } else {
          out_.append("</a>");
        }
        break;
      case CMARK_NODE_FOOTNOTE_REFERENCE: {
        size_t ix = footnote_index(node);
        if (ix == 0 || !footnotes_possible_) {
          // A reference without a usable number, or in a text that has no "[^" at all, is shown as
          // plain text and is not counted.
          text::append_escaped_html(out_, literal_of(node));
          break;
        }
        if (ix >= references_seen_.size()) references_seen_.resize(ix + 1, 0);
        // The count includes this reference. The first one to note 2 gets the id fnref-2 and the
        // second fnref-2-2; append_backrefs builds its targets by the same rule.
        size_t k = ++references_seen_[ix];
        std::string n = std::to_string(ix);
        out_.append("<sup class=\"footnote-ref\"><a href=\"#fn-").append(n).append("\" id=\"fnref-").append(n);
        if (k > 1) out_.append("-").append(std::to_string(k));
        out_.append("\" data-footnote-ref>").append(n).append("</a></sup>");
        break;
      }
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        if (entering) {
          if (!footnotes_open_) {
            cr();
            out_.append("<section class=\"footnotes\" data-footnotes>\n<ol>\n");
            footnotes_open_ = true;
          }
          // Notes are numbered by their order in the tree, which the parser sorts by reference
          // number, so fn-1 is the note that references with index 1 point to.
          current_footnote_ = ++footnote_count_;
          backrefs_written_ = false;
          out_.append("<li id=\"fn-").append(std::to_string(current_footnote_)).append("\">\n");
        } else {
          // A note that is empty or ends with something else, such as a list or a code block, has
          // no closing paragraph to carry the links, so they go in just before the li tag closes.
          if (!backrefs_written_) {
            write_backrefs();
            out_.push_back('\n');  // the links end with "</a>", so the line always breaks after them
          } else {
            cr();
          }
          out_.append("</li>\n");
        }
        break;
      default:
        break;
    }
  }

  std::string& out_;
  HeadingTextFilter const& visible_text_;
  code_highlighter::CodeFenceHighlighter const& highlighter_;
  SlugRegistry slugs_;
  // One letter per column, l, c or r; other values mean no alignment.
  std::vector<uint8_t> alignments_;
  size_t cell_index_ = 0;
  bool in_table_body_ = false;
  struct PendingBackrefs {
    // Byte position in the output as it was before links were inserted.
    size_t offset;
    size_t footnote;
  };
  bool footnotes_possible_ = false;
  std::vector<size_t> references_seen_;  // per note, the references written so far; the count after the walk
  std::vector<PendingBackrefs> pending_backrefs_;
  bool footnotes_open_ = false;
  size_t footnote_count_ = 0;
  size_t current_footnote_ = 0;
  bool backrefs_written_ = false;
};

// Works on Unicode general categories, so letters of every script stay while punctuation and
// symbols go. "C++ & Rust" becomes "c--rust": both spaces turn into hyphens and the ampersand
// between them drops out.
bool keep_in_slug(UChar32 cp) {
  if (cp == ' ' || cp == '-') return true;
  int32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_PC_MASK;
  return (U_GET_GC_MASK(cp) & mask) != 0;
}

}  // namespace

void write_pre_open_tag(std::string& out, std::string_view) { out.append("<pre class=\"syntax-highlighting\">"); }

void write_code_open_tag(std::string& out, std::string_view attributes) {
  out.append("<code");
  if (!attributes.empty()) out.append(" ").append(attributes);
  out.push_back('>');
}

// If either ICU call fails, the slug stays empty and is made unique like others: the first such
// heading gets "", the next "-1".
std::string heading_slug(std::string_view heading_text, SlugRegistry& slugs) {
  std::string valid = text::lossy_utf8(heading_text);
  std::string slug;
  // Full, locale-independent lower-casing (root locale), then the category filter.
  std::vector<UChar> utf16(valid.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  // UTF-16 needs no more units than UTF-8 has bytes, so the byte count plus one for the terminator
  // is enough.
  u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &len16, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  if (U_SUCCESS(status)) {
    // Lower-casing can lengthen text: U+0130 becomes two units. Three units for each one leave
    // room for that.
    std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
    status = U_ZERO_ERROR;
    int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), len16, "",
                                     &status);
    if (U_SUCCESS(status)) {
      for (int32_t i = 0; i < lower_len;) {
        UChar32 cp;
        // Moves i on by one unit, or by two for a surrogate pair, which is why the loop header has
        // no increment.
        U16_NEXT(lower.data(), i, lower_len, cp);
        if (!keep_in_slug(cp)) continue;
        text::append_utf8(slug, cp == ' ' ? U'-' : static_cast<char32_t>(cp));
      }
    }
  }
  if (slugs.used.insert(slug).second) return slug;
  // Counters below the one remembered are all taken, so the search goes on from there.
  size_t& n = slugs.next_counter[slug];
  // A new map entry starts at zero, while suffixes start at 1.
  if (n == 0) n = 1;
  std::string candidate;
  do {
    // The suffixed form may be taken by a heading that reads that way itself. After "Intro" and
    // "Intro-1", a second "Intro" tries intro-1, finds it used and becomes intro-2, leaving 3 as
    // the next counter.
    candidate = slug + "-" + std::to_string(n++);
  } while (slugs.used.contains(candidate));
  // Registered as well, so that a later heading whose own text gives this slug is numbered in
  // turn.
  slugs.used.insert(candidate);
  return candidate;
}

std::string convert_markdown_to_html(std::string_view markdown, HeadingTextFilter const& visible_text) {
  // From here on the view may point into this string, which therefore has to live until the
  // function returns.
  std::optional<std::string> capped = cap_padded_table_cells(markdown);
  if (capped) markdown = *capped;
  // Has to run before the tree is written, because the table and strikethrough node types get
  // their values at registration.
  Extensions const& ext = extensions();
  // Raw HTML nodes are replaced by a placeholder in HtmlWriter whatever the unsafe option says.
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE));
  for (cmark_syntax_extension* e : {ext.table, ext.strikethrough, ext.autolink, ext.tasklist}) {
    if (e) cmark_parser_attach_syntax_extension(parser.get(), e);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> doc(cmark_parser_finish(parser.get()));
  std::string out;
  out.reserve(markdown.size() + markdown.size() / 4);
  // A reference cannot be written without "[^", so this cheap search tells whether reference nodes
  // may be treated as notes.
  HtmlWriter(out, visible_text).render(doc.get(), markdown.find("[^") != std::string_view::npos);
  return out;
}

}  // namespace tolv::markdown_renderer
