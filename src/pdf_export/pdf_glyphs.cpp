#include "pdf_export/pdf_glyphs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolv::app_entry::pdf {

int subsettable_font_file(File const& file, Value const& font) {
  Value const* subtype = font.get("Subtype");
  Value const* encoding = file.resolve(font.get("Encoding"));
  if (!subtype || !subtype->is_name("Type0") || !encoding ||
      !(encoding->is_name("Identity-H") || encoding->is_name("Identity-V")))
    return 0;
  Value const* descendants = file.resolve(font.get("DescendantFonts"));
  if (!descendants || descendants->kind != Value::Kind::Array || descendants->items.size() != 1) return 0;
  Value const* cid = file.resolve(&descendants->items[0]);
  if (!cid || cid->kind != Value::Kind::Dict) return 0;
  Value const* cid_subtype = cid->get("Subtype");
  Value const* map = cid->get("CIDToGIDMap");
  if (!cid_subtype || !cid_subtype->is_name("CIDFontType2") || (map && !map->is_name("Identity"))) return 0;
  Value const* descriptor = file.resolve(cid->get("FontDescriptor"));
  if (!descriptor || descriptor->kind != Value::Kind::Dict) return 0;
  Value const* program = descriptor->get("FontFile2");
  if (!program || program->kind != Value::Kind::Ref) return 0;
  Object const* stream = file.find(program->ref);
  return stream && stream->has_stream ? program->ref : 0;
}

namespace {

constexpr int kMaxFormDepth = 16;

std::optional<double> number_of(Value const& v) {
  if (v.kind != Value::Kind::Number) return std::nullopt;
  char* end = nullptr;
  double n = std::strtod(v.raw.c_str(), &end);
  if (end != v.raw.c_str() + v.raw.size()) return std::nullopt;
  return n;
}

// A descendant face's /W and /DW: glyph advances in thousandths of the text size.
class Widths {
 public:
  static std::optional<Widths> read(File const& file, Value const& cid) {
    Widths w;
    if (Value const* dw = file.resolve(cid.get("DW"))) {
      auto n = number_of(*dw);
      if (!n) return std::nullopt;
      w.fallback_ = *n;
    }
    Value const* array = file.resolve(cid.get("W"));
    if (!array) return w;
    if (array->kind != Value::Kind::Array) return std::nullopt;
    auto const& items = array->items;
    for (std::size_t i = 0; i < items.size();) {
      auto first = items[i].integer();
      if (!first || *first < 0 || i + 1 >= items.size()) return std::nullopt;
      if (items[i + 1].kind == Value::Kind::Array) {
        unsigned g = unsigned(*first);
        for (auto const& item : items[i + 1].items) {
          auto n = number_of(item);
          if (!n || !w.add(g, g, *n)) return std::nullopt;
          ++g;
        }
        i += 2;
        continue;
      }
      auto last = items[i + 1].integer();
      auto n = i + 2 < items.size() ? number_of(items[i + 2]) : std::nullopt;
      if (!last || *last < *first || !n || !w.add(unsigned(*first), unsigned(*last), *n)) return std::nullopt;
      i += 3;
    }
    return w;
  }

  double of(unsigned g) const {
    auto it = runs_.upper_bound(g);
    if (it == runs_.begin()) return fallback_;
    --it;
    return g <= it->second.first ? it->second.second : fallback_;
  }

  // The array again, with some glyphs' widths replaced.
  Value written(std::map<unsigned, double> const& changes) const {
    std::map<unsigned, std::pair<unsigned, double>> runs = runs_;
    for (auto const& [g, width] : changes) {
      auto it = runs.upper_bound(g);
      if (it != runs.begin()) {
        auto prev = std::prev(it);
        auto [last, old] = prev->second;
        if (g <= last) {
          unsigned first = prev->first;
          runs.erase(prev);
          if (first < g) runs[first] = {g - 1, old};
          if (g < last) runs[g + 1] = {last, old};
        }
      }
      runs[g] = {g, width};
    }
    Value array;
    array.kind = Value::Kind::Array;
    for (auto it = runs.begin(); it != runs.end();) {
      if (it->second.first > it->first) {
        array.items.push_back(pdf::number_value(it->first));
        array.items.push_back(pdf::number_value(it->second.first));
        array.items.push_back(decimal(it->second.second));
        ++it;
        continue;
      }
      // Single glyphs that follow each other share one list.
      Value list;
      list.kind = Value::Kind::Array;
      unsigned first = it->first, next = it->first;
      while (it != runs.end() && it->first == next && it->second.first == it->first) {
        list.items.push_back(decimal(it->second.second));
        ++next;
        ++it;
      }
      array.items.push_back(pdf::number_value(first));
      array.items.push_back(std::move(list));
    }
    return array;
  }

