#pragma once
// What start-up says about the documents named on its command line that it cannot open.
#include <optional>
#include <string>
#include <vector>

namespace tolv::shell {

// An argument that names no document that can be opened, as the user wrote it, and why.
struct UnopenedArgument {
  std::string shown;
  std::string reason;
};

// The arguments none of whose candidates is an existing Markdown file, in argument order.
std::vector<UnopenedArgument> unopened_arguments(std::vector<std::string> const& arguments,
                                                 std::optional<std::string> const& cwd);

// Its line on stderr: "Tolv: not opening ...: no such file".
std::string unopened_note(UnopenedArgument const& unopened);

// The text of the window's message box that names them; empty when there are none.
std::string unopened_message(std::vector<UnopenedArgument> const& unopened);

// One line for each argument none of whose candidates is an existing Markdown file ("Tolv: not opening ...: no
// such file"), in argument order. Arguments that do name one (a repeat included) get none.
std::vector<std::string> dropped_argument_notes(std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& cwd);

}  // namespace tolv::shell
