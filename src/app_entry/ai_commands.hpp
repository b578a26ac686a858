#pragma once
// Bodies of the AI edit, the image generation and the document import, over the program's Zarn sessions.
#include "command_seams/services.hpp"

namespace tolv::app_entry {

BodyResult ai_edit_markdown_body(CommandCall const& call, records::AiEditRequest const& request);
BodyResult ai_generate_image_body(CommandCall const& call, std::string const& document_path,
                                  records::AiImageGenerationRequest const& request);
BodyResult import_document_as_markdown_body(CommandCall const& call, records::ImportDocumentRequest const& request);

}  // namespace tolv::app_entry