 private:
  static Value decimal(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", n);
    std::string raw = text;
    while (raw.back() == '0') raw.pop_back();
    if (raw.back() == '.') raw.pop_back();
    Value v;
    v.kind = Value::Kind::Number;
    v.raw = raw;
    return v;
  }
  bool add(unsigned first, unsigned last, double width) {
    auto it = runs_.upper_bound(last);
    if (it != runs_.begin() && std::prev(it)->second.first >= first) return false;  // overlapping entries
    runs_[first] = {last, width};
    return true;
  }
  std::map<unsigned, std::pair<unsigned, double>> runs_;  // first glyph -> last glyph, width
  double fallback_ = 1000;
};

Value const* descendant_of(File const& file, Value const& font) {
  Value const* descendants = file.resolve(font.get("DescendantFonts"));
  if (!descendants || descendants->kind != Value::Kind::Array || descendants->items.size() != 1) return nullptr;
  return &descendants->items[0];
}

// What the pages draw with each two-byte face, read from every content stream the pages reach, and how far each
// glyph's pen actually moved where the page placed the next glyph on its own.
class GlyphScan {
 public:
  explicit GlyphScan(File const& file) : file_(file) {}

  bool scan_pages() {
    for (auto const& [number, object] : file_.objects()) {
      Value const* type = object.value.get("Type");
      if (!type || !type->is_name("Page")) continue;
      if (!scan_page(object.value)) return false;
    }
    return true;
  }

