/*
 * Runs one AI edit request and turns the provider's server-sent events into events for the
 * listener plus one final result. run_ai_edit checks settings and request, gets a session, opens
 * the stream, and after a 401 or 403 renews the session and tries once more. The response chunks
 * then go through AiStreamReader, which cuts them into lines, gathers data lines into events and
 * builds up the answer text. Inside the reader an empty optional means "keep reading", while a
 * value, be it text or error, ends the stream.
 */
#include "ai_provider/ai_edit_stream.hpp"

#include <array>

#include "ai_provider/cancellation.hpp"
#include "ai_provider/request_limits.hpp"
#include "records/json.hpp"
#include "records/record_descriptors.hpp"
#include "support/text.hpp"
#include "zarn_auth/http_request.hpp"

namespace tolv::ai_provider {

using namespace tolv::text;

namespace {

AppError unavailable(std::string_view text) { return AppError::ai_unavailable(std::string(text)); }

// An absent value becomes a bare null; a present one is quoted and escaped by write_json.
std::string json_text(std::optional<std::string> const& value) {
  return value ? records::write_json(*value) : std::string("null");
}

char const* state_name(AiEditStreamState state) {
  switch (state) {
    case AiEditStreamState::Status: return "status";
    case AiEditStreamState::Delta: return "delta";
    case AiEditStreamState::Done: return "done";
    case AiEditStreamState::Error: return "error";
  }
  return "status";
}

// Recognised by the exact detail text, so rewording either message where it is raised would change
// the error key that session_error sends.
bool is_session_message(AppError const& error) {
  return error.kind() == AppError::Kind::AiUnavailable &&
         (error.detail() == "Stored Zarn session is invalid." || error.detail() == "Zarn sign-in is required.");
}

// Provider error codes that are reported as aiAuthRequired and also drop the access token.
constexpr std::array<std::string_view, 5> kAuthCodes = {"FORBIDDEN", "AUTH_ERROR", "UNAUTHORIZED", "TOKEN_EXPIRED",
                                                        "INVALID_TOKEN"};

}  // namespace

// All six keys are written whatever the event holds, with null for what is absent. A delta event
// reads
// {"request_id":"r1","state":"delta","markdown":null,"delta":"Hi","error_key":null,"status_key":null}.
std::string ai_edit_stream_event_to_json(AiEditStreamEvent const& event) {
  std::string out = "{\"request_id\":" + records::write_json(event.request_id);
  out += ",\"state\":\"";
  out += state_name(event.state);
  out += "\",\"markdown\":" + json_text(event.markdown);
  out += ",\"delta\":" + json_text(event.delta);
  out += ",\"error_key\":" + json_text(event.error_key);
  out += ",\"status_key\":" + json_text(event.status_key);
  out += "}";
  return out;
}

// Gives nothing for text that is not a JSON object with a string "type", which the reader treats
// as a broken stream. An unknown type is no error: the event comes back with its kind untouched.
std::optional<ProviderStreamEvent> parse_provider_stream_event(std::string_view data) {
  auto parsed = records::parse_json_text(data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto type = parsed->find("type");
  if (type == parsed->end() || !type->is_string()) return std::nullopt;
  std::string const& name = type->get_ref<std::string const&>();
  ProviderStreamEvent event;
  auto text_of = [&](char const* key) -> std::optional<std::string> {
    auto found = parsed->find(key);
    if (found == parsed->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  if (name == "text_delta") {
    event.kind = ProviderStreamEvent::Kind::TextDelta;
    // A missing delta counts as empty text, but snapshot stays optional, because its presence
    // alone makes the reader replace the text instead of adding to it.
    event.delta = text_of("delta").value_or("");
    event.snapshot = text_of("snapshot");
  } else if (name == "done") {
    event.kind = ProviderStreamEvent::Kind::Done;
  } else if (name == "error") {
    event.kind = ProviderStreamEvent::Kind::Error;
    event.code = text_of("code");
  }
  return event;
}

// --- the stream reader ---

AiStreamReader::AiStreamReader(std::string request_id, EmitAll emit, std::function<void()> invalidate_access_token)
    : request_id_(std::move(request_id)), emit_(std::move(emit)), invalidate_(std::move(invalidate_access_token)) {}

void AiStreamReader::emit(AiEditStreamEvent event) {
  // Stamped here, so the reader's other methods can leave the id out.
  event.request_id = request_id_;
  if (emit_) emit_(ai_edit_stream_event_to_json(event));
}

void AiStreamReader::emit_error(std::string_view key) {
  AiEditStreamEvent event;
  event.state = AiEditStreamState::Error;
  event.error_key = std::string(key);
  emit(std::move(event));
}

// Takes chunks cut at arbitrary places. With "data: a\nda" the first line is handled at once and
// "da" waits in buffer_ for the next chunk.
std::optional<AppResult<std::string>> AiStreamReader::feed(std::string_view chunk) {
  // received_ never passes the limit because of this check, so the subtraction cannot wrap, and
  // comparing this way avoids an overflowing sum.
  if (chunk.size() > kMaxAiEditAnswerBytes - received_)
    return AppResult<std::string>(unexpected(unavailable("AI stream failed.")));
  received_ += chunk.size();
  size_t start = 0;
  while (start < chunk.size()) {
    size_t lf = chunk.find('\n', start);
    if (lf == std::string_view::npos) {
      // Limits the unfinished line held over between chunks, which would otherwise grow for as
      // long as no line feed came.
      if (buffer_.size() + (chunk.size() - start) > kMaxStreamLineBytes)
        return AppResult<std::string>(unexpected(unavailable("AI stream was invalid.")));
      buffer_.append(chunk.substr(start));
      break;
    }
    std::optional<AppResult<std::string>> outcome;
    // A line lying wholly inside the chunk is passed on as a view, without a copy.
    if (buffer_.empty()) {
      outcome = line(chunk.substr(start, lf + 1 - start));
    } else {
      buffer_.append(chunk.substr(start, lf + 1 - start));
      // buffer_ must be empty again before the next line, and a moved-from string has no
      // guaranteed content, hence the clear.
      std::string whole = std::move(buffer_);
      buffer_.clear();
      outcome = line(whole);
    }
    // Once there is an outcome, the rest of the chunk is ignored.
    if (outcome) return outcome;
    start = lf + 1;
  }
  return std::nullopt;
}

// Called at the end of the response. A last line without a line feed and an event without its
// closing blank line are still handled, so a final "done" cut short that way counts. If neither
// yields an outcome, the stream ended too early and that is an error.
AppResult<std::string> AiStreamReader::finish() {
  if (!buffer_.empty()) {
    std::string rest = std::move(buffer_);
    buffer_.clear();
    if (auto outcome = line(rest)) return std::move(*outcome);
  }
  if (!data_lines_.empty())
    if (auto outcome = event()) return std::move(*outcome);
  emit_error("aiTestFailed");
  return unexpected(unavailable("AI stream ended before completion."));
}

std::optional<AppResult<std::string>> AiStreamReader::line(std::string_view bytes) {
  // Checked per line and not per chunk, because a chunk may end in the middle of a multi-byte
  // character.
  if (!is_valid_utf8(bytes)) return AppResult<std::string>(unexpected(unavailable("AI stream was invalid.")));
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.remove_suffix(1);
  // A blank line closes an event. The gathered data is cleared only when the stream goes on.
  if (bytes.empty()) {
    auto outcome = event();
    if (!outcome) {
      data_lines_.clear();
      pending_bytes_ = 0;
    }
    return outcome;
  }
  if (bytes.size() >= 5 && bytes.starts_with("data:")) {
    // "data:x" and "data: x" give the same data. Lines with other fields fall through and are
    // skipped.
    std::string_view data = trim_start(bytes.substr(5));
    // The extra byte stands for the line feed that joins data lines: lines of 3 and 4 bytes count
    // as 9.
    if (data.size() + 1 > kMaxPendingEventBytes - pending_bytes_)
      return AppResult<std::string>(unexpected(unavailable("AI stream failed.")));
    pending_bytes_ += data.size() + 1;
    data_lines_.emplace_back(data);
  }
  return std::nullopt;
}

std::optional<AppResult<std::string>> AiStreamReader::event() {
  // Blank lines with no data before them are harmless.
  if (data_lines_.empty()) return std::nullopt;
  std::string joined;
  for (size_t i = 0; i < data_lines_.size(); ++i) {
    if (i) joined += '\n';
    joined += data_lines_[i];
  }
  auto parsed = parse_provider_stream_event(joined);
  if (!parsed) {
    emit_error("aiInvalidOutput");
    return AppResult<std::string>(unexpected(unavailable("AI stream was invalid.")));
  }
  switch (parsed->kind) {
    case ProviderStreamEvent::Kind::TextDelta: {
      AiEditStreamEvent out;
      out.state = AiEditStreamState::Delta;
      // A snapshot replaces the whole text and a delta extends it: "Hel" then "lo" gives "Hello",
      // and a snapshot "Hi" after that leaves just "Hi". The copy into text_ must come before the
      // move.
      if (parsed->snapshot) {
        text_ = *parsed->snapshot;
        out.markdown = std::move(parsed->snapshot);
      } else {
        text_ += parsed->delta;
        out.delta = std::move(parsed->delta);
      }
      emit(std::move(out));
      return std::nullopt;
    }
    case ProviderStreamEvent::Kind::Done: {
      // A "done" without any visible text is a failure, not an empty answer.
      if (is_blank(text_)) {
        emit_error("aiInvalidOutput");
        return AppResult<std::string>(unexpected(unavailable("AI provider returned no content.")));
      }
      AiEditStreamEvent out;
      out.state = AiEditStreamState::Done;
      out.markdown = text_;
      emit(std::move(out));
      return AppResult<std::string>(text_);
    }
    case ProviderStreamEvent::Kind::Error: {
      std::string_view key = "aiTestFailed";
      if (parsed->code) {
        for (auto code : kAuthCodes)
          if (*parsed->code == code) key = "aiAuthRequired";
        if (*parsed->code == "INSUFFICIENT_CREDITS") key = "aiInsufficientCredits";
      }
      // The token is dropped before the event goes out, so a listener that reacts at once does so
      // after the invalidation.
      if (key == "aiAuthRequired" && invalidate_) invalidate_();
      emit_error(key);
      return AppResult<std::string>(unexpected(unavailable("AI request failed.")));
    }
    case ProviderStreamEvent::Kind::Ignored:
      return std::nullopt;
  }
  return std::nullopt;
}

// --- the command ---

namespace {

// Holds references only, so it must not outlive the deps and request given to run_ai_edit.
struct Run {
  AiEditContextDeps const& deps;
  std::string const& id;

  void status(std::string_view phase) const {
    AiEditStreamEvent event;
    event.request_id = id;
    event.status_key = std::string(phase);
    if (deps.emit) deps.emit(ai_edit_stream_event_to_json(event));
  }
  void error(std::string_view key) const {
    AiEditStreamEvent event;
    event.request_id = id;
    event.state = AiEditStreamState::Error;
    event.error_key = std::string(key);
    if (deps.emit) deps.emit(ai_edit_stream_event_to_json(event));
  }
  void session_error(AppError const& e) const { error(is_session_message(e) ? "aiAuthRequired" : "aiTestFailed"); }
};

using Stream = std::unique_ptr<zarn_auth::ResponseStream>;

AppResult<Stream> start_ai_edit_stream(zarn_auth::ServiceConfig const& config, std::string_view base,
                                       std::string_view token, records::AiEditRequest const& request) {
  std::string url(base);
  while (url.ends_with('/')) url.pop_back();
  url += "/api/ai/tolv/edit/stream";
  auto built = zarn_auth::ServiceRequest::start(config, "POST", url, config.timeouts.ai_request);
  if (!built) return unexpected(built.error());
  built->bearer(token).header("Accept: text/event-stream").json_body(records::write_json(request));
  auto stream = built->open_stream();
  // The cause of a failed open is replaced by a general message.
  if (!stream) return unexpected(unavailable("AI request failed."));
  return std::move(*stream);
}

bool is_refusal(long status) { return status == 401 || status == 403; }
bool is_success(long status) { return status >= 200 && status <= 299; }

AppResult<std::string> read_ai_edit_stream(Run const& run, zarn_auth::ResponseStream& stream) {
  run.status("sse_read_start");
  // Refuses an oversized answer before reading it. The length may not be announced, so feed counts
  // the bytes as well.
  if (auto announced = stream.announced_length(); announced && static_cast<uint64_t>(*announced) > kMaxAiEditAnswerBytes)
    return unexpected(unavailable("AI stream failed."));
  auto& sessions = run.deps.sessions;
  AiStreamReader reader(run.id, run.deps.emit, [&sessions] { (void)sessions.invalidate_access_token(); });
  auto wait = sessions.config().timeouts.stream_chunk;
  std::string chunk;
  for (;;) {
    // Looked at on each turn, also after a wait without data, so a silent provider does not keep a
    // cancellation from being noticed. The mark is cleared once it has been acted on.
    if (is_ai_request_cancelled(run.id)) {
      clear_ai_cancellation(run.id);
      return unexpected(unavailable("AI request canceled."));
    }
    switch (stream.read_chunk(wait, chunk)) {
      case zarn_auth::ResponseStream::Read::Waiting:
        break;
      case zarn_auth::ResponseStream::Read::Failed:
        return unexpected(unavailable("AI stream failed."));
      case zarn_auth::ResponseStream::Read::Data:
        if (auto outcome = reader.feed(chunk)) return std::move(*outcome);
        break;
      case zarn_auth::ResponseStream::Read::End:
        // The connection's end is not success in itself; finish decides from what was read.
        return reader.finish();
    }
  }
}

}  // namespace

AppResult<records::AiEditResult> run_ai_edit(AiEditContextDeps const& deps, records::AiEditRequest const& request) {
  Run run{deps, request.request_id};
  run.status("command_received");
  auto settings = deps.load_settings();
  if (!settings) return unexpected(settings.error());
  if (!settings->ai_enabled) {
    run.error("aiTestFailed");
    return unexpected(unavailable("AI editing is disabled."));
  }
  run.status("edit_start");
  if (auto valid = validate_ai_edit_request(request); !valid) return unexpected(valid.error());
  // A mark left under the same id would otherwise cancel this request on the first turn of the
  // read loop.
  clear_ai_cancellation(request.request_id);
  auto base = deps.sessions.base_url();
  if (!base) return unexpected(base.error());

  run.status("auth_start");
  auto access = deps.sessions.ensure_session(*base);
  if (!access) {
    run.session_error(access.error());
    return unexpected(access.error());
  }
  run.status("auth_ready");
  auto const& config = deps.sessions.config();

  run.status("provider_request_start");
  auto stream = start_ai_edit_stream(config, access->base, access->access_token, request);
  if (!stream) {
    run.error("aiTestFailed");
    return unexpected(stream.error());
  }
  run.status("provider_response");
  if (is_refusal((*stream)->status())) {
    // Lets go of the refused response before the session is renewed.
    stream->reset();
    run.status("auth_refresh_start");
    auto renewed = deps.sessions.renew_session(*base);
    if (!renewed) {
      run.session_error(renewed.error());
      return unexpected(renewed.error());
    }
    run.status("auth_refresh_ready");
    run.status("provider_retry_start");
    // The only retry, sent with the renewed token and base.
    stream = start_ai_edit_stream(config, renewed->base, renewed->access_token, request);
    if (!stream) {
      run.error("aiTestFailed");
      return unexpected(stream.error());
    }
    run.status("provider_retry_response");
    // A fresh token was refused too, so the session is cleared, named by the generation and base
    // of the renewal, and the user has to sign in again.
    if (is_refusal((*stream)->status())) {
      (void)deps.sessions.clear_session(renewed->generation, renewed->base);
      run.error("aiAuthRequired");
      return unexpected(unavailable("Zarn sign-in is required."));
    }
  }
  // Applies to the first response or the retry, whichever is held now. Statuses outside 200 to
  // 299, such as 302 or 500, end here.
  if (!is_success((*stream)->status())) {
    run.error("aiTestFailed");
    return unexpected(unavailable("AI provider rejected the request."));
  }
  auto text = read_ai_edit_stream(run, **stream);
  // No event is sent here: the reader has already reported the failures it finds in event and
  // finish, and a second one would repeat them.
  if (!text) return unexpected(text.error());
  return records::AiEditResult{std::move(*text)};
}

}  // namespace tolv::ai_provider
