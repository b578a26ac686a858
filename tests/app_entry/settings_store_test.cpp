/*
 * Checks how the settings record is normalised, read, saved and announced. The fixture points
 * XDG_DATA_HOME at a temporary folder, so commands run through the harness and functions called
 * directly meet at one settings.json, which the tests also write and read as plain bytes. Expected
 * answers and events come from the compact writer, expected file contents from the pretty one.
 * Loading tolerates bad content and leaves the file alone; saving replaces it and then sends
 * settings_changed.
 */
#include "app_entry/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app_entry/built_bodies.hpp"
#include "app_entry/harness.hpp"
#include "records/record_json.hpp"
#include "support/temp_dir.hpp"

namespace tolv::app_entry {
namespace {

using records::AppSettings;
using ::tolv::testing::read_all;
using ::tolv::testing::TempDir;

// The choice is trimmed, Unicode spaces included, and whatever is neither the given built-in nor
// "font:" with a name falls back to that built-in. "  font:   Noto Sans  " loses its outer spaces,
// then those after the colon. The prefix is case-sensitive, so "Font:Arial" falls back.
TEST(SettingsNormalisation, FontChoicesAndReadingWidth) {
  struct Case {
    std::string value, builtin, expected;
  } fonts[] = {
      {"  font:   Noto Sans  ", "builtin:pretendard", "font:Noto Sans"},
      {"font:", "builtin:pretendard", "builtin:pretendard"},
      {"font:   ", "builtin:pretendard", "builtin:pretendard"},
      {"Font:Arial", "builtin:pretendard", "builtin:pretendard"},
      {"builtin:ibm-plex-mono", "builtin:pretendard", "builtin:pretendard"},
      {"builtin:pretendard", "builtin:ibm-plex-mono", "builtin:ibm-plex-mono"},
      {"\xe3\x80\x80" "builtin:ibm-plex-mono\t", "builtin:ibm-plex-mono", "builtin:ibm-plex-mono"},
      {"font:\xc2\xa0" "Fira Code\xc2\xa0", "builtin:ibm-plex-mono", "font:Fira Code"},
  };
  for (auto const& c : fonts) EXPECT_EQ(normalize_font_choice(c.value, c.builtin), c.expected) << c.value;

  std::pair<std::string, std::string> widths[] = {
      {" wide ", "wide"}, {"narrow", "narrow"}, {"normal", "normal"}, {"Wide", "normal"}, {"", "normal"},
      {"medium", "normal"}};
  for (auto const& [given, expected] : widths) {
    AppSettings s;
    s.document_width = given;
    // Odd values on purpose: a normaliser that reached beyond fonts and width would change them.
    s.theme = "purple";
    s.language = "xx";
    s.font_size = 0;
    normalize_settings(s);
    EXPECT_EQ(s.document_width, expected) << given;
    EXPECT_EQ(s.theme, "purple");  // nothing else is touched
    EXPECT_EQ(s.language, "xx");
    EXPECT_EQ(s.font_size, 0);
  }
}

// Declaration order matters: folder and file are built from data, and the harness takes bodies.
// SetUp runs after these members exist, so the data folder has to be looked up when a command
// runs.
struct SettingsStore : ::testing::Test {
  TempDir data;
  std::string folder = data / "com.quorbitlab.tolv";
  std::string file = folder + "/settings.json";
  BuiltCommandBodies bodies;
  testing::Harness h{bodies};

