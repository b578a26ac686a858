#include "update_service/file_association.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_server.hpp"
#include "records/record_json.hpp"

namespace tolv::update_service {
namespace {

namespace fs = std::filesystem;

// GIO caches its folders, so each round runs in a child with its own XDG home; the child writes its answers, one
// JSON text a line, to `out`. The user's own association is never read or written.
std::vector<std::string> in_private_home(bool with_desktop_file) {
  char pattern[] = "/tmp/tolv-xdg-XXXXXX";
  if (!::mkdtemp(pattern)) return {};
  fs::path home = pattern;
  fs::create_directories(home / "data/applications");
  fs::create_directories(home / "config");
  // This file is the one difference between the two tests. Without it no application folder named
  // in the child's environment holds an entry, because XDG_DATA_DIRS points at a folder that is
  // not created here.
  if (with_desktop_file)
    testing::write_whole(home / "data/applications" / kDesktopFileId,
                         "[Desktop Entry]\nType=Application\nName=Tolv\nExec=/bin/true %F\n"
                         "MimeType=text/markdown;text/x-markdown;\n");
  fs::path out = home / "answers";
  pid_t pid = ::fork();
  // The variables are set in the child before its first association call, so the parent's
  // environment stays as it was.
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (home / "none").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "", 1);
    std::string lines = records::file_association_status_to_json(markdown_association_status()) + "\n";
    lines += records::file_association_change_to_json(set_markdown_file_association()) + "\n";
    lines += records::file_association_status_to_json(markdown_association_status()) + "\n";
    // The list goes last because its number of lines is not fixed, while the answers before it
    // keep their indexes.
    lines += testing::read_whole(home / "config/mimeapps.list");
    testing::write_whole(out, lines);
    ::_exit(0);
  }
  // The parent must wait here: the answers are complete only once the child has ended, and the
  // folder is removed below.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<std::string> answers;
  std::string text = testing::read_whole(out);
  // Each newline closes one answer, and text after the last newline is dropped: "a\nb\nc" gives a
  // and b.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    answers.push_back(text.substr(start, end - start));
  fs::remove_all(home);
  return answers;
}

TEST(FileAssociation, RoundTripInAPrivateHome) {
  auto answers = in_private_home(true);
  // Stops the test before the indexing below when the home could not be made or the child ended
  // early, since both leave too few lines.
  ASSERT_GE(answers.size(), 3u);
  EXPECT_EQ(answers[0], R"({"supported":true,"associated":false,"handler":null,"message_key":null})");
  EXPECT_EQ(answers[1],
            R"({"supported":true,"associated":true,"handler":"Tolv","message_key":null,"opened_settings":false})");
  EXPECT_EQ(answers[2], R"({"supported":true,"associated":true,"handler":"Tolv","message_key":null})");
  std::string list;
  for (size_t i = 3; i < answers.size(); ++i) list += answers[i] + "\n";
  EXPECT_NE(list.find("text/markdown=com.quorbitlab.tolv.desktop"), std::string::npos) << list;
}

TEST(FileAssociation, WithoutOurDesktopEntryItSaysItIsNotInstalled) {
  auto answers = in_private_home(false);
  ASSERT_GE(answers.size(), 3u);
  EXPECT_EQ(answers[0], R"({"supported":false,"associated":false,"handler":null,"message_key":"fileAssociationNotInstalled"})");
  EXPECT_EQ(answers[1],
            R"({"supported":false,"associated":false,"handler":null,"message_key":"fileAssociationNotInstalled","opened_settings":false})");
  // Holds for every line that came back, the lines of the list file included.
  for (auto const& a : answers) EXPECT_EQ(a.find("Windows"), std::string::npos);
}

}  // namespace
}  // namespace tolv::update_service
