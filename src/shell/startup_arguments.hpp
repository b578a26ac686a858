#pragma once
// What start-up says about the documents named on its command line that it cannot open.
#include <optional>
#include <string>
#include <vector>

namespace tolv::shell {

// One line for each argument none of whose candidates is an existing Markdown file ("Tolv: not opening ...: no
// such file"), in argument order. Arguments that do name one (a repeat included) get none.
std::vector<std::string> dropped_argument_notes(std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& cwd);

}  // namespace tolv::shell