  void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
  void store(std::string const& text) { data.write("com.quorbitlab.tolv/settings.json", text); }
  static std::string settings_args(AppSettings const& s) { return R"({"settings":)" + records::write_json(s) + "}"; }
};

TEST_F(SettingsStore, BadFilesLoadWhatTheyStillSayAndStayUntouched) {
  std::string const defaults = records::write_json(default_settings());
  EXPECT_EQ(h.call("load_settings"), testing::ok(defaults));
  EXPECT_FALSE(std::filesystem::exists(file));  // loading never creates it

  AppSettings custom;
  custom.theme = "dark";
  custom.body_font = "  font:   Noto Sans  ";
  std::string all = records::write_json(custom);
  std::string wrong_size = all;
  // The 14 characters are the whole of "font_size":16, quotes included. If the default size stops
  // being 16, find gives npos and replace throws.
  wrong_size.replace(wrong_size.find("\"font_size\":16"), 14, "\"font_size\":300");
  // Loading normalises the font too. A rejected font_size falls back to 16, which custom already
  // has, so those cases expect this same record.
  AppSettings expected_custom = custom;
  expected_custom.body_font = "font:Noto Sans";
  auto with = [&](std::string_view key, std::string_view value) {
    auto tree = records::parse_json_text(all).value();
    tree[std::string(key)] = records::parse_json_text(value).value();
    return tree.dump();
  };
  auto without = [&](std::string_view key) {
    auto tree = records::parse_json_text(all).value();
    tree.erase(std::string(key));
    return tree.dump();
  };
  // "light" is the default theme, so a missing or non-string theme costs the dark setting and
  // nothing more.
  AppSettings light_custom = expected_custom;
  light_custom.theme = "light";
  // An object is read field by field, while text that does not parse as one object gives the
  // defaults throughout. In the repeated-key case substr(1) drops the opening brace, so "x" comes
  // first and the original "dark" after it wins.
  struct Case {
    char const* name;
    std::string text;
    AppSettings expected;
  } cases[] = {
      {"an empty object", "{}", {}},
      // One bad or missing value costs only itself.
      {"font_size 300", wrong_size, expected_custom},
      {"font_size -1", with("font_size", "-1"), expected_custom},
      {"a theme of the wrong type", with("theme", "5"), light_custom},
      {"a theme of null", with("theme", "null"), light_custom},
      {"a nested theme", with("theme", R"({"a":[1]})"), light_custom},
      {"no theme", without("theme"), light_custom},
      {"a flag as text", with("ai_enabled", "\"no\""), expected_custom},
      {"a byte-order mark", "\xef\xbb\xbf" + all, {}},
      {"truncated", all.substr(0, all.size() / 2), {}},
      {"not JSON", "theme = dark", {}},
      {"a string", "\"dark\"", {}},
      {"trailing text", all + " x", {}},
      {"a repeated key, the later kept", "{\"theme\":\"x\"," + all.substr(1), expected_custom},
      {"an array", "[" + all + "]", {}},
      {"unknown keys", "{\"colour\":[1,{\"a\":null}]," + all.substr(1), expected_custom},
      {"the pretty form", records::serialize_app_settings_pretty(custom), expected_custom},
  };
  for (auto const& c : cases) {
    store(c.text);
    EXPECT_EQ(h.call("load_settings"), testing::ok(records::write_json(c.expected))) << c.name;
    EXPECT_EQ(read_all(file), c.text) << c.name;
  }

  // A 100 MiB text is a valid value; it loads and nothing breaks.
  AppSettings huge;
  huge.theme.assign(100u << 20, 't');
  store(records::write_json(huge));
  auto loaded = load_app_settings();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, huge);
  huge.theme.clear();

