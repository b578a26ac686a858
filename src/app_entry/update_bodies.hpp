#pragma once
// The update and file-association bodies of this build, over src/update_service.
#include "command_seams/services.hpp"

namespace tolv::app_entry {

BodyResult update_status_body(CommandCall const& call);
BodyResult install_update_and_restart_body(CommandCall const& call);
BodyResult markdown_association_status_body(CommandCall const& call);
BodyResult set_markdown_file_association_body(CommandCall const& call);
BodyResult open_default_apps_settings_body(CommandCall const& call);

}  // namespace tolv::app_entry
