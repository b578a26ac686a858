#pragma once
// The program's start-up and its run on the GTK main loop.
#include "shell/gtk/gtk_shell.hpp"

namespace tolv::shell {

inline constexpr char kApplicationId[] = "com.quorbitlab.tolv";
inline constexpr char kVersionLine[] = "Tolv 0.5.2";

// Runs the program; answers the exit status. `observer` is for test builds only (none in the program).
int run_tolv(int argc, char** argv, ShellObserver* observer);

}  // namespace tolv::shell
