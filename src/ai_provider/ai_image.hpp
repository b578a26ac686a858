#pragma once
// AI image generation: one JSON request, one JSON answer holding the image as Base64, the bytes checked and
// stored beside the document through the asset resolver. No progress events.
#include <functional>
#include <string>
#include <string_view>

#include "records/ai_records.hpp"
#include "records/document_records.hpp"
#include "records/settings_records.hpp"
#include "support/app_error.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::ai_provider {

inline constexpr size_t kMaxGeneratedImageBytes = 10'485'760;

struct DecodedImage {
  std::string mime;
  std::string bytes;
};
// Strict standard Base64 of one whole PNG, JPEG or WebP (decoded to its end) of at most 10 MiB.
AppResult<DecodedImage> decode_ai_image(std::string_view base64_text);
// The prompt's words joined by one space, cut to 80 code points; "Generated image" when empty.
std::string generated_image_alt_text(std::string_view prompt);

struct AiImageDeps {
  zarn_auth::ZarnSessions& sessions;
  std::function<AppResult<records::AppSettings>()> load_settings;
  // Whether the document is still the one open in the calling window.
  std::function<bool()> still_active;
};

// From the settings on; `document` is normalised and was the calling window's active document.
AppResult<records::ImageInsertResult> run_ai_image(AiImageDeps const& deps, std::string const& document,
                                                   records::AiImageGenerationRequest const& request);

}  // namespace tolv::ai_provider
