#include "app_entry/update_bodies.hpp"

#include "command_seams/shell_interfaces.hpp"
#include "records/record_json.hpp"
#include "support/main_thread.hpp"
#include "update_service/file_association.hpp"
#include "update_service/restart_request.hpp"
#include "update_service/update_commands.hpp"

namespace tolv::app_entry {

BodyResult update_status_body(CommandCall const&) {
  return records::update_status_to_json(update_service::update_status(update_service::process_update_config()));
}

// Runs on a worker: events and the restart go through the main-thread queue, which keeps their order.
BodyResult install_update_and_restart_body(CommandCall const& call) {
  update_service::InstallHooks hooks;
  auto& main_thread = call.main_thread;
  auto& events = call.events;
  hooks.emit = [&main_thread, &events](std::string_view event, std::string payload) {
    main_thread.post([&events, name = std::string(event), payload = std::move(payload)] {
      events.emit_all(name, payload);
    });
  };
  hooks.install_root = update_service::running_install_root;
  hooks.request_restart = [&main_thread] { main_thread.post([] { update_service::request_restart_on_main_thread(); }); };
  return records::update_status_to_json(
      update_service::install_update_and_restart(update_service::process_update_config(), hooks));
}

BodyResult markdown_association_status_body(CommandCall const&) {
  return records::file_association_status_to_json(update_service::markdown_association_status());
}

BodyResult set_markdown_file_association_body(CommandCall const&) {
  return records::file_association_change_to_json(update_service::set_markdown_file_association());
}

// Desktops keep their default-application choices in different places; GIO has no call that opens them, so
// nothing is started. The association itself is set through set_markdown_file_association.
BodyResult open_default_apps_settings_body(CommandCall const&) { return std::string("null"); }

}  // namespace tolv::app_entry
