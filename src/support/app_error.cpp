/*
 * Turns error kinds and system codes into message text. The io overloads that take a code reduce
 * it to a detail string, message joins that to the kind's fixed wording, and to_ipc_error quotes
 * the result.
 */
#include "support/app_error.hpp"

#include <cstring>

#include "support/text.hpp"

namespace tolv {

std::string system_error_text(int err) {
  // strerrordesc_np is never translated, whatever the locale.
  char const* desc = strerrordesc_np(err);
  // A code the C library does not know yields null, so 9999 reads "Unknown error (os error 9999)".
  std::string text = desc ? desc : "Unknown error";
  text += " (os error " + std::to_string(err) + ")";
  return text;
}

AppError AppError::io(std::error_code ec) {
  // In these two categories the value is an errno on Linux. Numbers of other categories mean
  // something else, so their own message is used.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return io(system_error_text(ec.value()));
  return io(ec.message());
}

AppError AppError::io_errno(int err) { return io(system_error_text(err)); }

std::string AppError::message() const {
  switch (kind_) {
    case Kind::UnsupportedDocument: return "path is not a supported Markdown file";
    case Kind::MissingDocumentPath: return "document path is required";
    case Kind::Io: return "file operation failed: " + detail_;
    case Kind::AppDataUnavailable: return "app data path is unavailable";
    case Kind::UnsupportedImage: return "unsupported image type";
    case Kind::OutsideDocumentFolder: return "linked document must stay inside the current document folder";
    case Kind::ReadOnly: return "document is read only";
    case Kind::ExportTargetIsSource: return "export path must be different from the current document";
    case Kind::AiUnavailable: return "AI is unavailable: " + detail_;
    case Kind::FontDiscovery: return "font discovery failed: " + detail_;
  }
  return {};
}

std::string AppError::to_ipc_error() const { return text::json_quote(message()); }

}  // namespace tolv
