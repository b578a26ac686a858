// Printed PDF files, damaged at random, through the pass that cuts their faces down: it either declines or writes
// a file that reads again, with as many objects as it read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdf_export/pdf_fonts.hpp"
#include "pdf_export/pdf_objects.hpp"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string_view bytes(reinterpret_cast<char const*>(data), size);
  auto compacted = tolv::app_entry::compact_pdf_fonts(bytes);
  if (!compacted) return 0;
  auto before = tolv::app_entry::pdf::File::read(bytes);
  auto after = tolv::app_entry::pdf::File::read(compacted->bytes);
  if (!before || !after || before->objects().size() != after->objects().size()) std::abort();
  return 0;
}
