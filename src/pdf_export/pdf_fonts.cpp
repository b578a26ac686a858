#include "pdf_export/pdf_fonts.hpp"

#include <hb-subset.h>
#include <hb.h>

#include <map>
#include <set>

#include "pdf_export/pdf_glyphs.hpp"
#include "pdf_export/pdf_objects.hpp"
#include "pdf_export/pdf_text_map.hpp"

namespace tolv::app_entry {

namespace {

using pdf::File;
using pdf::Object;
using pdf::Value;

struct Hb {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  hb_subset_input_t* input = nullptr;
  hb_face_t* subset = nullptr;
  hb_blob_t* result = nullptr;
  hb_set_t* all = nullptr;
  ~Hb() {
    hb_blob_destroy(result);
    hb_face_destroy(subset);
    hb_subset_input_destroy(input);
    hb_set_destroy(all);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

// The face cut down to the glyphs drawn, each at its old number.
std::optional<std::string> subset_face(std::string const& program, std::set<unsigned> const& glyphs) {
  Hb hb;
  hb.blob = hb_blob_create(program.data(), unsigned(program.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb.face = hb_face_create(hb.blob, 0);
  unsigned count = hb_face_get_glyph_count(hb.face);
  if (count == 0) return std::nullopt;
  for (unsigned g : glyphs)
    if (g >= count) return std::nullopt;
  hb.input = hb_subset_input_create_or_fail();
  if (!hb.input) return std::nullopt;
  hb_set_t* keep = hb_subset_input_glyph_set(hb.input);
  hb_set_add(keep, 0);
  for (unsigned g : glyphs) hb_set_add(keep, g);
  // The character map keeps what the kept glyphs stand for, so a reader that looks there still finds it.
  hb.font = hb_font_create(hb.face);
  hb.all = hb_set_create();
  hb_face_collect_unicodes(hb.face, hb.all);
  hb_set_t* unicodes = hb_subset_input_unicode_set(hb.input);
  for (hb_codepoint_t u = HB_SET_VALUE_INVALID; hb_set_next(hb.all, &u);) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(hb.font, u, &g) && glyphs.count(g)) hb_set_add(unicodes, u);
  }
  // A printed page is already shaped: the layout tables only draw more glyphs into the subset.
  hb_set_t* drop = hb_subset_input_set(hb.input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (auto tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                   HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
                   HB_TAG('k', 'e', 'r', 'n'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('k', 'e', 'r', 'x')})
    hb_set_add(drop, tag);
  hb_subset_input_set_flags(hb.input, HB_SUBSET_FLAGS_RETAIN_GIDS);
  hb.subset = hb_subset_or_fail(hb.face, hb.input);
  if (!hb.subset) return std::nullopt;
  hb.result = hb_face_reference_blob(hb.subset);
  unsigned length = 0;
  char const* data = hb_blob_get_data(hb.result, &length);
  // Glyphs keep their numbers: the cut face ends at the last glyph kept.
  unsigned highest = glyphs.empty() ? 0 : *glyphs.rbegin();
  if (!data || length == 0 || hb_face_get_glyph_count(hb.subset) <= highest) return std::nullopt;
  return std::string(data, length);
}

}  // namespace

std::optional<PdfCompaction> compact_pdf_fonts(std::string_view bytes) {
  auto file = File::read(bytes);
  if (!file) return std::nullopt;
  auto use = pdf::read_glyph_use(*file);
  if (!use) return std::nullopt;

  // Each embedded program, with the glyphs of every face that uses it; one used from elsewhere stays whole.
  std::map<int, std::set<unsigned>> per_program;
  std::map<int, int> users;
  for (auto const& [number, object] : file->objects()) {
    if (Value const* program = object.value.get("FontFile2"); program && program->kind == Value::Kind::Ref)
      ++users[program->ref];
  }
  std::map<int, int> qualified;
  for (auto const& [number, object] : file->objects()) {
    Value const* type = object.value.get("Type");
    if (!type || !type->is_name("Font")) continue;
    int program = pdf::subsettable_font_file(*file, object.value);
    if (!program) continue;
    ++qualified[program];
    auto& set = per_program[program];
    if (auto drawn = use->glyphs.find(number); drawn != use->glyphs.end())
      set.insert(drawn->second.begin(), drawn->second.end());
  }

  PdfCompaction result;
  for (auto& [program, glyphs] : per_program) {
    if (users[program] != qualified[program]) continue;  // a descriptor this pass does not know shares it
    Object* stream = file->find(program);
    auto decoded = pdf::decode_stream(*stream);
    if (!decoded) continue;
    auto cut = subset_face(*decoded, glyphs);
    if (!cut || cut->size() >= decoded->size()) continue;
    if (!pdf::encode_stream(*stream, *cut)) continue;
    stream->value.set("Length1", pdf::number_value(static_cast<long long>(cut->size())));
    ++result.fonts_subset;
  }

  // Widths that say how far the pen moved, where a reader of the text would otherwise split words.
  for (auto& [number, widths] : use->widths) {
    Object* cid = file->find(number);
    if (!cid) continue;
    cid->value.set("W", std::move(widths));
    cid->changed = true;
    ++result.widths_mended;
  }

  for (auto& [number, object] : file->objects()) {
    Value const* type = object.value.get("Type");
    Value const* map = object.value.get("ToUnicode");
    if (!type || !type->is_name("Font") || !map || map->kind != Value::Kind::Ref) continue;
    Object* stream = file->find(map->ref);
    if (!stream || !stream->has_stream || stream->changed) continue;
    auto decoded = pdf::decode_stream(*stream);
    if (!decoded) continue;
    auto mended = pdf::mended_text_map(*decoded);
    if (mended && pdf::encode_stream(*stream, *mended)) ++result.text_maps_mended;
  }

  if (result.fonts_subset == 0 && result.text_maps_mended == 0 && result.widths_mended == 0) return std::nullopt;
  result.bytes = file->write();
  return result;
}

}  // namespace tolv::app_entry
