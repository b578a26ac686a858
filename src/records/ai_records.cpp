/*
 * Copies an image request into the body to send, trimming prompt and selection; locale and
 * document go along only when some selection is left after trimming.
 */
#include "records/ai_records.hpp"

#include "support/text.hpp"

namespace tolv::records {

AiImageRequestBody make_ai_image_request_body(AiImageGenerationRequest const& request) {
  AiImageRequestBody body;
  body.prompt = std::string(text::trim(request.prompt));
  body.request_id = request.request_id;
  std::string_view selection = text::trim(request.context.selection);
  if (!selection.empty()) {
    body.tolv_context = AiImageTolvContext{request.locale, request.document, {std::string(selection)}};
  }
  return body;
}

}  // namespace tolv::records
