/*
 * Registers the options with GApplication and reads them back from the dictionary it fills while
 * parsing.
 */
#include "shell/gtk/command_line.hpp"

namespace tolv::shell {

void add_program_options(GApplication* app) {
  // With no variable to store into, GLib puts each given option into that dictionary under its
  // long name.
  static GOptionEntry const entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, "Show the program's version and exit", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, nullptr, nullptr, "[FILE…]"},
      {},
  };
  g_application_add_main_option_entries(app, entries);
  g_application_set_option_context_summary(app, "Reads and edits Markdown documents, each in a window of its own.");
}

bool asked_for_version(GVariantDict* options) { return g_variant_dict_contains(options, "version"); }

std::vector<std::string> option_files(GVariantDict* options) {
  std::vector<std::string> files;
  gchar** names = nullptr;
  // "^aay" returns a newly allocated array, hence g_strfreev. Without file arguments the lookup
  // fails and the list stays empty.
  if (g_variant_dict_lookup(options, G_OPTION_REMAINING, "^aay", &names)) {
    for (gchar** n = names; n && *n; ++n) files.emplace_back(*n);
    g_strfreev(names);
  }
  return files;
}

}  // namespace tolv::shell
