#pragma once
// Requests of the online features, read from command arguments, and the bodies sent to the service. Their JSON
// forms are described in records/record_descriptors.hpp.
#include <optional>
#include <string>
#include <vector>

namespace tolv::records {

struct AiEditDocumentContext {
  std::string title;
  std::vector<std::string> heading_path;
  bool operator==(AiEditDocumentContext const&) const = default;
};

struct AiEditContext {
  std::string before;
  std::string selection;
  std::string after;
  bool operator==(AiEditContext const&) const = default;
};

// The argument `request` of ai_edit_markdown; also written, unchanged, as the body of the edit stream request.
struct AiEditRequest {
  std::string request_id;
  std::string prompt;
  std::string locale;
  AiEditDocumentContext document;
  AiEditContext context;
  bool operator==(AiEditRequest const&) const = default;
};

struct AiImageGenerationContext {
  std::string selection;
  bool operator==(AiImageGenerationContext const&) const = default;
};

// The argument `request` of ai_generate_image.
struct AiImageGenerationRequest {
  std::string request_id;
  std::string prompt;
  std::string locale;
  AiEditDocumentContext document;
  AiImageGenerationContext context;
  bool operator==(AiImageGenerationRequest const&) const = default;
};

// The argument `request` of import_document_as_markdown.
struct ImportDocumentRequest {
  std::string path;
  std::optional<std::string> request_id;
  bool operator==(ImportDocumentRequest const&) const = default;
};

// The inner object `tolv_context` of the image request body.
struct AiImageTolvContext {
  std::string locale;
  AiEditDocumentContext document;
  AiImageGenerationContext context;  // the trimmed selection
  bool operator==(AiImageTolvContext const&) const = default;
};

// The body of the image request (written only). `tolv_context` is left out entirely when none.
struct AiImageRequestBody {
  std::string prompt;  // trimmed
  std::string request_id;
  std::optional<AiImageTolvContext> tolv_context;
  bool operator==(AiImageRequestBody const&) const = default;
};

// The answer of ai_edit_markdown.
struct AiEditResult {
  std::string markdown;
  bool operator==(AiEditResult const&) const = default;
};

// Builds the image body from a request: the prompt trimmed of Unicode white space; a context only when the trimmed
// selection is not empty (it then carries the trimmed selection, the locale and the document as they came).
AiImageRequestBody make_ai_image_request_body(AiImageGenerationRequest const& request);

}  // namespace tolv::records
