/*
 * Checks the plain descriptions from which windows are created: label, address, title, sizes and
 * background. No window is opened; the recipe functions return values that the tests compare field
 * by field. The smaller helpers for labels, addresses, sections and titles are tested first, and
 * the recipe tests then show their results arriving in the finished recipe.
 */
#include <gtest/gtest.h>

#include "shell/window_recipes.hpp"
#include "support/sha256.hpp"

namespace tolv::shell {
namespace {

TEST(WindowRecipes, Labels) {
  EXPECT_EQ(untitled_label(1734000000123456789), "untitled_1734000000123456789");
  // A negative number is taken as 0, which keeps a minus sign out of the label.
  EXPECT_EQ(untitled_label(-5), "untitled_0");
  std::string label = document_label("/home/u/notes/a.md");
  // The 18 characters are "id_" plus 15 from the hash text, whose own first three characters are
  // dropped.
  EXPECT_EQ(label.size(), 18u);
  EXPECT_EQ(label.substr(0, 3), "id_");
  EXPECT_EQ(label.substr(3), short_hash("/home/u/notes/a.md").substr(3));
  EXPECT_EQ(label.find('-'), std::string::npos);
}

TEST(WindowRecipes, AddressesEncodeThePath) {
  EXPECT_EQ(main_window_url("/docs/a b.md"), "index.html?file=%2Fdocs%2Fa%20b.md");
  EXPECT_EQ(main_window_url("C:\\Docs\\a b.md"), "index.html?file=C%3A%5CDocs%5Ca%20b.md");
  EXPECT_EQ(main_window_url("/x/-._~AZaz09.md"), "index.html?file=%2Fx%2F-._~AZaz09.md");
  // Encoding works on bytes, not characters: é is two bytes in UTF-8 and becomes %C3%A9.
  EXPECT_EQ(main_window_url("/d/\xC3\xA9t\xC3\xA9.md"), "index.html?file=%2Fd%2F%C3%A9t%C3%A9.md");
  EXPECT_EQ(main_window_url("/d/a&b=c?#%.md"), "index.html?file=%2Fd%2Fa%26b%3Dc%3F%23%25.md");
  // An invalid byte travels as U+FFFD.
  EXPECT_EQ(main_window_url("/d/\xFF.md"), "index.html?file=%2Fd%2F%EF%BF%BD.md");
}

TEST(WindowRecipes, SettingsSections) {
  struct Case {
    std::optional<std::string_view> requested;
    std::string_view section;
  } const cases[] = {
      {"general", "general"}, {"reading", "reading"}, {"ai", "ai"},   {"print", "print"},
      {"updates", "updates"}, {"Print", "general"},   {"", "general"}, {std::nullopt, "general"},
      {"print ", "general"},
  };
  // Section names must match exactly, so "Print" and "print " fall back to general, as do an empty
  // and an absent request.
  for (auto const& c : cases) EXPECT_EQ(settings_section(c.requested), c.section);
  WindowRecipe r = settings_recipe("Print");
  EXPECT_EQ(r.label, "settings");
  EXPECT_EQ(r.address, "index.html?view=settings&section=general");
  EXPECT_EQ(r.title, "Settings");
  EXPECT_EQ(r.width, 760);
  EXPECT_EQ(r.height, 540);
  EXPECT_EQ(r.min_height, 520);
  EXPECT_EQ(r.background, (Rgba{236, 239, 242, 255}));
  EXPECT_FALSE(r.fit_to_monitor);
}

TEST(WindowRecipes, DocumentTitles) {
  struct Case {
    std::string_view path, title;
  } const cases[] = {
      {"/a/b/c/d/e/f.md", "/a/b/c/d/e/f.md"},                   // six parts: unchanged
      {"/home/u/docs/notes/2024/q1/plan.md", "/home/u/.../2024/q1/plan.md"},
      {"C:\\Users\\user\\Documents\\notes\\2024\\plan.md", "C:/.../notes/2024/plan.md"},
      {"\\\\srv\\share\\a\\b\\c\\d\\e.md", "/srv/share/.../c/d/e.md"},
      {"a/b/c/d/e/f/g.md", "a/.../e/f/g.md"},                  // relative, no leading separator
      {"/a//b/c/d/e/f.md", "/a//b/c/d/e/f.md"},                // empty parts do not count
  };
  // A path of more than six parts keeps its last three, and from the front two parts if it starts
  // with a separator, otherwise one. The seven parts of /home/u/docs/notes/2024/q1/plan.md
  // therefore become /home/u, an ellipsis and 2024/q1/plan.md. Shortened titles use forward
  // slashes, while an unchanged one keeps even its doubled slash.
  for (auto const& c : cases) EXPECT_EQ(document_title(c.path), c.title) << c.path;
}

TEST(WindowRecipes, MainAndDocumentRecipes) {
  WindowRecipe main = main_recipe(std::nullopt, 775, 780);
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.address, "index.html");
  EXPECT_EQ(main.title, "Tolv");
  EXPECT_EQ(main.min_width, 680);
  EXPECT_EQ(main.min_height, 420);
  EXPECT_EQ(main.background, kWhite);
  EXPECT_EQ(main_recipe("/d/a b.md", 775, 780).address, "index.html?file=%2Fd%2Fa%20b.md");

  WindowRecipe doc = document_recipe("id_x", "/home/u/a.md", 960, 780);
  EXPECT_EQ(doc.address, "index.html?file=%2Fhome%2Fu%2Fa.md");
  EXPECT_EQ(doc.title, "/home/u/a.md");
  EXPECT_TRUE(doc.fit_to_monitor);
  // An untitled window has no path yet, so its address carries no file parameter.
  EXPECT_EQ(untitled_recipe("untitled_1", 775, 780).address, "index.html");
}

}  // namespace
}  // namespace tolv::shell
