#include "shell/gtk/startup.hpp"

int main(int argc, char** argv) { return tolv::shell::run_tolv(argc, argv, nullptr); }
