// The approvals on their own: keys, scopes, consume and revoke, the active document, relative links and the
// page's form of paths that are not UTF-8.
#include "file_access/path_approvals.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "asset_resolver/fs_fixture.hpp"
#include "support/path_keys.hpp"

namespace tolv::file_access {
namespace {

using tolv::testing::TempDir;

bool open_ok(PathApprovals& a, std::string_view path, std::string_view window = "w1") {
  return a.ensure_open_allowed(path, window).has_value();
}

TEST(PathApprovals, SpellingsOfOneFileShareAKeyAndCaseDoesNot) {
  TempDir dir;
  std::string doc = dir.write("sub/Doc.md", "x");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "linked");
  PathApprovals a({});
  a.approve_open_path(doc);
  for (std::string spelling : {dir / "sub/./Doc.md", dir / "sub/../sub/Doc.md", dir.path() + "//sub//Doc.md",
                               dir / "linked/Doc.md"})
    EXPECT_TRUE(open_ok(a, spelling)) << spelling;
  EXPECT_FALSE(open_ok(a, dir / "sub/doc.md"));  // another file on this platform
  // A missing path: its lexical form, case kept, but no ".." cancels a name that is not there (it may become a
  // link, and the system would follow it).
  a.approve_open_path(dir / "new/./Later.md");
  EXPECT_TRUE(open_ok(a, dir.path() + "//new/Later.md"));
  EXPECT_FALSE(open_ok(a, dir / "new/x/../Later.md"));
  EXPECT_FALSE(open_ok(a, dir / "new/later.md"));
  // A NUL makes a key that matches nothing on disk.
  EXPECT_FALSE(open_ok(a, doc + std::string("\0", 1)));
}

TEST(PathApprovals, ConsumeRevokeAndScopes) {
  TempDir dir;
  std::string doc = dir.write("a.md", "x"), img = dir.write("i.png", "p"), pdf = dir.write("r.pdf", "%");
  PathApprovals a({doc});  // start-up documents are approved for opening
  a.approve_open_path(doc);  // twice: one entry
  EXPECT_TRUE(open_ok(a, doc, "any"));
  a.consume_open_approval(doc);
  EXPECT_FALSE(open_ok(a, doc, "any"));
  a.consume_open_approval(doc);  // absent: nothing

  // Image and import approvals hold for every window; save approvals for the one that asked.
  a.approve_image_path(img);
  a.approve_import_path(pdf);
  a.approve_save_path("w1", dir / "out.md");
  EXPECT_TRUE(a.ensure_image_approved(dir / "./i.png"));
  EXPECT_TRUE(a.ensure_import_approved(pdf));
  EXPECT_TRUE(a.ensure_save_allowed(dir / "out.md", "w1"));
  EXPECT_FALSE(a.ensure_save_allowed(dir / "out.md", "w2"));
  EXPECT_FALSE(a.is_save_approved(resolve_path(dir / "out.md"), "w2"));
  a.consume_save_approval("w2", dir / "out.md");  // another window's consume takes nothing
  EXPECT_TRUE(a.is_save_approved(resolve_path(dir / "out.md"), "w1"));
  a.consume_save_approval("w1", dir / "out.md");
  EXPECT_FALSE(a.ensure_save_allowed(dir / "out.md", "w1"));
  a.consume_image_approval(img);
  a.consume_import_approval(pdf);
  EXPECT_FALSE(a.ensure_image_approved(img));
  EXPECT_FALSE(a.ensure_import_approved(pdf));

  // Revoking: empty and unknown lists change nothing; listed paths leave, in any spelling.
  a.approve_open_path(doc);
  a.approve_import_path(pdf);
  a.revoke_open_approvals({});
  a.revoke_open_approvals({dir / "never.md"});
  a.revoke_import_approvals({doc});  // an open approval is not an import one
  EXPECT_TRUE(open_ok(a, doc));
  EXPECT_TRUE(a.ensure_import_approved(pdf));
  std::filesystem::create_directory(dir / "x");
  a.revoke_open_approvals({dir / "x/../a.md"});
  a.revoke_import_approvals({pdf});
  EXPECT_FALSE(open_ok(a, doc));
  EXPECT_FALSE(a.ensure_import_approved(pdf));
  // The refusal carries no detail.
  EXPECT_EQ(a.ensure_open_allowed(doc, "w1").error().message(),
            "linked document must stay inside the current document folder");
}

TEST(PathApprovals, ActiveDocumentPerWindowNeverExpires) {
  TempDir dir;
  std::string a_md = dir.write("a.md", "x"), b_md = dir.write("b.md", "y");
  PathApprovals a({});
  a.set_active_document("w1", a_md);
  EXPECT_TRUE(a.is_active_document("w1", resolve_path(a_md)));
  EXPECT_FALSE(a.is_active_document("w2", resolve_path(a_md)));
  EXPECT_TRUE(open_ok(a, dir / "./a.md", "w1"));
  EXPECT_TRUE(a.ensure_save_allowed(a_md, "w1"));
  EXPECT_FALSE(a.ensure_save_allowed(a_md, "w2"));
  // No path, or one that does not normalise, keeps the previous one.
  a.set_active_document("w1", std::nullopt);
  a.set_active_document("w1", dir / "missing.md");
  a.set_active_document("w1", dir.path());
  EXPECT_TRUE(a.is_active_document("w1", resolve_path(a_md)));
  a.set_active_document("w1", b_md);  // replaced by the next one
  EXPECT_FALSE(a.is_active_document("w1", resolve_path(a_md)));
  EXPECT_TRUE(a.is_active_document("w1", resolve_path(b_md)));
}

TEST(PathApprovals, RelativeLinksOnlyFromTheActiveDocumentAndInsideItsFolder) {
  TempDir dir;
  std::string base = dir.write("docs/base.md", "x");
  dir.write("docs/sub/next doc.md", "y");
  dir.write("outside.md", "z");
  std::filesystem::create_symlink(dir / "outside.md", dir / "docs/link.md");
  PathApprovals a({});
  EXPECT_EQ(a.approve_relative_link_target("w1", base, "sub/next%20doc.md").error(),
            AppError::outside_document_folder());  // not the active document: nothing else is looked at
  a.set_active_document("w1", base);
  struct Case {
    std::string href, answer;
  };
  std::string const refused = "linked document must stay inside the current document folder";
  for (Case c : std::vector<Case>{{"#intro", "document path is required"},
                                  {"https://example.com/a.md", "path is not a supported Markdown file"},
                                  {"../outside.md", refused},
                                  {"link.md", refused},
                                  {"sub/missing.md", "file operation failed: No such file or directory (os error 2)"},
                                  {"pic.png", "path is not a supported Markdown file"}}) {
    auto got = a.approve_relative_link_target("w1", base, c.href);
    ASSERT_FALSE(got) << c.href;
    EXPECT_EQ(got.error().message(), c.answer) << c.href;
  }
  EXPECT_FALSE(open_ok(a, dir / "outside.md", "w2"));
  auto target = a.approve_relative_link_target("w1", base, " sub/next%20doc.md#part ");
  ASSERT_TRUE(target) << target.error().message();
  EXPECT_EQ(*target, dir / "docs/sub/next doc.md");
  EXPECT_TRUE(open_ok(a, *target, "w2"));  // approved for opening, in any window
}

TEST(PagePaths, TheTextOfANameThatIsNotUtf8LeadsBackToItsBytes) {
  TempDir dir;
  std::string latin = dir.write("caf\xE9.md", "x");
  std::string shown = dir / "caf\xEF\xBF\xBD.md";
  PathApprovals a({});
  EXPECT_EQ(a.host_path(shown), shown);  // never handed out: the text is its own path
  a.approve_open_path(latin);
  EXPECT_EQ(a.host_path(shown), latin);
  EXPECT_EQ(a.host_path(dir / "plain.md"), dir / "plain.md");
  // Two names shown alike: neither is reached through the shared text.
  a.approve_open_path(dir.write("caf\xE8.md", "y"));
  EXPECT_EQ(a.host_path(shown), shown);
  // A valid name that holds U+FFFD itself makes its lookalike ambiguous too.
  std::string lookalike = dir.write("n\xEF\xBF\xBD.md", "z");
  a.set_active_document("w1", dir.write("n\xFF.md", "w"));
  EXPECT_EQ(a.host_path(dir / "n\xEF\xBF\xBD.md"), dir / "n\xFF.md");
  a.approve_open_path(lookalike);
  EXPECT_EQ(a.host_path(dir / "n\xEF\xBF\xBD.md"), lookalike);
}

}  // namespace
}  // namespace tolv::file_access
