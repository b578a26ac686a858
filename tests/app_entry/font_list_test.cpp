#include "app_entry/font_list.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "app_entry/built_bodies.hpp"
#include "app_entry/harness.hpp"
#include "support/temp_dir.hpp"

namespace tolv::app_entry {
namespace {

using Names = std::vector<std::string>;

TEST(FontFamilies, FoldingTrimsDropsRepeatsAndSortsByLowerCase) {
  struct Case {
    Names reported, expected;
  } cases[] = {
      {{"Arial", "ARIAL", "arial "}, {"Arial"}},
      {{" Segoe UI ", "\xe3\x80\x80"}, {"Segoe UI"}},
      {{"b", "A", "c"}, {"A", "b", "c"}},
      {{"Bad\x01Name", "Tab\tName", "Broken \xff", "Ok"}, {"Ok"}},
      // Full lower case: "İ" is "i̇", so it neither merges with "i" nor moves; the key decides, byte by byte.
      {{"\xc4\xb0stanbul", "istanbul", "Zeta", "\xc3\x89" "cole"}, {"istanbul", "\xc4\xb0stanbul", "Zeta", "\xc3\x89" "cole"}},
  };
  for (auto const& c : cases) EXPECT_EQ(fold_font_families(c.reported), c.expected);

  // The toolkit sets the locale; the keys must not follow it.
  char const* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8")) {
    EXPECT_EQ(fold_font_families({"Inter", "inter"}), Names{"Inter"});
    std::setlocale(LC_ALL, saved.c_str());
  }
}

// A private configuration with two fonts of a Debian package, so the answer is known.
struct PrivateFonts : ::testing::Test {
  ::tolv::testing::TempDir dir;
  void SetUp() override {
    std::string const fonts = "/usr/share/fonts/truetype/dejavu/";
    dir.mkdir("fonts");
    for (char const* name : {"DejaVuSansMono.ttf", "DejaVuSans.ttf"}) {
      if (!std::filesystem::exists(fonts + name)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
      std::filesystem::copy_file(fonts + name, dir / std::string("fonts/") + name,
                                 std::filesystem::copy_options::none);
    }
    dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                            "  <dir>" + (dir / "fonts") + "</dir>\n  <cachedir>" + (dir / "cache") +
                            "</cachedir>\n</fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    FcFini();  // the next call loads the private configuration
  }
  void TearDown() override {
    ::unsetenv("FONTCONFIG_FILE");
    FcFini();
  }
};

TEST_F(PrivateFonts, TheCommandAnswersTheConfiguredFamilies) {
  auto listed = list_font_families();
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(*listed, (Names{"DejaVu Sans", "DejaVu Sans Mono"}));
  BuiltCommandBodies bodies;
  testing::Harness h{bodies};
  EXPECT_EQ(h.call("list_system_fonts"), testing::ok(R"(["DejaVu Sans","DejaVu Sans Mono"])"));
}

}  // namespace
}  // namespace tolv::app_entry
