// Any bytes, decoded lossily as the document store does, must render without crashing, and no script-capable
// markup may survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markdown_renderer/render_document.hpp"
#include "support/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string source = tolv::text::lossy_utf8(std::string_view(reinterpret_cast<char const*>(data), size));
  auto rendered = tolv::markdown_renderer::render_document(source);
  std::string lower = tolv::text::ascii_lowercase(rendered.html);
  if (lower.find("<script") != std::string::npos || lower.find("onerror=") != std::string::npos ||
      lower.find("href=\"javascript:") != std::string::npos) {
    std::abort();
  }
  return 0;
}
