/*
 * Checks what the user is told about command-line arguments that do not open as documents. One
 * argument list, resolved against a temporary folder, goes through both the console notes and the
 * window message, so the two must agree on names, reasons and order.
 */
#include <gtest/gtest.h>

#include "shell/startup_arguments.hpp"
#include "support/temp_dir.hpp"

namespace tolv::shell {
namespace {

TEST(StartupArguments, SaysWhyEachDroppedArgumentIsNotOpened) {
  testing::TempDir dir;
  dir.write("a.md", "# A\n");
  dir.write("notes.txt", "plain\n");
  dir.mkdir("folder.md");
  // The first four entries are forms of one existing file and leave no note. A lone \xE9 byte is
  // not valid UTF-8, so the notes show U+FFFD in its place.
  std::vector<std::string> arguments = {
      "a.md",               // opens
      dir / "a.md",         // the same document again: opens
      "\"a.md\"",           // quoted: opens
      "file://" + (dir / "a.md"),
      "missing.md",
      "notes.txt",
      "folder.md",
      "gone\xE9.md",
  };
  auto notes = dropped_argument_notes(arguments, dir.path());
  std::vector<std::string> expected = {
      "Tolv: not opening missing.md: no such file",
      "Tolv: not opening notes.txt: not a Markdown file (.md, .markdown, .mdown or .mkd)",
      "Tolv: not opening folder.md: it is a folder",
      "Tolv: not opening gone\uFFFD.md: no such file",
  };
  EXPECT_EQ(notes, expected);
  // The window names the same files with the same reasons.
  EXPECT_EQ(unopened_message(unopened_arguments(arguments, dir.path())),
            "Could not open these files:\nmissing.md: no such file\nnotes.txt: not a Markdown file (.md, .markdown, "
            ".mdown or .mkd)\nfolder.md: it is a folder\ngone\uFFFD.md: no such file");
}

TEST(StartupArguments, MessageForOneOrNoUnopenedArgument) {
  // With nothing to report the message is empty. A single file gets a one-line sentence ending in
  // a full stop instead of the list form.
  EXPECT_EQ(unopened_message({}), "");
  EXPECT_EQ(unopened_message({{"/d/missing.md", "no such file"}}), "Could not open /d/missing.md: no such file.");
}

}  // namespace
}  // namespace tolv::shell
