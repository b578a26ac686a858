#pragma once
// A document's images kept beside it: picked images referenced where they lie inside the document's folder or
// copied into "<stem>.assets", pasted and generated images stored there, and the Markdown reference to insert.
// The assets folder is made and used only as a real folder inside the document's folder, reached without a link:
// one that is a symbolic link (wherever it leads) is AppError::outside_document_folder(), nothing written.
#include <optional>
#include <string>
#include <string_view>

#include "records/document_records.hpp"
#include "support/app_error.hpp"

namespace tolv::asset_resolver {

// insert_image: a relative reference for an image inside the document's folder, otherwise a copy in the assets
// folder. The caller has already checked the active document and the image approval.
AppResult<records::ImageInsertResult> attach_image_file(std::string const& document_path,
                                                        std::string const& image_path,
                                                        std::optional<std::string> const& alt_text);

// insert_clipboard_image: "data:<mime>;base64,<padded standard Base64>" for one of the four lower-case MIME texts,
// stored as pasted-image.<ext>.
AppResult<records::ImageInsertResult> save_pasted_image(std::string const& document_path, std::string_view mime,
                                                        std::string_view data_url);

// A generated png, jpeg or webp whose bytes carry the type's signature, stored as generated-image.<ext>.
AppResult<records::ImageInsertResult> save_generated_image(std::string const& document_path, std::string_view mime,
                                                           std::string_view bytes, std::string const& alt_text);

// Writes `bytes` to a new file under a free name in the document's assets folder.
AppResult<records::ImageInsertResult> store_image_bytes(std::string const& document_path, std::string_view stem,
                                                        std::string_view extension, std::string const& alt_text,
                                                        std::string_view bytes);

// "![alt](ref)": "]" in the alt becomes "\]"; the reference gets "./" unless it starts with ".", then " " -> "%20"
// and ")" -> "%29".
std::string format_image_reference(std::string_view alt_text, std::string_view relative_path);

// The assets folder of a document: "<stem>.assets" inside `document_folder` ("document" for a missing or
// non-UTF-8 stem).
std::string document_assets_dir(std::string_view document_path, std::string_view document_folder);

// "<stem>.<ext>", else "<stem>-1.<ext>", "<stem>-2.<ext>", ...: the first name with no entry (links followed).
std::string free_image_path(std::string_view folder, std::string_view stem, std::string_view extension);

// The image's stem ("image" when missing or not UTF-8) with "-" and "_" turned into spaces.
std::string default_image_alt_text(std::string_view image_path);

}  // namespace tolv::asset_resolver
