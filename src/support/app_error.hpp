#pragma once
// The one error type of the document, file and AI operations. Only its message text crosses to the page.
#include <string>
#include <system_error>

#include "support/expected.hpp"

namespace tolv {

class AppError {
 public:
  enum class Kind {
    UnsupportedDocument,
    MissingDocumentPath,
    Io,
    AppDataUnavailable,
    UnsupportedImage,
    OutsideDocumentFolder,
    ReadOnly,
    ExportTargetIsSource,
    AiUnavailable,
    FontDiscovery,
  };

  static AppError unsupported_document() { return AppError(Kind::UnsupportedDocument); }
  static AppError missing_document_path() { return AppError(Kind::MissingDocumentPath); }
  // `detail` is the I/O error's own text ("No such file or directory (os error 2)", "target path already exists").
  static AppError io(std::string detail) { return AppError(Kind::Io, std::move(detail)); }
  static AppError io(std::error_code ec);
  static AppError io_errno(int err);  // from an errno value
  static AppError app_data_unavailable() { return AppError(Kind::AppDataUnavailable); }
  static AppError unsupported_image() { return AppError(Kind::UnsupportedImage); }
  static AppError outside_document_folder() { return AppError(Kind::OutsideDocumentFolder); }
  static AppError read_only() { return AppError(Kind::ReadOnly); }
  static AppError export_target_is_source() { return AppError(Kind::ExportTargetIsSource); }
  static AppError ai_unavailable(std::string text) { return AppError(Kind::AiUnavailable, std::move(text)); }
  static AppError font_discovery(std::string text) { return AppError(Kind::FontDiscovery, std::move(text)); }

  Kind kind() const { return kind_; }
  std::string const& detail() const { return detail_; }
  // The fixed message, with the detail after ": " for the three cases that carry one.
  std::string message() const;
  // The command's error value: the message as a JSON string ("\"document is read only\"").
  std::string to_ipc_error() const;

  bool operator==(AppError const&) const = default;

 private:
  explicit AppError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using AppResult = Expected<T, AppError>;

// The system's text for an errno value in English with its code, as "No such file or directory (os error 2)";
// never translated through the locale.
std::string system_error_text(int err);

}  // namespace tolv
