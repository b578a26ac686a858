#pragma once
// The AI edit: the request to the service, the server-sent-event answer read as it arrives, and the
// "ai_edit_stream" events that tell every window the phases, each piece of text and the outcome.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_provider/service_body.hpp"
#include "records/ai_records.hpp"
#include "records/settings_records.hpp"
#include "support/app_error.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::ai_provider {

enum class AiEditStreamState { Status, Delta, Done, Error };

struct AiEditStreamEvent {
  std::string request_id;
  AiEditStreamState state = AiEditStreamState::Status;
  std::optional<std::string> markdown;
  std::optional<std::string> delta;
  std::optional<std::string> error_key;
  std::optional<std::string> status_key;
};

// Compact JSON, keys in the order above, absent values written as null.
std::string ai_edit_stream_event_to_json(AiEditStreamEvent const& event);

struct ProviderStreamEvent {
  enum class Kind { TextDelta, Done, Error, Ignored } kind = Kind::Ignored;
  std::string delta;
  std::optional<std::string> snapshot;
  std::optional<std::string> code;
};
// None when the data is not a JSON object with a text "type".
std::optional<ProviderStreamEvent> parse_provider_stream_event(std::string_view data);

// Hands one event payload to every window, in call order.
using EmitAll = std::function<void(std::string const& payload_json)>;

// An unfinished line longer than this ends the stream as an invalid line does.
inline constexpr size_t kMaxStreamLineBytes = 16u << 20;
// The whole answer is bounded as every other answer of the service is (service_body.hpp), and so is the data of an
// event still waiting for its end; past either the stream fails as a broken read does ("AI stream failed.").
inline constexpr size_t kMaxAiEditAnswerBytes = kMaxServiceAnswerBytes;
inline constexpr size_t kMaxPendingEventBytes = 16u << 20;

// The reading state of one stream: bytes in, lines out, events dispatched. Chunks may split lines and characters
// anywhere.
class AiStreamReader {
 public:
  AiStreamReader(std::string request_id, EmitAll emit, std::function<void()> invalidate_access_token);
  // None: read on. Otherwise the final text or the failure; the rest of the stream is dropped.
  std::optional<AppResult<std::string>> feed(std::string_view chunk);
  // The body ended.
  AppResult<std::string> finish();

 private:
  std::optional<AppResult<std::string>> line(std::string_view bytes);
  std::optional<AppResult<std::string>> event();
  void emit(AiEditStreamEvent event);
  void emit_error(std::string_view key);

  std::string request_id_;
  EmitAll emit_;
  std::function<void()> invalidate_;
  std::string text_;
  std::vector<std::string> data_lines_;
  size_t pending_bytes_ = 0;  // of data_lines_
  size_t received_ = 0;
  std::string buffer_;
};

struct AiEditContextDeps {
  zarn_auth::ZarnSessions& sessions;
  std::function<AppResult<records::AppSettings>()> load_settings;
  EmitAll emit;
};

// The whole command: settings, limits, session, request (a second one after a forced refresh), the stream.
AppResult<records::AiEditResult> run_ai_edit(AiEditContextDeps const& deps, records::AiEditRequest const& request);

}  // namespace tolv::ai_provider