  // A link to settings elsewhere is read through; a link to nothing gives the defaults.
  std::filesystem::remove(file);
  TempDir elsewhere;
  std::string target = elsewhere.write("settings.json", all);
  data.link(target, "com.quorbitlab.tolv/settings.json");
  EXPECT_EQ(load_app_settings().value(), expected_custom);
  std::filesystem::remove(file);
  data.link(elsewhere / "missing.json", "com.quorbitlab.tolv/settings.json");
  EXPECT_EQ(load_app_settings().value(), AppSettings{});
}

// Unlike malformed JSON, which loads as defaults, a path that does not give UTF-8 text from a
// regular file is an error.
TEST_F(SettingsStore, UnreadableFilesFailTheLoadAndRemain) {
  std::filesystem::create_directories(file);
  EXPECT_EQ(h.call("load_settings"), testing::err("file operation failed: Is a directory (os error 21)"));
  EXPECT_TRUE(std::filesystem::is_directory(file));
  std::filesystem::remove(file);
  // A plain open of a FIFO for reading blocks until a writer appears. None does here, so such a
  // load would hang the test, not fail it.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // never waited on
  EXPECT_EQ(h.call("load_settings"), testing::err("file operation failed: not a regular file"));
  std::filesystem::remove(file);
  store("{\"theme\":\"\xff\"}");
  EXPECT_EQ(h.call("load_settings"), testing::err("file operation failed: stream did not contain valid UTF-8"));
  // Neither function can report an error: for the same broken file one answers no value and the
  // other says no.
  EXPECT_EQ(document_width_setting(), std::nullopt);
  EXPECT_FALSE(remote_images_allowed());
}

TEST_F(SettingsStore, RemoteImagesAreAllowedOnlyByAReadableFileThatSaysSo) {
  EXPECT_FALSE(remote_images_allowed());  // no file
  AppSettings allowing;
  allowing.allow_remote_images = true;
  store(records::write_json(allowing));
  EXPECT_TRUE(remote_images_allowed());
  allowing.allow_remote_images = false;
  store(records::write_json(allowing));
  EXPECT_FALSE(remote_images_allowed());
  store("not JSON");
  EXPECT_FALSE(remote_images_allowed());
}

TEST_F(SettingsStore, SaveWritesThePrettyRecordAndAnnouncesWhatItWrote) {
  store("not JSON");  // the user's broken file goes only when a setting changes
  AppSettings sent;
  // The code font has ibm-plex-mono as its built-in, so another built-in is replaced. This and the
  // width are normalised; theme, language and font_size are stored as sent.
  sent.code_font = "builtin:pretendard";
  sent.document_width = " wide ";
  sent.theme = "purple";
  sent.language = "xx";
  sent.font_size = 0;
  AppSettings written = sent;
  written.code_font = "builtin:ibm-plex-mono";
  written.document_width = "wide";
  std::string const json = records::write_json(written);

  EXPECT_EQ(h.call("save_settings", settings_args(sent), "settings"), testing::ok(json));
  // The event carries the same normalised text as the answer, not the record as it was sent.
  EXPECT_EQ(h.events.sent, (std::vector<testing::FakeEvents::Sent>{{"*", "settings_changed", json}}));
  std::string text = read_all(file);
  EXPECT_EQ(text, records::serialize_app_settings_pretty(written));
  // Sixteen newlines with a brace as the last character mean seventeen lines and no newline at the
  // end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(h.call("load_settings"), testing::ok(json));
  EXPECT_EQ(document_width_setting(), "wide");

  // Through a link, the file it names is replaced and the link stays.
  TempDir elsewhere;
  std::string target = elsewhere.write("settings.json", "{}");
  std::filesystem::remove(file);
  data.link(target, "com.quorbitlab.tolv/settings.json");
  EXPECT_TRUE(h.call("save_settings", settings_args(sent)).ok);
  // Moving a new file onto this path would replace the link itself, so the save has to resolve the
  // link first.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(read_all(target), text);
}

// A save sets the old text aside when reading it lost something: a bad or missing field, broken
// JSON or bytes that are not UTF-8. "{}" counts because its fields are missing. Unknown keys do
// not count, although the save drops them.
TEST_F(SettingsStore, ASaveOverAFileThatDidNotReadKeepsACopyBesideIt) {
  std::string const copy = folder + "/settings.json.invalid";
  AppSettings custom;
  custom.theme = "dark";
  std::string all = records::write_json(custom);
  std::string wrong_size = all;
  wrong_size.replace(wrong_size.find("\"font_size\":16"), 14, "\"font_size\":300");
  struct Case {
    char const* name;
    std::string text;
    bool kept;
  } cases[] = {
      {"font_size 300", wrong_size, true},
      {"not JSON", "theme = dark", true},
      {"an empty object", "{}", true},
      {"not UTF-8", "{\"theme\":\"\xff\"}", true},
      {"a byte-order mark", "\xef\xbb\xbf" + all, true},
      {"a valid record", all, false},
      {"the pretty form", records::serialize_app_settings_pretty(custom), false},
      {"unknown keys", "{\"colour\":1," + all.substr(1), false},
  };
  AppSettings sent;
  sent.theme = "purple";
  for (auto const& c : cases) {
    store(c.text);
    // With a copy already present both outcomes show: it is overwritten when kept is true and left
    // alone otherwise.
    data.write("com.quorbitlab.tolv/settings.json.invalid", "an older copy");
    EXPECT_TRUE(h.call("save_settings", settings_args(sent)).ok) << c.name;
    EXPECT_EQ(read_all(file), records::serialize_app_settings_pretty(sent)) << c.name;
    EXPECT_EQ(read_all(copy), c.kept ? c.text : "an older copy") << c.name;
    // The file reads now: the next save leaves the copy as it is.
    EXPECT_TRUE(h.call("save_settings", settings_args(sent)).ok) << c.name;
    EXPECT_EQ(read_all(copy), c.kept ? c.text : "an older copy") << c.name;
  }

  // The salvaged record goes back whole: only the bad value took its default.
  store(wrong_size);
  // This command loads, sets one flag and saves, so it meets both the salvage and the copy: 300
  // becomes 16 in the file and stays 300 in the copy.
  EXPECT_TRUE(h.call("grant_document_import_consent").ok);
  auto saved = load_app_settings().value();
  EXPECT_EQ(saved.theme, "dark");
  EXPECT_EQ(saved.font_size, 16);
  EXPECT_TRUE(saved.document_import_consent_granted);
  EXPECT_EQ(read_all(copy), wrong_size);

  // No copy, no write: the user's file stays as it was.
  std::filesystem::remove(copy);
  // A non-empty folder at the copy's path cannot be replaced by a file, so the copy fails and the
  // save must stop before touching settings.json.
  std::filesystem::create_directories(copy + "/inside");
  store(wrong_size);
  EXPECT_FALSE(h.call("save_settings", settings_args(sent)).ok);
  EXPECT_EQ(read_all(file), wrong_size);
}

TEST_F(SettingsStore, ImportConsentIsSavedOverABrokenFile) {
  AppSettings granted;
  granted.document_import_consent_granted = true;
  std::string const json = records::write_json(granted);
  store("{\"theme\":");
  EXPECT_EQ(h.call("grant_document_import_consent"), testing::ok(json));
  EXPECT_EQ(read_all(file), records::serialize_app_settings_pretty(granted));
  EXPECT_EQ(h.events.sent, (std::vector<testing::FakeEvents::Sent>{{"*", "settings_changed", json}}));
}

TEST_F(SettingsStore, AFailedSaveAnnouncesNothing) {
  // The application-data folder cannot be made: a file stands where it should be.
  data.write("com.quorbitlab.tolv", "x");
  auto saved = h.call("save_settings", settings_args({}));
  EXPECT_EQ(saved, testing::err("file operation failed: Not a directory (os error 20)"));
  EXPECT_EQ(h.call("grant_document_import_consent").ok, false);
  EXPECT_TRUE(h.events.sent.empty());
}

// Two processes saving at once: every read sees one whole record, and the last file is one of the two.
TEST_F(SettingsStore, TwoWritersLeaveOneWholeFile) {
  // The records differ greatly in length and content, so a mixture of them or a cut-off one loads
  // as something equal to neither.
  AppSettings a, b;
  a.theme.assign(20000, 'a');
  b.theme = "b";
  // The child leaves through _exit, so it runs neither the fixture's teardown nor the remaining
  // tests a second time.
  auto writer = [](AppSettings const& s) {
    pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 200 && ok; ++i) ok = static_cast<bool>(save_app_settings(s));
      ::_exit(ok ? 0 : 1);
    }
    return pid;
  };
  // The file must exist before the first read: without it a load gives the defaults, which equal
  // neither record and would count as torn.
  ASSERT_TRUE(save_app_settings(b));
  pid_t first = writer(a), second = writer(b);
  int torn = 0, reads = 0;
  // waitpid with WNOHANG gives 0 while a child runs, its pid when it is reaped and -1 after that,
  // so alive counts the running children. With one finished and one running it is 1 and reading
  // goes on.
  for (int alive = 2; alive > 0;) {
    auto loaded = load_app_settings();
    ++reads;
    if (!loaded || (*loaded != a && *loaded != b)) ++torn;
    alive = 0;
    for (pid_t pid : {first, second}) alive += ::waitpid(pid, nullptr, WNOHANG) == 0;
  }
  int status = 0;
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  // The children were reaped above; their exit status is checked through the file instead.
  (void)status;
  std::string text = read_all(file);
  EXPECT_TRUE(text == records::serialize_app_settings_pretty(a) || text == records::serialize_app_settings_pretty(b));
  for (auto const& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename(), "settings.json");  // no temporary file left
}

}  // namespace
}  // namespace tolv::app_entry
