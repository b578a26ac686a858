#include "app_entry/ai_commands.hpp"

#include "ai_provider/ai_edit_stream.hpp"
#include "app_entry/settings_store.hpp"
#include "app_entry/shell_interfaces.hpp"
#include "support/main_thread.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::app_entry {

BodyResult ai_edit_markdown_body(CommandCall const& call, records::AiEditRequest const& request) {
  EventEmitter* events = &call.events;
  MainThreadQueue* main = &call.main_thread;
  // Posted in order to the one main-thread queue, so the windows see the events in the order they were made.
  ai_provider::EmitAll emit = [events, main](std::string const& payload) {
    main->post([events, payload] { events->emit_all("ai_edit_stream", payload); });
  };
  ai_provider::AiEditContextDeps deps{zarn_auth::process_sessions(), [] { return load_app_settings(); },
                                      std::move(emit)};
  return json_answer(ai_provider::run_ai_edit(deps, request));
}

}  // namespace tolv::app_entry
