/*
 * Starts the program with the default service and release update configurations, and passes no
 * observer.
 */
#include <utility>

#include "shell/gtk/startup.hpp"

int main(int argc, char** argv) {
  tolv::shell::ProgramServices services{tolv::zarn_auth::default_service_config(),
                                        tolv::update_service::release_update_config()};
  return tolv::shell::run_tolv(argc, argv, nullptr, std::move(services));
}