  std::map<int, std::set<unsigned>> const& glyphs() const { return glyphs_; }
  std::set<Value const*> const& scanned_resources() const { return scanned_; }
  // The content streams read (forms, tiling patterns, Type 3 glyph procedures), by object.
  std::set<int> const& scanned_streams() const { return streams_; }
  // Per face and glyph, the advances drawn (thousandths of the size) after the glyph ended its string.
  std::map<int, std::map<unsigned, std::vector<double>>> const& drawn() const { return drawn_; }
  // Glyphs whose width places something after them: inside a string, before a string without a move, in TJ.
  bool placed_by_width(int font, unsigned g) const {
    auto it = locked_.find(font);
    return it != locked_.end() && it->second.count(g);
  }
  // Character or word spacing or scaling: a drawn advance is then not the glyph's alone.
  bool spacing_used() const { return spacing_; }
  Widths const* widths(int font) {
    auto it = widths_.find(font);
    if (it == widths_.end()) {
      std::optional<Widths> w;
      Object const* object = file_.find(font);
      Value const* cid = object ? file_.resolve(descendant_of(file_, object->value)) : nullptr;
      if (cid) w = Widths::read(file_, *cid);
      it = widths_.emplace(font, std::move(w)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

 private:
  static constexpr int kUnset = -2;  // no font chosen yet
  struct TextState {
    int font = kUnset;  // the face: its object, -1 when it is not two-byte
    double size = 0;
  };
  struct Shown {
    int font;
    double size;
    std::vector<unsigned> glyphs;
  };

  bool scan_page(Value const& page) {
    Value const* resources = nullptr;
    Value const* node = &page;
    for (int depth = 0; node && depth < 32 && !resources; ++depth) {
      resources = file_.resolve(node->get("Resources"));
      node = file_.resolve(node->get("Parent"));
    }
    if (Value const* annots = file_.resolve(page.get("Annots")); annots && annots->kind == Value::Kind::Array)
      for (auto const& item : annots->items)
        if (Value const* annot = file_.resolve(&item); annot && annot->get("AP")) return false;
    Value const* contents = file_.resolve(page.get("Contents"));
    if (!contents) return true;
    std::string text;
    auto add = [&](int number) {
      Object const* object = file_.find(number);
      if (!object || !object->has_stream) return false;
      auto decoded = pdf::decode_stream(*object);
      if (!decoded) return false;
      text += *decoded;
      text += '\n';
      return true;
    };
    Value const* direct = page.get("Contents");
    if (direct && direct->kind == Value::Kind::Ref && contents->kind != Value::Kind::Array) {
      if (!add(direct->ref)) return false;
    } else if (contents->kind == Value::Kind::Array) {
      for (auto const& item : contents->items)
        if (item.kind != Value::Kind::Ref || !add(item.ref)) return false;
    } else {
      return false;
    }
    return scan(text, resources, 0);
  }


  // A content stream of its own (a form, a tiling pattern, a Type 3 glyph), read once for each resources it is
  // drawn with. `own` is the stream's /Resources; without them it draws with the resources of its user.
  bool scan_stream(int number, Value const* own, Value const* inherited, int depth) {
    Object const* object = file_.find(number);
    if (!object || !object->has_stream || depth >= kMaxFormDepth) return false;
    Value const* used = own ? own : inherited;
    streams_.insert(number);
    if (!visited_.insert({number, used}).second) return true;
    auto decoded = pdf::decode_stream(*object);
    return decoded && scan(*decoded, used, depth + 1);
  }

  // The object a resource category names: /Font, /XObject, /Pattern, /ExtGState.
  Value const* named(Value const* resources, char const* category, Value const& name) const {
    if (!resources || name.kind != Value::Kind::Name) return nullptr;
    Value const* group = file_.resolve(resources->get(category));
    return group && group->kind == Value::Kind::Dict ? group->get(name.bytes) : nullptr;
  }

  // Every glyph procedure of a Type 3 face, drawn with the face's resources (or, without them, the user's).
  bool scan_type3(Value const& face, Value const* resources, int depth) {
    Value const* procs = file_.resolve(face.get("CharProcs"));
    if (!procs || procs->kind != Value::Kind::Dict) return false;
    Value const* own = file_.resolve(face.get("Resources"));
    for (auto const& [glyph, proc] : procs->entries)
      if (proc.kind != Value::Kind::Ref || !scan_stream(proc.ref, own, resources, depth)) return false;
    return true;
  }

  bool scan(std::string const& content, Value const* resources, int depth) {
    if (resources && resources->kind != Value::Kind::Dict) return false;
    if (resources) scanned_.insert(resources);
    Value const* fonts = resources ? file_.resolve(resources->get("Font")) : nullptr;
    Lexer lexer(content);
    std::vector<Value> operands;
    TextState ts;
    std::vector<TextState> saved;  // q and Q keep the text state with the graphics state
    std::optional<Shown> pending;  // the last string shown, until the next move
    auto lock = [&](int font, unsigned g) {
      if (font >= 0) locked_[font].insert(g);
    };
    auto show = [&](std::string const& bytes) {
      if (ts.font == kUnset || !add_glyphs(ts.font, bytes)) return false;
      if (pending && !pending->glyphs.empty()) lock(pending->font, pending->glyphs.back());
      Shown shown{ts.font, ts.size, {}};
      if (ts.font >= 0)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
          shown.glyphs.push_back(unsigned(static_cast<unsigned char>(bytes[i])) << 8 |
                                 static_cast<unsigned char>(bytes[i + 1]));
      for (std::size_t i = 0; i + 1 < shown.glyphs.size(); ++i) lock(ts.font, shown.glyphs[i]);
      pending = std::move(shown);
      return true;
    };
    for (;;) {
      auto v = lexer.next();
      if (!v) return !lexer.failed();
      if (v->kind != Value::Kind::Keyword) {
        operands.push_back(std::move(*v));
        continue;
      }
      std::string const& op = v->bytes;
      if (op == "BI" || op == "ID") return false;  // inline images hold bytes no lexer may read as tokens
      if (op == "q") {
        if (saved.size() >= 256) return false;
        saved.push_back(ts);
      } else if (op == "Q") {
        if (!saved.empty()) {
          ts = saved.back();
          saved.pop_back();
        }
      } else if (op == "Tf") {
        if (operands.size() != 2 || operands[0].kind != Value::Kind::Name || !fonts || !number_of(operands[1]))
          return false;
        Value const* ref = fonts->get(operands[0].bytes);
        if (!ref) return false;
        ts.font = -1;
        ts.size = *number_of(operands[1]);
        Value const* dict = file_.resolve(ref);
        if (dict && ref->kind == Value::Kind::Ref && subsettable_font_file(file_, *dict)) ts.font = ref->ref;
        // A Type 3 face draws each glyph with a content stream of its own, which may show text in other faces.
        if (Value const* subtype = dict ? dict->get("Subtype") : nullptr;
            subtype && subtype->is_name("Type3") && !scan_type3(*dict, resources, depth))
          return false;
      } else if (op == "Tc" || op == "Tw" || op == "Tz") {
        auto n = operands.size() == 1 ? number_of(operands[0]) : std::nullopt;
        if (!n || *n != (op == "Tz" ? 100 : 0)) spacing_ = true;
      } else if (op == "BT" || op == "ET" || op == "Tm" || op == "T*") {
        pending.reset();
      } else if (op == "Td" || op == "TD") {
        auto tx = operands.size() == 2 ? number_of(operands[0]) : std::nullopt;
        auto ty = operands.size() == 2 ? number_of(operands[1]) : std::nullopt;
        if (pending && tx && ty && *ty == 0 && *tx > 0 && pending->size > 0 && !pending->glyphs.empty()) {
          if (Widths const* w = widths(pending->font)) {
            double before = 0;
            for (std::size_t i = 0; i + 1 < pending->glyphs.size(); ++i)
              before += w->of(pending->glyphs[i]) * pending->size / 1000;
            drawn_[pending->font][pending->glyphs.back()].push_back((*tx - before) / pending->size * 1000);
          }
        }
        pending.reset();
      } else if (op == "Tj" || op == "'" || op == "\"") {
        if (operands.empty() || operands.back().kind != Value::Kind::String) return false;
        if (op != "Tj") pending.reset();  // these move to the next line first
        if (op == "\"") spacing_ = true;
        if (!show(operands.back().bytes)) return false;
      } else if (op == "TJ") {
        if (operands.empty() || operands.back().kind != Value::Kind::Array) return false;
        for (auto const& item : operands.back().items) {
          if (item.kind != Value::Kind::String) continue;
          if (!show(item.bytes)) return false;
          if (pending)
            for (unsigned g : pending->glyphs) lock(pending->font, g);
        }
        pending.reset();
      } else if (op == "Do") {
        pending.reset();
        Value const* ref = operands.size() == 1 ? named(resources, "XObject", operands[0]) : nullptr;
        if (!ref || ref->kind != Value::Kind::Ref) return false;
        Object const* form = file_.find(ref->ref);
        if (!form || !form->has_stream) return false;
        Value const* subtype = form->value.get("Subtype");
        if (subtype && subtype->is_name("Form") &&
            !scan_stream(ref->ref, file_.resolve(form->value.get("Resources")), resources, depth))
          return false;
      } else if ((op == "scn" || op == "SCN") && !operands.empty() && operands.back().kind == Value::Kind::Name) {
        // A tiling pattern paints with a content stream of its own.
        Value const* ref = named(resources, "Pattern", operands.back());
        Value const* pattern = file_.resolve(ref);
        if (!pattern) return false;
        Value const* type = pattern->get("PatternType");
        if (type && type->integer() == 1) {
          Object const* tile = ref->kind == Value::Kind::Ref ? file_.find(ref->ref) : nullptr;
          if (!tile || !tile->has_stream ||
              !scan_stream(ref->ref, file_.resolve(tile->value.get("Resources")), resources, depth))
            return false;
        }
      } else if (op == "gs") {
        // A soft mask is a form drawn through; a graphics state may also choose a face itself.
        Value const* state = operands.size() == 1 ? file_.resolve(named(resources, "ExtGState", operands[0])) : nullptr;
        if (!state || state->kind != Value::Kind::Dict || state->get("Font")) return false;
        Value const* mask = file_.resolve(state->get("SMask"));
        if (mask && mask->kind == Value::Kind::Dict) {
          Value const* group = mask->get("G");
          Object const* form = group && group->kind == Value::Kind::Ref ? file_.find(group->ref) : nullptr;
          if (!form || !scan_stream(group->ref, file_.resolve(form->value.get("Resources")), resources, depth))
            return false;
        } else if (mask && !mask->is_name("None")) {
          return false;
        }
      }
      operands.clear();
    }
  }

  bool add_glyphs(int font, std::string const& bytes) {
    if (font < 0) return true;
    if (bytes.size() % 2) return false;
    auto& set = glyphs_[font];
    for (std::size_t i = 0; i < bytes.size(); i += 2)
      set.insert(unsigned(static_cast<unsigned char>(bytes[i])) << 8 | static_cast<unsigned char>(bytes[i + 1]));
    return true;
  }

  File const& file_;
  std::map<int, std::set<unsigned>> glyphs_;
  std::map<int, std::map<unsigned, std::vector<double>>> drawn_;
  std::map<int, std::set<unsigned>> locked_;
  std::map<int, std::optional<Widths>> widths_;
  bool spacing_ = false;
  std::set<Value const*> scanned_;
  std::set<int> streams_;
  std::set<std::pair<int, Value const*>> visited_;
};

bool names_subsettable_face(File const& file, Value const* resources) {
  Value const* fonts = resources ? file.resolve(resources->get("Font")) : nullptr;
  if (!fonts || fonts->kind != Value::Kind::Dict) return false;
  for (auto const& [name, ref] : fonts->entries) {
    Value const* font = file.resolve(&ref);
    if (font && font->kind == Value::Kind::Dict && subsettable_font_file(file, *font)) return true;
  }
  return false;
}

// Every content stream of the file besides the pages' own: forms (soft masks and appearances among them), tiling
// patterns and Type 3 glyph procedures, each with the resources it names itself (none: it draws with its user's).
std::vector<std::pair<int, Value const*>> content_streams(File const& file) {
  std::vector<std::pair<int, Value const*>> out;
  for (auto const& [number, object] : file.objects()) {
    Value const& v = object.value;
    Value const* subtype = v.get("Subtype");
    Value const* pattern = v.get("PatternType");
    if (object.has_stream && ((subtype && subtype->is_name("Form")) || (pattern && pattern->integer() == 1)))
      out.emplace_back(number, file.resolve(v.get("Resources")));
    if (subtype && subtype->is_name("Type3"))
      if (Value const* procs = file.resolve(v.get("CharProcs")); procs && procs->kind == Value::Kind::Dict)
        for (auto const& [glyph, proc] : procs->entries)
          out.emplace_back(proc.kind == Value::Kind::Ref ? proc.ref : -1, file.resolve(v.get("Resources")));
  }
  return out;
}

// Every resource dictionary in the file that names fonts (pages, forms, patterns, Type 3 faces...).
void font_resources(File const& file, Value const& value, std::vector<Value const*>& out, int depth = 0) {
  if (depth > 32) return;
  if (value.kind == Value::Kind::Dict) {
    if (Value const* fonts = file.resolve(value.get("Font")); fonts && fonts->kind == Value::Kind::Dict)
      out.push_back(&value);
    for (auto const& [key, item] : value.entries) font_resources(file, item, out, depth + 1);
  } else if (value.kind == Value::Kind::Array) {
    for (auto const& item : value.items) font_resources(file, item, out, depth + 1);
  }
}

}  // namespace

std::optional<GlyphUse> read_glyph_use(File const& file) {
  GlyphScan scan(file);
  if (!scan.scan_pages()) return std::nullopt;

  // A content stream that was not read could draw glyphs this pass never saw: with its own resources, when they
  // name a two-byte face; without, with whatever face its user chose. Resources are shared by reference, so that a
  // page's resources were read says nothing about another stream that names them.
  bool any_subsettable = false;
  for (auto const& [number, object] : file.objects())
    any_subsettable = any_subsettable || subsettable_font_file(file, object.value) != 0;
  for (auto const& [number, resources] : content_streams(file)) {
    if (scan.scanned_streams().count(number)) continue;
    if (resources ? names_subsettable_face(file, resources) : any_subsettable) return std::nullopt;
  }
  // Nor may a face be named by resources that no content was read with (a form field's defaults, say).
  std::vector<Value const*> named;
  for (auto const& [number, object] : file.objects()) font_resources(file, object.value, named);
  for (Value const* resources : named)
    if (!scan.scanned_resources().count(resources) && names_subsettable_face(file, resources)) return std::nullopt;

  GlyphUse use;
  use.glyphs = scan.glyphs();

  // The engine lays text out in whole pixels, so a narrow glyph's pen moves further than its width says, and a
  // reader of the text takes the gap after it for a space ("f ull"). Where the next glyph is placed on its own,
  // the width is only read for the text, so it can say how far the pen moved.
  if (!scan.spacing_used()) {
    std::map<int, int> naming;  // descendant face -> the faces that name it
    for (auto const& [number, object] : file.objects())
      if (Value const* d = descendant_of(file, object.value); d && d->kind == Value::Kind::Ref) ++naming[d->ref];
    for (auto const& [font, samples] : scan.drawn()) {
      Object const* type0 = file.find(font);
      Value const* encoding = type0 ? file.resolve(type0->value.get("Encoding")) : nullptr;
      Value const* d = type0 ? descendant_of(file, type0->value) : nullptr;
      Widths const* widths = scan.widths(font);
      if (!encoding || !encoding->is_name("Identity-H") || !d || d->kind != Value::Kind::Ref || naming[d->ref] != 1 ||
          !widths)
        continue;
      std::map<unsigned, double> changes;
      for (auto const& [g, advances] : samples) {
        if (scan.placed_by_width(font, g)) continue;
        std::vector<double> sorted = advances;
        std::sort(sorted.begin(), sorted.end());
        double median = sorted[sorted.size() / 2];
        double width = widths->of(g);
        // Only a rounding's worth wider: a wider move is a real gap (a justified space, a tab stop).
        if (median > width + 10 && median <= width * 1.6 + 50) changes[g] = median;
      }
      if (!changes.empty()) use.widths.emplace(d->ref, widths->written(changes));
    }
  }

  return use;
}

}  // namespace tolv::app_entry::pdf
