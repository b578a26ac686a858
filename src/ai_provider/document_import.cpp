/*
 * Uploads a local file to the conversion service and turns the returned Markdown into a document
 * snapshot. The request id, extension, path and file size are checked before a session is asked
 * for. The file is then read and sent as a multipart form; a 401 or 403 leads to one renewed
 * session and one second send, which reads the file again. The answer must have a 2xx status, fit
 * the size cap, parse, and hold Markdown that is not blank.
 */
#include "ai_provider/document_import.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ai_provider/request_limits.hpp"
#include "ai_provider/service_body.hpp"
#include "documents/document_store.hpp"
#include "records/record_json.hpp"
#include "support/extensions.hpp"
#include "support/path_keys.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"

namespace tolv::ai_provider {

using namespace tolv::text;

namespace {

AppError unavailable(std::string_view text) { return AppError::ai_unavailable(std::string(text)); }
bool is_refusal(long status) { return status == 401 || status == 403; }
bool is_session_message(AppError const& error) {
  return error.kind() == AppError::Kind::AiUnavailable &&
         (error.detail() == "Stored Zarn session is invalid." || error.detail() == "Zarn sign-in is required.");
}

// The directory part is cut off first, so a dot in a folder name is not taken for an extension.
// "/a.b/file" and ".profile" give nothing, "x.tar.GZ" gives "GZ", and "x." gives an empty text.
std::string_view last_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The whole file, read again for every send. A file that grew past the cap since it was measured is refused
// with the size message, so memory stays bounded.
AppResult<std::shared_ptr<std::string const>> read_import_file(std::string const& path) {
  // c_str() ends at the first NUL for the system call, so such a path would open a different file
  // than the one named.
  if (path.find('\0') != std::string::npos) return unexpected(AppError::io_errno(EINVAL));
  // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO since it was
  // checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return unexpected(AppError::io_errno(errno));
  auto data = std::make_shared<std::string>();
  struct stat st{};
  // The reported size only sets the reservation, capped at the limit; the loop below reads to the
  // real end whatever fstat said.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data->reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxImportFileBytes) + 1);
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may overwrite errno, so the cause of the failed read is saved first.
      int err = errno;
      ::close(fd);
      return unexpected(AppError::io_errno(err));
    }
    if (n == 0) break;
    data->append(buffer, static_cast<size_t>(n));
    // The test follows each append, so the buffer passes the cap by at most one read of 65,536
    // bytes before the file is refused.
    if (data->size() > kMaxImportFileBytes) {
      ::close(fd);
      return unexpected(unavailable("Document import file size is not supported."));
    }
  }
  ::close(fd);
  // The file may have been emptied after the caller measured it.
  if (data->empty()) return unexpected(unavailable("Document import file size is not supported."));
  return std::shared_ptr<std::string const>(std::move(data));
}

using Stream = std::unique_ptr<zarn_auth::ResponseStream>;

AppResult<Stream> send_document_parse_request(zarn_auth::ServiceConfig const& config, std::string const& path,
                                              std::string const& file_name,
                                              std::optional<std::string> const& request_id,
                                              zarn_auth::ZarnAccess const& access) {
  // Reading comes before the request is built, so an unreadable file fails with its own error and
  // nothing is sent.
  auto bytes = read_import_file(path);
  if (!bytes) return unexpected(bytes.error());
  auto built = zarn_auth::ServiceRequest::start(config, "POST", service_address(access.base, "/api/ai/parse"),
                                                config.timeouts.ai_request);
  if (!built) return unexpected(built.error());
  auto text = [](std::string value) { return std::make_shared<std::string const>(std::move(value)); };
  std::vector<zarn_auth::FormPart> parts;
  parts.push_back({"document", file_name, *bytes});
  parts.push_back({"model", std::nullopt, text("upstage-document-parse")});
  parts.push_back({"output_format", std::nullopt, text("markdown")});
  // An absent or blank id is left out of the form rather than sent as an empty field.
  if (request_id && !is_blank(*request_id)) parts.push_back({"request_id", std::nullopt, text(*request_id)});
  built->bearer(access.access_token).form(std::move(parts));
  auto stream = built->open_stream();
  if (!stream) {
    if (stream.error() == zarn_auth::HttpFailure::ClientUnavailable)
      return unexpected(unavailable("Document import client unavailable."));
    return unexpected(unavailable("Document import request failed."));
  }
  return std::move(*stream);
}

}  // namespace

