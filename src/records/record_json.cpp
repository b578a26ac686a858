/*
 * Finds the position of a settings key among the described fields and the enumerator that belongs
 * to a text. Both searches walk the descriptor tables from the front and stop at the first exact
 * match, so a changed table needs no change here.
 */
#include "records/record_json.hpp"

namespace tolv::records {

namespace {

template <class E>
std::optional<E> enum_from_name(std::string_view name) {
  auto const& names = EnumTraits<E>::names;
  // The index itself becomes the enumerator: "wide" stands third for PdfMargin, so it yields value
  // 2.
  for (size_t i = 0; i < std::size(names); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

std::optional<size_t> app_settings_field_index(std::string_view key) {
  auto fields = RecordTraits<AppSettings>::desc().fields;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].key == key) return i;
  return std::nullopt;
}

std::optional<LineEnding> line_ending_from_name(std::string_view n) { return enum_from_name<LineEnding>(n); }
std::optional<EncodingKind> encoding_kind_from_name(std::string_view n) { return enum_from_name<EncodingKind>(n); }
std::optional<PdfPaper> pdf_paper_from_name(std::string_view n) { return enum_from_name<PdfPaper>(n); }
std::optional<PdfOrientation> pdf_orientation_from_name(std::string_view n) {
  return enum_from_name<PdfOrientation>(n);
}
std::optional<PdfMargin> pdf_margin_from_name(std::string_view n) { return enum_from_name<PdfMargin>(n); }

}  // namespace tolv::records
