#pragma once
// The two update commands. Every outcome is an UpdateStatus; a failure travels as state "error" with its message
// in "notes". Progress goes out as "update_install_progress" through `emit`, in order.
#include <functional>
#include <string>
#include <string_view>

#include "records/shell_records.hpp"
#include "support/expected.hpp"
#include "update_service/update_config.hpp"

namespace tolv::update_service {

struct InstallHooks {
  // Sends one event to every window (the caller queues it to the main thread, keeping the order).
  std::function<void(std::string_view event, std::string payload)> emit;
  // Installs a verified package; the program's form unpacks into its own install tree.
  std::function<Expected<void, std::string>(std::string_view version, std::string_view package)> install;
  // Queued after a successful install, before the answer.
  std::function<void()> request_restart;
};

records::UpdateStatus update_status(UpdateConfig const& config);
records::UpdateStatus install_update_and_restart(UpdateConfig const& config, InstallHooks const& hooks);

// The program's install step: the tree that holds /proc/self/exe, or the "cannot update itself" error.
Expected<void, std::string> install_into_running_tree(std::string_view version, std::string_view package);

}  // namespace tolv::update_service
