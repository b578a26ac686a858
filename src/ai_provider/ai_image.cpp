/*
 * Turns one prompt into an image stored beside a document. The request passes the settings, size
 * limits and cancellation check before a session is obtained and the POST is sent; a 401 or 403
 * leads to one renewed session and one second send. The answer is read under a size cap, parsed,
 * decoded from Base64 and checked as a real image. Cancellation and the still-active check are
 * looked at again just before saving, so that an answer nobody waits for leaves no file.
 */
#include "ai_provider/ai_image.hpp"

#include "ai_provider/cancellation.hpp"
#include "ai_provider/request_limits.hpp"
#include "ai_provider/service_body.hpp"
#include "asset_resolver/image_types.hpp"
#include "asset_resolver/local_images.hpp"
#include "records/json.hpp"
#include "records/record_descriptors.hpp"
#include "records/record_json.hpp"
#include "support/base64.hpp"
#include "support/text.hpp"

namespace tolv::ai_provider {

using namespace tolv::text;

namespace {

AppError unavailable(std::string_view text) { return AppError::ai_unavailable(std::string(text)); }
bool is_refusal(long status) { return status == 401 || status == 403; }

using Stream = std::unique_ptr<zarn_auth::ResponseStream>;

// A refused or failed HTTP status still comes back as a stream, because only a request that could
// not be opened is an error here. The caller needs that difference to decide about the second
// send.
AppResult<Stream> request_ai_image(zarn_auth::ServiceConfig const& config, std::string_view base,
                                   std::string_view token, records::AiImageGenerationRequest const& request) {
  auto built = zarn_auth::ServiceRequest::start(config, "POST", service_address(base, "/api/ai/image"),
                                                config.timeouts.ai_request);
  if (!built) return unexpected(built.error());
  built->bearer(token).json_body(records::write_json(records::make_ai_image_request_body(request)));
  auto stream = built->open_stream();
  if (!stream) {
    if (stream.error() == zarn_auth::HttpFailure::ClientUnavailable) return unexpected(unavailable("AI client unavailable."));
    return unexpected(unavailable("AI image request failed."));
  }
  return std::move(*stream);
}

AppResult<DecodedImage> read_ai_image_response(zarn_auth::ResponseStream& stream, std::chrono::milliseconds wait) {
  if (stream.status() < 200 || stream.status() > 299) return unexpected(unavailable("AI image provider rejected the request."));
  auto body = read_limited_body(stream, kMaxServiceAnswerBytes, wait);
  if (!body) {
    return unexpected(unavailable(body.error() == BodyFailure::TooLarge ? "AI image response was too large."
                                                                        : "AI image response was invalid."));
  }
  auto parsed = records::parse_zarn_image_response(*body);
  if (!parsed) return unexpected(unavailable("AI image response was invalid."));
  // The first "base64" entry decides the outcome: if it fails to decode, later entries are not
  // tried. Entries of another type are passed over.
  for (auto const& entry : parsed->data)
    if (entry.type == "base64") return decode_ai_image(entry.value);
  return unexpected(unavailable("AI image response was invalid."));
}

// The test compares the exact detail texts, so rewording either message where it is raised would
// stop it from matching here. Both cases are then reported as a required sign-in, while other
// renewal errors reach the caller unchanged.
bool is_session_message(AppError const& error) {
  return error.kind() == AppError::Kind::AiUnavailable &&
         (error.detail() == "Stored Zarn session is invalid." || error.detail() == "Zarn sign-in is required.");
}

}  // namespace

AppResult<DecodedImage> decode_ai_image(std::string_view text) {
  auto bytes = base64::decode(text);
  if (!bytes) return unexpected(unavailable("AI image response was invalid."));
  if (bytes->size() > kMaxGeneratedImageBytes) return unexpected(unavailable("AI image response was too large."));
  std::string_view b = *bytes;
  std::string mime;
  // The kind comes from the bytes, not from anything the answer claims. In WebP the four bytes
  // after "RIFF" hold a length that differs per file, so the comparison skips from offset 4 to 8.
  if (b.size() >= 8 && b.starts_with("\x89PNG\r\n\x1a\n")) mime = "image/png";
  else if (b.size() >= 3 && b.starts_with("\xFF\xD8\xFF")) mime = "image/jpeg";
  else if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") mime = "image/webp";
  else return unexpected(unavailable("AI image response was invalid."));
  // The first bytes only name the kind: the whole image must decode as one, or a page or a script behind an image
  // signature would be stored as a picture.
  if (!asset_resolver::image_bytes_match_mime(mime, b)) return unexpected(unavailable("AI image response was invalid."));
  // b is a view into these bytes, so the move must stay behind the last check that reads b.
  return DecodedImage{std::move(mime), std::move(*bytes)};
}

// Walks the prompt one code point at a time and holds a gap back until another visible character
// follows. For "  a  cat" the leading gap is dropped, the inner one becomes one space, and the
// result is "a cat" with a count of 5.
std::string generated_image_alt_text(std::string_view prompt) {
  std::string joined;
  size_t count = 0;
  bool space = false;
  for (size_t i = 0; i < prompt.size();) {
    size_t len = 1;
    auto lead = static_cast<unsigned char>(prompt[i]);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // A sequence cut off at the end of the prompt claims more bytes than remain; the clamp keeps
    // the index within the text.
    len = std::min(len, prompt.size() - i);
    std::string_view cp = prompt.substr(i, len);
    i += len;
    if (trim(cp).empty()) {
      space = !joined.empty();
      continue;
    }
    if (space) {
      // The joining space counts towards the 80 as well, so the limit is tested before the space
      // and again before the character.
      if (count == 80) break;
      joined += ' ';
      ++count;
      space = false;
    }
    if (count == 80) break;
    joined += cp;
    ++count;
  }
  return joined.empty() ? std::string("Generated image") : joined;
}

AppResult<records::ImageInsertResult> run_ai_image(AiImageDeps const& deps, std::string const& document,
                                                   records::AiImageGenerationRequest const& request) {
  auto settings = deps.load_settings();
  if (!settings) return unexpected(settings.error());
  if (!settings->ai_enabled) return unexpected(unavailable("AI editing is disabled."));
  if (auto valid = validate_ai_image_request(request); !valid) return unexpected(valid.error());
  // Taking the id also removes it, so a cancellation that arrived before the start stops one run
  // only.
  if (take_ai_cancellation(request.request_id)) return unexpected(unavailable("AI request canceled."));
  auto base = deps.sessions.base_url();
  if (!base) return unexpected(base.error());
  auto access = deps.sessions.ensure_session(*base);
  if (!access) return unexpected(access.error());
  auto const& config = deps.sessions.config();

  auto stream = request_ai_image(config, access->base, access->access_token, request);
  if (!stream) return unexpected(stream.error());
  if (is_refusal((*stream)->status())) {
    // The refused answer is released before the renewal, so it is not held open while the session
    // is renewed.
    stream->reset();
    auto renewed = deps.sessions.renew_session(*base);
    if (!renewed) {
      if (is_session_message(renewed.error())) return unexpected(unavailable("Zarn sign-in is required."));
      return unexpected(renewed.error());
    }
    stream = request_ai_image(config, renewed->base, renewed->access_token, request);
    if (!stream) return unexpected(stream.error());
    // A second refusal comes despite a fresh token, so there is no third try; the session just
    // renewed is cleared.
    if (is_refusal((*stream)->status())) {
      (void)deps.sessions.clear_session(renewed->generation, renewed->base);
      return unexpected(unavailable("Zarn sign-in is required."));
    }
  }
  auto image = read_ai_image_response(**stream, config.timeouts.stream_chunk);
  stream->reset();
  if (!image) return unexpected(image.error());
  // A cancellation that arrives during the request or the reading is noticed only here, after the
  // image is complete but before it is saved.
  if (take_ai_cancellation(request.request_id)) return unexpected(unavailable("AI request canceled."));
  // An empty still_active means no check is wanted; calling an empty std::function would throw.
  if (deps.still_active && !deps.still_active()) return unexpected(AppError::outside_document_folder());
  return asset_resolver::save_generated_image(document, image->mime, image->bytes,
                                              generated_image_alt_text(request.prompt));
}

}  // namespace tolv::ai_provider
