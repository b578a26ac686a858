#pragma once
// The program's options, parsed by GApplication: --help, --version and the document files; any other option is
// an error that GApplication reports with the usual hint.
#include <gio/gio.h>

#include <string>
#include <vector>

namespace tolv::shell {

void add_program_options(GApplication* app);
bool asked_for_version(GVariantDict* options);
// The files named after the options, as the operating system's bytes.
std::vector<std::string> option_files(GVariantDict* options);

}  // namespace tolv::shell
