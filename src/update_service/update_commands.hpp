#pragma once
// The two update commands. Every outcome is an UpdateStatus; a failure travels as state "error" with its message
// in "notes". Progress goes out as "update_install_progress" through `emit`, in order.
#include <filesystem>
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
  // The tree the update goes into, asked before anything else: a copy that cannot update itself answers
  // kCannotSelfUpdate at once, with nothing downloaded. The program's form is `running_install_root`.
  std::function<Expected<std::filesystem::path, std::string>()> install_root;
  // Queued after a successful install, before the answer.
  std::function<void()> request_restart;
};

records::UpdateStatus update_status(UpdateConfig const& config);
// The package is written into the tree as it arrives, checked against its signature, and installed as the version
// its signature names; see release_binding.hpp.
records::UpdateStatus install_update_and_restart(UpdateConfig const& config, InstallHooks const& hooks);

// The tree that holds /proc/self/exe, or kCannotSelfUpdate.
Expected<std::filesystem::path, std::string> running_install_root();

}  // namespace tolv::update_service