// Only the extension of the user's file name reaches the service: "/home/Report.PDF" is sent as
// "document.pdf". A missing, blank or invalid UTF-8 extension falls back to the fixed name.
std::string import_upload_file_name(std::string_view path) {
  std::string_view extension = last_extension(path);
  if (extension.empty() || !is_valid_utf8(extension) || is_blank(extension)) return "document.bin";
  std::string out = "document.";
  // Only A to Z are lowered, independent of the locale; the bytes of other characters pass through
  // unchanged.
  for (char c : extension) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

AppResult<records::DocumentSnapshot> run_document_import(zarn_auth::ZarnSessions& sessions, std::string const& path,
                                                         std::optional<std::string> const& request_id) {
  // The id is optional here, so an absent or blank one is accepted and only its length is limited.
  if (request_id && char_count(*request_id) > kMaxRequestIdChars)
    return unexpected(unavailable("Document import request id is invalid."));
  if (!has_extension_in(path, IMPORT_SOURCE_EXTENSIONS)) return unexpected(AppError::unsupported_document());
  auto normalized = normalize_path(path);
  if (!normalized) return unexpected(AppError::io(normalized.error()));
  struct stat st{};
  if (normalized->find('\0') != std::string::npos) return unexpected(AppError::io_errno(EINVAL));
  if (::stat(normalized->c_str(), &st) != 0) return unexpected(AppError::io_errno(errno));
  // Exactly 52,428,800 bytes pass and one more is refused. Sizes below 1 are ruled out before the
  // cast, so a negative value cannot turn into a huge unsigned one.
  if (!S_ISREG(st.st_mode) || st.st_size < 1 || static_cast<uint64_t>(st.st_size) > kMaxImportFileBytes)
    return unexpected(unavailable("Document import file size is not supported."));
  auto base = sessions.base_url();
  if (!base) return unexpected(base.error());
  auto access = sessions.ensure_session(*base);
  if (!access) return unexpected(access.error());
  auto const& config = sessions.config();
  std::string file_name = import_upload_file_name(*normalized);

  // The status of this first answer is judged here, since the send reports an error only when no
  // stream could be opened.
  auto stream = send_document_parse_request(config, *normalized, file_name, request_id, *access);
  if (!stream) return unexpected(stream.error());
  if (is_refusal((*stream)->status())) {
    stream->reset();
    auto renewed = sessions.renew_session(*base);
    if (!renewed) {
      if (is_session_message(renewed.error())) return unexpected(unavailable("Zarn sign-in is required."));
      return unexpected(renewed.error());
    }
    // The token and base now come from the renewed session, while the path and upload name stay
    // the same.
    stream = send_document_parse_request(config, *normalized, file_name, request_id, *renewed);
    if (!stream) return unexpected(stream.error());
    if (is_refusal((*stream)->status())) {
      (void)sessions.clear_session(renewed->generation, renewed->base);
      return unexpected(unavailable("Zarn sign-in is required."));
    }
  }
  // Refusals are already dealt with above, so this catches the other statuses outside 2xx,
  // including redirects that reach this point.
  if ((*stream)->status() < 200 || (*stream)->status() > 299)
    return unexpected(unavailable("Document import was rejected."));
  auto body = read_limited_body(**stream, kMaxServiceAnswerBytes, config.timeouts.stream_chunk);
  // The body is an owned copy by now, so the stream can go before parsing starts.
  stream->reset();
  if (!body) {
    return unexpected(unavailable(body.error() == BodyFailure::TooLarge ? "Document import response was too large."
                                                                        : "Document import response was invalid."));
  }
  auto parsed = records::parse_zarn_parse_response(*body);
  if (!parsed) return unexpected(unavailable("Document import response was invalid."));
  // A well-formed answer without visible text counts as a failure, so no empty document is made
  // from it.
  if (is_blank(parsed->output.markdown)) return unexpected(unavailable("Document import produced no Markdown."));
  return documents::imported_document_snapshot(parsed->output.markdown, *normalized, request_id);
}

}  // namespace tolv::ai_provider
