#pragma once
// The program's start-up and its run on the GTK main loop.
#include "shell/gtk/gtk_shell.hpp"
#include "update_service/update_config.hpp"
#include "zarn_auth/service_config.hpp"

namespace tolv::shell {

inline constexpr char kApplicationId[] = "com.quorbitlab.tolv";
inline constexpr char kVersionLine[] = "Tolv 0.5.2";

// The services the program talks to: the program gives zarn_auth::default_service_config() and
// update_service::release_update_config(); its test build gives services on this machine.
struct ProgramServices {
  zarn_auth::ServiceConfig zarn;
  update_service::UpdateConfig updates;
};

// Runs the program; answers the exit status. `observer` is for test builds only (none in the program).
int run_tolv(int argc, char** argv, ShellObserver* observer, ProgramServices services);

}  // namespace tolv::shell
