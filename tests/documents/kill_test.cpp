// Saves killed at random moments: the document holds the old or the new text, byte for byte, and a killed save
// leaves at most its own temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "asset_resolver/fs_fixture.hpp"
#include "documents/document_store.hpp"

namespace tolv::documents {
namespace {

using testing::list_names;
using testing::read_file;

std::string round_text(int round) {
  std::string text = "# Round " + std::to_string(round) + "\n\n";
  std::string line = "Paragraph text of round " + std::to_string(round) + " with *some* emphasis.\n";
  while (text.size() < (256u << 10)) text += line;
  return text;
}

// Forks a child that runs `work`; kills it after `delay` unless that is negative. True when it ran to the end.
template <class F>
bool run_in_child(F&& work, std::chrono::nanoseconds delay) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  if (pid < 0) return false;
  if (delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

records::SaveRequest lf_request(std::string const& path, std::string const& text) {
  return records::SaveRequest{path, text, records::LineEnding::LF, records::EncodingKind::Utf8};
}

TEST(SaveKill, DocumentIsAlwaysTheOldOrTheNewText) {
  testing::TempDir dir;
  std::string const path = dir / "doc.md";
  std::string current = round_text(0);
  ASSERT_TRUE(run_in_child([&] { return bool(write_document_file(lf_request(path, current))); },
                           std::chrono::nanoseconds(-1)));

  // The time a child needs to replace the file (fork included), to spread the kills over that part of the save;
  // the rendering of the read-back snapshot comes after it and cannot change the file. The median of five, so
  // that one replacement stalled by a busy machine does not put every kill after the saves.
  std::vector<std::chrono::nanoseconds> times;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_in_child(
        [&] {
          return bool(write_atomically(
              path, convert_line_endings(current, records::LineEnding::LF, records::EncodingKind::Utf8)));
        },
        std::chrono::nanoseconds(-1)));
    times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start));
  }
  std::nth_element(times.begin(), times.begin() + 2, times.end());
  auto replace = times[2];

  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<int64_t> pick(0, replace.count() * 3 / 2);
  int kept_old = 0, got_new = 0, left_temp = 0;
  std::set<std::string> temps;
  constexpr int kRounds = 240;
  for (int round = 1; round <= kRounds; ++round) {
    std::string next = round_text(round);
    run_in_child([&] { return bool(write_document_file(lf_request(path, next))); },
                 std::chrono::nanoseconds(pick(rng)));

    std::string on_disk = read_file(path);
    if (on_disk == next) {
      ++got_new;
      current = next;
    } else {
      ASSERT_EQ(on_disk.size(), current.size()) << "round " << round;
      ASSERT_TRUE(on_disk == current) << "round " << round << ": neither the old nor the new text";
      ++kept_old;
    }
    // A killed save may leave its own temporary file; nothing removes it, and later saves draw fresh names
    // beside it. Earlier ones stay as they were.
    std::set<std::string> now;
    for (auto const& name : list_names(dir.path()))
      if (name != "doc.md") now.insert(name);
    ASSERT_TRUE(std::includes(now.begin(), now.end(), temps.begin(), temps.end())) << "round " << round;
    ASSERT_LE(now.size(), temps.size() + 1) << "round " << round;
    for (auto const& name : now) {
      if (temps.count(name)) continue;
      EXPECT_TRUE(name.starts_with(".doc.md.") && name.ends_with(".tmp") && name.size() == 18) << name;
      ++left_temp;
    }
    temps = std::move(now);
  }
  RecordProperty("kept_old", kept_old);
  RecordProperty("got_new", got_new);
  RecordProperty("left_temp", left_temp);
  std::printf("kill rounds: %d kept the old text, %d got the new, %d left a temporary file\n", kept_old, got_new,
              left_temp);
  // Both outcomes must occur, or the kills missed the save altogether.
  EXPECT_GT(kept_old, 0);
  EXPECT_GT(got_new, 0);
}

}  // namespace
}  // namespace tolv::documents
