/*
 * Exercises the document store against real files in a temporary folder: decoding and line
 * endings, reads, saves, status queries, snapshots, exports, link resolution and imported
 * documents. Most tests are tables of inputs with the expected text, bytes or error. Saves are
 * checked twice, by the bytes on disk and by the snapshot they answer, and several tests finish by
 * looking for leftover temporary files. Reads report a normalised path while saves keep the path
 * they were given, so expectations for the two differ.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "asset_resolver/fs_fixture.hpp"
#include "documents/document_store.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace tolv::documents {
namespace {

using records::EncodingKind;
using records::LineEnding;
using testing::list_names;
using testing::read_file;
using testing::TempDir;

// Sets the umask and puts the former one back on leaving the scope, even when a failed ASSERT
// returns early. The mask belongs to the whole process, so a changed one would leak into later
// tests.
struct UmaskScope {
  explicit UmaskScope(mode_t m) : old(::umask(m)) {}
  ~UmaskScope() { ::umask(old); }
  mode_t old;
};

// Picks the names a save uses for its temporary files, a leading dot and a ".tmp" ending, so that
// a test can require that none are left.
std::vector<std::string> temp_files(std::string const& folder) {
  std::vector<std::string> out;
  for (auto const& name : list_names(folder))
    if (name.starts_with('.') && name.ends_with(".tmp")) out.push_back(name);
  return out;
}

records::SaveRequest save(std::string path, std::string source, LineEnding le = LineEnding::LF,
                          EncodingKind enc = EncodingKind::Utf8) {
  return records::SaveRequest{std::move(path), std::move(source), le, enc};
}

TEST(DocumentBytes, DecodingTable) {
  // The count is in bytes, not in replacement characters: the cut-off signature EF BB becomes one
  // U+FFFD but counts as two. Some literals are split because a hex escape would otherwise swallow
  // a following letter such as b or C.
  struct Case {
    std::string bytes, text;
    bool signature;
    uint64_t replaced;
  } const cases[] = {
      {"\xEF\xBB\xBF# T\r\nb\r\n", "# T\r\nb\r\n", true, 0},
      {"\xEF\xBB\xBF", "", true, 0},
      {"", "", false, 0},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false, 1},
      {"\xEF\xBB", "\xEF\xBF\xBD", false, 2},
      {"\xEF\xBB\xBF" "Caf\xE9", "Caf\xEF\xBF\xBD", true, 1},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF", false, 0},  // only a leading signature counts
  };
  for (auto const& c : cases) {
    auto decoded = decode_document_bytes(c.bytes);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.had_signature, c.signature);
    EXPECT_EQ(decoded.replaced_bytes, c.replaced) << c.bytes;
  }
}

TEST(DocumentBytes, LineEndingConversionTable) {
  // A lone CR is text and not a line ending, so it passes through both ways. In "\r\r\n\n" to
  // CRLF, the first CR stays, the CRLF pair stays as one ending, and the last LF gains a CR.
  struct Case {
    std::string text;
    LineEnding le;
    EncodingKind enc;
    std::string bytes;
  } const cases[] = {
      {"a\r\nb\nc\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\r\nc\r\n"},
      {"a\r\nb\nc\n", LineEnding::LF, EncodingKind::Utf8, "a\nb\nc\n"},
      {"a\rb\r\n", LineEnding::LF, EncodingKind::Utf8, "a\rb\n"},
      {"a\rb\r\n", LineEnding::CRLF, EncodingKind::Utf8, "a\rb\r\n"},
      {"\r\r\n\n", LineEnding::CRLF, EncodingKind::Utf8, "\r\r\n\r\n"},
      {"x\n", LineEnding::LF, EncodingKind::Utf8Bom, "\xEF\xBB\xBFx\n"},
      {"", LineEnding::CRLF, EncodingKind::Utf8Bom, "\xEF\xBB\xBF"},
      {"trailing\r", LineEnding::CRLF, EncodingKind::Utf8, "trailing\r"},
  };
  for (auto const& c : cases) EXPECT_EQ(convert_line_endings(c.text, c.le, c.enc), c.bytes) << c.text;
}

// The framework builds a new fixture object for each test, so every test starts with its own empty
// folder.
class Store : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(Store, ReadsEncodingsAndLineEndings) {
  // One CRLF is enough to report CRLF, even among four LF lines, while a lone CR does not count.
  // In the last case C3 lacks its continuation byte, so it alone is replaced and 28, an opening
  // parenthesis, survives.
  struct Case {
    std::string bytes, source;
    EncodingKind enc;
    LineEnding le;
  } const cases[] = {
      {"\xEF\xBB\xBF# Title\r\n\r\nText\r\n", "# Title\r\n\r\nText\r\n", EncodingKind::Utf8Bom, LineEnding::CRLF},
      {"a\nb\nc\r\nd\ne\n", "a\nb\nc\r\nd\ne\n", EncodingKind::Utf8, LineEnding::CRLF},
      {"lone\rcr\n", "lone\rcr\n", EncodingKind::Utf8, LineEnding::LF},
      {"\xEF\xBB\xBF", "", EncodingKind::Utf8Bom, LineEnding::LF},
      {"bad \xC3\x28 byte", "bad \xEF\xBF\xBD( byte", EncodingKind::Utf8, LineEnding::LF},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string path = dir.write("doc" + std::to_string(n++) + ".md", c.bytes);
    auto snapshot = read_document_file(path);
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(snapshot->source, c.source);
    EXPECT_EQ(snapshot->encoding, c.enc);
    EXPECT_EQ(snapshot->line_ending, c.le);
    // The hash is taken over the decoded text, so a signature or a replaced byte in the file does
    // not enter it as stored.
    EXPECT_EQ(snapshot->source_hash, sha256_hex(c.source));
    EXPECT_EQ(snapshot->path, path);
    EXPECT_EQ(snapshot->id, short_hash(path));
    // The counter was already advanced when the file was named, hence the minus one.
    EXPECT_EQ(snapshot->title, "doc" + std::to_string(n - 1) + ".md");
    EXPECT_FALSE(snapshot->dirty);
    EXPECT_TRUE(snapshot->modified_at.has_value());
  }
}

// A file that is not UTF-8 says so in its snapshot, with the count of bytes a save would replace.
TEST_F(Store, ALossyDecodingIsNamedInTheSnapshot) {
  // A clean file reports no value instead of zero. The second case adds up to four: FF, FE, and
  // the two bytes of the unfinished sequence E2 82; the signature in front is not counted.
  struct Case {
    std::string bytes;
    std::optional<uint64_t> replaced;
  } const cases[] = {
      {"Caf\xE9\n", 1}, {"\xEF\xBB\xBF\xFF\xFE x \xE2\x82\n", 4}, {"Caf\xC3\xA9\n", std::nullopt},
      {"\xEF\xBB\xBF# ok\n", std::nullopt}, {"", std::nullopt},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string path = dir.write("lossy" + std::to_string(n++) + ".md", c.bytes);
    auto snapshot = read_document_file(path);
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(snapshot->replaced_bytes, c.replaced) << c.bytes;
  }
  // What a save writes is valid UTF-8: its snapshot names no loss.
  std::string path = dir.write("saved.md", "Caf\xE9\n");
  // The text already holds U+FFFD where the old file had the bad byte, as it would after opening
  // that file and saving it unchanged.
  auto saved = write_document_file(save(path, "Caf\xEF\xBF\xBD\n", LineEnding::LF, EncodingKind::Utf8));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->replaced_bytes, std::nullopt);
  EXPECT_EQ(read_document_file(path)->replaced_bytes, std::nullopt);
}

// Dots and symbolic links are both resolved, so one file reached by different routes reports the
// same path, and the title is the real file's name and not the link's.
TEST_F(Store, ReadNormalisesThePath) {
  dir.write("sub/a.md", "# A\n");
  ::symlink((dir / "sub/a.md").c_str(), (dir / "link.md").c_str());
  auto via_dots = read_document_file(dir / "sub/../sub/./a.md");
  ASSERT_TRUE(via_dots);
  EXPECT_EQ(via_dots->path, dir / "sub/a.md");
  auto via_link = read_document_file(dir / "link.md");
  ASSERT_TRUE(via_link);
  EXPECT_EQ(via_link->path, dir / "sub/a.md");
  EXPECT_EQ(via_link->title, "a.md");
}

TEST_F(Store, NameThatIsNotUtf8) {
  std::string path = dir.write("caf\xE9.md", "x");
  // The file is opened by its raw name, but path, title and id are built from the name with the
  // bad byte replaced. The reported path therefore does not name the file on disk.
  auto snapshot = read_document_file(path);
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  EXPECT_EQ(snapshot->title, "caf\xEF\xBF\xBD.md");
  EXPECT_EQ(snapshot->path, dir / "caf\xEF\xBF\xBD.md");
  EXPECT_EQ(snapshot->id, short_hash(dir / "caf\xEF\xBF\xBD.md"));
}

TEST_F(Store, ReadRefusals) {
  dir.write("notes.txt", "x");
  std::filesystem::create_directories(dir / "folder.md");
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0644), 0);
  // No file called ".md" exists here, yet it is refused as unsupported and not as missing: the
  // name is judged before the disk is touched. A name that is nothing but the extension does not
  // qualify.
  struct Case {
    std::string path;
    std::string message;
  } const cases[] = {
      {dir / "notes.txt", "path is not a supported Markdown file"},
      {dir / ".md", "path is not a supported Markdown file"},
      {dir / "missing.md", "file operation failed: No such file or directory (os error 2)"},
      {dir / "folder.md", "file operation failed: Is a directory (os error 21)"},
      {dir / "pipe.md", "file operation failed: not a regular file"},  // must not block
  };
  for (auto const& c : cases) {
    auto result = read_document_file(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().message(), c.message) << c.path;
  }
}

TEST_F(Store, UnreadableFileIsAnIoError) {
  std::string readable = dir.write("open.md", "x");
  std::string path = dir.write("locked.md", "x");
  ::chmod(path.c_str(), 0);
  // Root ignores mode bits, so the reads run in an unprivileged child. Reading the open file first
  // shows that the later refusal comes from the file's own mode and not from the folder above it.
  auto answers = testing::in_unprivileged_child(dir.path(), [&] {
    auto open = read_document_file(readable);  // the child can reach the folder
    auto locked = read_document_file(path);
    return std::string(open ? "read" : open.error().message()) + " | " +
           (locked ? "read" : locked.error().message());
  });
  EXPECT_EQ(answers, "read | file operation failed: Permission denied (os error 13)");
}

TEST_F(Store, SaveWritesBothWaysAndAnswersTheFileOnDisk) {
  struct Case {
    std::string source;
    LineEnding le;
    EncodingKind enc;
    std::string bytes;
  } const cases[] = {
      {"# T\nx\r\ny\n", LineEnding::CRLF, EncodingKind::Utf8, "# T\r\nx\r\ny\r\n"},
      {"# T\nx\r\ny\n", LineEnding::LF, EncodingKind::Utf8, "# T\nx\ny\n"},
      {"lone\rcr\r\n", LineEnding::LF, EncodingKind::Utf8, "lone\rcr\n"},
      {"bom\n", LineEnding::CRLF, EncodingKind::Utf8Bom, "\xEF\xBB\xBF" "bom\r\n"},
      {"", LineEnding::LF, EncodingKind::Utf8, ""},
      {"crlf\r\nalready\r\r\nlone\rcr", LineEnding::CRLF, EncodingKind::Utf8, "crlf\r\nalready\r\r\nlone\rcr"},
      {"\nfirst\r\n", LineEnding::CRLF, EncodingKind::Utf8, "\r\nfirst\r\n"},
  };
  // The "./" is deliberate: it makes a path that normalising would change. The same file is saved
  // over in each case, and none of the cases leaves both CRLF and LF in it, so the requested
  // ending applies throughout.
  std::string path = dir / "./doc.md";
  for (auto const& c : cases) {
    auto snapshot = write_document_file(save(path, c.source, c.le, c.enc));
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(read_file(path), c.bytes);
    auto decoded = decode_document_bytes(c.bytes);
    // The answer must describe the file, not the request: asking for LF turns "x\r\ny" into "x\ny"
    // in the snapshot's source as well.
    EXPECT_EQ(snapshot->source, decoded.text);
    EXPECT_EQ(snapshot->encoding, c.enc);
    EXPECT_EQ(snapshot->line_ending, c.bytes.find("\r\n") != std::string::npos ? LineEnding::CRLF : LineEnding::LF);
    EXPECT_EQ(snapshot->source_hash, sha256_hex(decoded.text));
    EXPECT_EQ(snapshot->path, path);  // as requested, not normalised
    EXPECT_EQ(snapshot->id, short_hash(path));
    EXPECT_FALSE(snapshot->dirty);
  }
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

// A file that mixes CRLF and LF lines: the lines a save leaves as they were keep their own ending, whatever the
// text sent has there; changed and new lines get CRLF. A file with one kind of ending gets the requested one.
TEST_F(Store, SaveKeepsTheEndingsOfUnchangedLinesOfAMixedFile) {
  // In the fourth case only the edited line B moves to CRLF; the last line keeps the CRLF it had.
  // Inserting "new" gives that line CRLF while b before it stays LF, and removing b disturbs
  // neither neighbour.
  struct Case {
    std::string on_disk, source;
    LineEnding le;
    EncodingKind enc;
    std::string bytes;
  } const cases[] = {
      {"a\r\nb\nc\r\n", "a\r\nb\nc\r\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\nc\r\n"},
      {"a\r\nb\nc\r\n", "a\nb\nc\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\nc\r\n"},
      {"a\r\nb\nc\r\n", "a\r\nb\r\nc\r\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\nc\r\n"},
      {"a\r\nb\nc\r\n", "a\r\nB\nc\r\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nB\r\nc\r\n"},
      {"a\r\nb\nc\r\n", "a\r\nb\nnew\nc\r\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\nnew\r\nc\r\n"},
      {"a\r\nb\nc\r\n", "a\r\nc\r\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nc\r\n"},
      // Two edits apart: the lines between them keep their ends too.
      {"1\n2\r\n3\n4\n5\r\n6\n", "X\n2\n3\n4\nY\n6\n", LineEnding::CRLF, EncodingKind::Utf8,
       "X\r\n2\r\n3\n4\nY\r\n6\n"},
      {"a\n\nb\r\n\r\nc\n", "a\n\nb\n\nnew\n\nc\n", LineEnding::CRLF, EncodingKind::Utf8,
       "a\n\nb\r\n\r\nnew\r\n\r\nc\n"},
      {"a\r\nb\nlast", "a\nb\nlast", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\nlast"},
      {"a\r\nb\n", "a\nb\nlone\rcr\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\nlone\rcr\r\n"},
      {"\xEF\xBB\xBF" "a\r\nb\n", "a\nb\n", LineEnding::CRLF, EncodingKind::Utf8Bom, "\xEF\xBB\xBF" "a\r\nb\n"},
      // LF asked for: every line.
      {"a\r\nb\nc\r\n", "a\r\nb\nc\r\n", LineEnding::LF, EncodingKind::Utf8, "a\nb\nc\n"},
      // One kind of ending on disk: the requested one throughout, as before.
      {"a\r\nb\r\n", "a\r\nb\nc\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\r\nc\r\n"},
      {"a\nb\n", "a\nb\n", LineEnding::CRLF, EncodingKind::Utf8, "a\r\nb\r\n"},
  };
  for (auto const& c : cases) {
    std::string path = dir / "mixed.md";
    // The mixed file is written anew for each case, because the endings on disk are an input to
    // the save and the previous case has changed them.
    dir.write("mixed.md", c.on_disk);
    auto snapshot = write_document_file(save(path, c.source, c.le, c.enc));
    ASSERT_TRUE(snapshot) << snapshot.error().message();
    EXPECT_EQ(read_file(path), c.bytes) << c.source;
    // The snapshot shows the endings that were kept, which can differ from those in the text that
    // was sent.
    EXPECT_EQ(snapshot->source, decode_document_bytes(c.bytes).text);
  }
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

// Many lines with many changes, in a seeded check against the lines known to be unchanged (each line's text is
// its own, so the pairing is known).
TEST_F(Store, SaveKeepsMixedEndingsUnderManyEdits) {
  uint32_t seed = 57;
  // The comma expression steps the generator first and then returns a number from 0 to 999. The
  // low eight bits are dropped because they repeat after short cycles in a generator of this kind.
  // Unsigned arithmetic makes the overflow well defined.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  for (int round = 0; round < 20; ++round) {
    // These two lines are left alone in every round, so the file holds both endings whatever the
    // random lines bring; with a single kind the save would use CRLF throughout.
    std::string on_disk = "x\r\ny\n", source = "x\ny\n", want = "x\r\ny\n";
    for (int i = 0; i < 300; ++i) {
      std::string line = "line " + std::to_string(i);
      // The original ending goes to the disk text and, for kept lines, to the wanted text. The
      // source uses LF alone, so a kept CRLF or LF can be known only from the file.
      std::string end = next() % 2 ? "\r\n" : "\n";
      on_disk += line + end;
      switch (next() % 10) {
        case 0:  // changed
          source += line + " edited\n", want += line + " edited\r\n";
          break;
        case 1:  // removed
          break;
        case 2:  // a new line before it
          // The inserted line must get CRLF while the line after it keeps its own ending, so an
          // insertion may not shift the pairing of the lines that follow.
          source += "new " + std::to_string(i) + "\n" + line + "\n";
          want += "new " + std::to_string(i) + "\r\n" + line + end;
          break;
        default:
          source += line + "\n", want += line + end;
      }
    }
    std::string path = dir / "many.md";
    dir.write("many.md", on_disk);
    ASSERT_TRUE(write_document_file(save(path, source, LineEnding::CRLF)));
    EXPECT_EQ(read_file(path), want) << "seed 57, round " << round;
  }
}

// A save right after a render of the same text answers from what it wrote; a read of the file must agree.
TEST_F(Store, SaveAfterARenderAnswersWhatAReadOfTheFileWould) {
  // The cases differ in whether the text on disk equals the rendered text. With CRLF asked for an
  // LF source, the written text is another one, so the earlier render may not be passed off as its
  // result. In the typed signature case, the file starts with a signature that a read strips and
  // reports as encoding, and the save must answer the same.
  struct Case {
    std::string source;
    LineEnding le;
    EncodingKind enc;
    std::string bytes;
  } const cases[] = {
      {"# Title\n\nSome *text* and ![x](x.png).\n", LineEnding::LF, EncodingKind::Utf8,
       "# Title\n\nSome *text* and ![x](x.png).\n"},
      {"# Title\n\nSome *text*.\n", LineEnding::CRLF, EncodingKind::Utf8, "# Title\r\n\r\nSome *text*.\r\n"},
      {"# Title\n\nSome *text*.\n", LineEnding::LF, EncodingKind::Utf8Bom, "\xEF\xBB\xBF# Title\n\nSome *text*.\n"},
      {"\xEF\xBB\xBFsignature typed in\n", LineEnding::LF, EncodingKind::Utf8, "\xEF\xBB\xBFsignature typed in\n"},
      {"# Title\r\n\r\nCR text.\r\n", LineEnding::LF, EncodingKind::Utf8, "# Title\n\nCR text.\n"},
      {"# Title\r\n\r\nCR text.\r\n", LineEnding::CRLF, EncodingKind::Utf8Bom,
       "\xEF\xBB\xBF# Title\r\n\r\nCR text.\r\n"},
  };
  dir.write("x.png", "\x89PNG\r\n\x1a\n");
  std::string path = dir / "doc.md";
  for (auto const& c : cases) {
    (void)snapshot_from_source(c.source, path);
    auto saved = write_document_file(save(path, c.source, c.le, c.enc));
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(read_file(path), c.bytes);
    auto read = read_document_file(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(saved->source, read->source) << c.source;
    EXPECT_EQ(saved->source_hash, read->source_hash) << c.source;
    EXPECT_EQ(saved->html, read->html) << c.source;
    EXPECT_EQ(saved->blocks, read->blocks) << c.source;
    EXPECT_EQ(saved->line_ending, read->line_ending) << c.source;
    EXPECT_EQ(saved->encoding, read->encoding) << c.source;
    // The save has to report the time of the file it put in place, or a later status query with
    // that time would see a change that nobody made.
    EXPECT_EQ(saved->modified_at, read->modified_at) << c.source;
    EXPECT_TRUE(saved->modified_at.has_value());
    EXPECT_EQ(saved->title, read->title);
    // A second save of the same text, with the memo handed over already, answers the same.
    auto again = write_document_file(save(path, c.source, c.le, c.enc));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->html, read->html) << c.source;
    EXPECT_EQ(again->source, read->source) << c.source;
  }
}

TEST_F(Store, SaveRefusesReadOnlyAndNonMarkdownTargets) {
  std::string path = dir.write("ro.md", "old");
  ::chmod(path.c_str(), 0444);  // refused by the mode bits, root included
  // Replacing a file by rename needs write permission on the folder only, so the file's own mode
  // would not stop it; the refusal has to come from an explicit check.
  auto refused = write_document_file(save(path, "new"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::read_only());
  EXPECT_EQ(read_file(path), "old");

  // Only the last extension counts, so "a.md.bak" is refused, and a refused save must not create
  // the file.
  for (std::string name : {"a.txt", ".md", "a.md.bak"}) {
    auto result = write_document_file(save(dir / name, "x"));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), AppError::unsupported_document());
    EXPECT_FALSE(testing::exists_no_follow(dir / name));
  }
  // The extension is compared without regard to case, and the longer Markdown extensions are
  // accepted too.
  for (std::string name : {"a.MD", "b.Md", "c.markdown", "d.MKD", "e.mdown"})
    EXPECT_TRUE(write_document_file(save(dir / name, "x"))) << name;
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST_F(Store, SaveModes) {
  // Fixes the mask so the expected mode does not depend on the environment: 0666 without 022 gives
  // 0644.
  UmaskScope scope(022);
  auto created = write_document_file(save(dir / "new.md", "x"));
  ASSERT_TRUE(created);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  std::string kept = dir.write("kept.md", "x");
  ::chmod(kept.c_str(), 0640);
  // The save puts a new file in the old one's place, so the mode 0640 has to be carried over; the
  // umask alone would give 0644.
  ASSERT_TRUE(write_document_file(save(kept, "y")));
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(kept), "y");
}

TEST_F(Store, FailedSavesLeaveTheTargetAndNoTemporaryFile) {
  // The target is a folder with something in it, so it cannot be replaced by a file.
  std::filesystem::create_directories(dir / "full.md/inside");
  auto onto_folder = write_document_file(save(dir / "full.md", "x"));
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().kind(), AppError::Kind::Io);

  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0644), 0);
  auto onto_fifo = write_document_file(save(dir / "pipe.md", "x"));
  ASSERT_FALSE(onto_fifo);

  auto no_folder = write_document_file(save(dir / "missing/x.md", "x"));
  ASSERT_FALSE(no_folder);
  // Compares the start only, so the message may go on after the system error.
  EXPECT_TRUE(no_folder.error().message().starts_with("file operation failed: No such file or directory (os error 2)"))
      << no_folder.error().message();

  // The rename itself fails: a non-empty folder takes the target's place just before it.
  std::string target = dir.write("race.md", "old");
  // The hook runs between writing the temporary file and renaming it, which lets the test make the
  // rename itself fail: a file cannot be renamed onto a folder.
  AtomicWriteOptions options;
  options.before_rename = [&](std::string const&) {
    std::filesystem::remove(target);
    std::filesystem::create_directories(target + "/child");
  };
  auto renamed = write_atomically(target, "new", options);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(target + "/child"));
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(temp_files(dir.path()).empty()) << temp_files(dir.path()).front();
}

TEST_F(Store, SaveThroughASymbolicLinkKeepsTheLink) {
  std::string real = dir.write("real/doc.md", "old");
  std::string link = dir / "link.md";
  // The link target is relative, so it has to be resolved against the folder of the link and not
  // the working directory.
  ASSERT_EQ(::symlink("real/doc.md", link.c_str()), 0);
  auto snapshot = write_document_file(save(link, "new"));
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. A rename onto the link's own path
  // would have left a regular file here.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(snapshot->path, link);
  EXPECT_EQ(snapshot->source, "new");
  EXPECT_TRUE(temp_files(dir.path()).empty());
  // Both folders are searched, since the temporary file could have been made beside the link or
  // beside the real file.
  EXPECT_TRUE(temp_files(dir / "real").empty());
}

TEST_F(Store, StatusWithAndWithoutKnownTime) {
  std::string path = dir / "doc.md";
  auto saved = write_document_file(save(path, "\xEF\xBB\xBFtext", LineEnding::LF, EncodingKind::Utf8Bom));
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->modified_at);

  // When the known time still matches, the status leaves out the hash, so the caller can take the
  // content as unchanged.
  auto known = document_file_status(path, saved->modified_at);
  ASSERT_TRUE(known);
  EXPECT_TRUE(known->exists);
  EXPECT_EQ(known->modified_at, saved->modified_at);
  EXPECT_FALSE(known->source_hash);

  auto fresh = document_file_status(path, std::nullopt);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->modified_at, saved->modified_at);
  EXPECT_EQ(fresh->source_hash, saved->source_hash);

  // Any other time leads to a hash, here one millisecond earlier than the file's. The caller can
  // then tell a touched file from one with new content.
  auto other = document_file_status(path, *saved->modified_at - 1);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->source_hash, saved->source_hash);

  std::filesystem::remove(path);
  // A missing file is a successful answer with exists set to false, not an error.
  auto gone = document_file_status(path, saved->modified_at);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->exists);
  EXPECT_FALSE(gone->modified_at);
  EXPECT_FALSE(gone->source_hash);
}

TEST_F(Store, StatusTimes) {
  std::string path = dir.write("t.md", "x");
  // Times are cut down to whole milliseconds: 987,654,321 ns gives 987, and 999,999 ns gives 0,
  // which is still a value. Nanoseconds count forward from the second, so {-1, 500,000,000} is
  // half a second before the epoch and has no value.
  struct Case {
    timespec mtime;
    std::optional<int64_t> ms;
  } const cases[] = {
      {{1'700'000'000, 987'654'321}, 1'700'000'000'987},
      {{0, 999'999}, 0},
      {{-1, 500'000'000}, std::nullopt},
      {{-86'400, 0}, std::nullopt},
  };
  for (auto const& c : cases) {
    // The two entries are access time and modification time; both are set alike.
    timespec times[2] = {c.mtime, c.mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto status = document_file_status(path, std::nullopt);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exists);
    EXPECT_EQ(status->modified_at, c.ms);
    // a time before the epoch with nothing known: the file is not read
    EXPECT_EQ(status->source_hash.has_value(), c.ms.has_value());
    auto snapshot = read_document_file(path);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->modified_at, c.ms);
  }
  // Before the epoch but with a known time: read and hashed, the time still null.
  auto known = document_file_status(path, 5);
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->modified_at);
  EXPECT_EQ(known->source_hash, sha256_hex("x"));
}

TEST_F(Store, StatusOfThingsThatAreNotFiles) {
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0644), 0);
  std::filesystem::create_directories(dir / "folder.md");
  for (std::string name : {"pipe.md", "folder.md"}) {
    // Opening a named pipe for reading would wait for a writer, so the status must answer without
    // reading. Both names end in ".md", so it is the file type that decides here.
    auto status = document_file_status(dir / name, std::nullopt);
    ASSERT_TRUE(status) << name;
    EXPECT_TRUE(status->exists);
    EXPECT_FALSE(status->source_hash) << name;
  }
}

TEST_F(Store, SnapshotsFromSource) {
  auto untitled = snapshot_from_source("a\r\nb", std::nullopt);
  EXPECT_FALSE(untitled.path);
  EXPECT_EQ(untitled.title, "Untitled.md");
  // With no path the id comes from the text itself, so two untitled snapshots of the same text
  // share an id. A named one takes its id from the path instead.
  EXPECT_EQ(untitled.id, short_hash(sha256_hex("a\r\nb")));
  EXPECT_EQ(untitled.line_ending, LineEnding::CRLF);
  EXPECT_EQ(untitled.encoding, EncodingKind::Utf8);
  EXPECT_FALSE(untitled.modified_at);
  EXPECT_FALSE(untitled.dirty);

  std::string given = dir / "sub/../notes.md";  // kept as given; the file need not exist
  auto named = snapshot_from_source("x", given);
  EXPECT_EQ(named.path, given);
  EXPECT_EQ(named.title, "notes.md");
  EXPECT_EQ(named.id, short_hash(given));
  EXPECT_FALSE(named.modified_at);
}

TEST_F(Store, LocalImagesAreInlinedWheneverThereIsAPath) {
  dir.write("pic.png", testing::png_bytes());
  // The expected url is built from the same picture bytes, so finding it proves that the whole
  // file was embedded.
  std::string const url = "data:image/png;base64," + base64::encode(testing::png_bytes());
  std::string const text = "![p](pic.png)\n";
  std::string doc = dir.write("doc.md", text);
  auto opened = read_document_file(doc);
  ASSERT_TRUE(opened);
  EXPECT_NE(opened->html.find(url), std::string::npos) << opened->html;
  auto saved = write_document_file(save(doc, text));
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->html.find(url), std::string::npos);
  EXPECT_NE(snapshot_from_source(text, doc).html.find(url), std::string::npos);
  // Without a document path there is no folder to look in, so the image reference stays as it is.
  EXPECT_EQ(snapshot_from_source(text, std::nullopt).html.find("data:"), std::string::npos);

  // The rendered attribute holds "&amp;": the file is the one the source names.
  dir.write("a&b.png", testing::png_bytes());
  std::string const amp = snapshot_from_source("![x](a&b.png)\n", doc).html;
  EXPECT_NE(amp.find("src=\"" + url + "\""), std::string::npos) << amp;
}

TEST_F(Store, ExportEmbedsAndCounts) {
  dir.write("pic.png", testing::png_bytes());
  std::string doc = dir.write("doc.md", "x");
  std::string const url = "data:image/png;base64," + base64::encode(testing::png_bytes());
  // The exported text comes from the request, not from the source document, which holds just "x";
  // that path serves to find the images. The missing picture keeps its reference and counts as
  // skipped.
  records::ExportMarkdownRequest request{dir / "out.md", doc, "![a](pic.png)\n![b](gone.png)\n", LineEnding::CRLF,
                                         EncodingKind::Utf8Bom};
  auto counts = write_markdown_export(request);
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->embedded_count, 1u);
  EXPECT_EQ(counts->skipped_count, 1u);
  EXPECT_EQ(read_file(dir / "out.md"), "\xEF\xBB\xBF![a](" + url + ")\r\n![b](gone.png)\r\n");

  // Without a source document no image is looked up, so even the missing one is not counted as
  // skipped. Line endings and signature are still applied.
  request.source_document_path = std::nullopt;
  request.path = dir / "plain.md";
  auto plain = write_markdown_export(request);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->embedded_count, 0u);
  EXPECT_EQ(plain->skipped_count, 0u);
  EXPECT_EQ(read_file(dir / "plain.md"), "\xEF\xBB\xBF![a](pic.png)\r\n![b](gone.png)\r\n");
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST_F(Store, ExportRefusals) {
  std::string doc = dir.write("doc.md", "original");
  // Written so that the folder exists and the "./sub/../doc.md" target below can be resolved.
  dir.write("sub/keep", "");
  // A hard link has a path of its own but is the same file, so comparing paths, even resolved
  // ones, would not notice it.
  ASSERT_EQ(::link(doc.c_str(), (dir / "hard.md").c_str()), 0);
  ASSERT_EQ(::symlink(doc.c_str(), (dir / "soft.md").c_str()), 0);
  std::string ro = dir.write("ro.md", "ro");
  ::chmod(ro.c_str(), 0444);
  dir.write("notes.txt", "x");
  // The last two cases name a valid target but a bad source: one is missing, the other is not
  // Markdown. Both must fail before the target is created, as the check for "new.md" after the
  // loop confirms.
  struct Case {
    std::string target;
    std::optional<std::string> source;
    AppError::Kind kind;
  } const cases[] = {
      {doc, doc, AppError::Kind::ExportTargetIsSource},
      {dir / "./sub/../doc.md", doc, AppError::Kind::ExportTargetIsSource},
      {dir / "hard.md", doc, AppError::Kind::ExportTargetIsSource},
      {dir / "soft.md", doc, AppError::Kind::ExportTargetIsSource},
      {dir / "out.txt", doc, AppError::Kind::UnsupportedDocument},
      {ro, doc, AppError::Kind::ReadOnly},
      {dir / "new.md", dir / "missing.md", AppError::Kind::Io},
      {dir / "new.md", dir / "notes.txt", AppError::Kind::UnsupportedDocument},
  };
  for (auto const& c : cases) {
    records::ExportMarkdownRequest request{c.target, c.source, "new", LineEnding::LF, EncodingKind::Utf8};
    auto result = write_markdown_export(request);
    ASSERT_FALSE(result) << c.target;
    EXPECT_EQ(result.error().kind(), c.kind) << c.target << ": " << result.error().message();
  }
  EXPECT_EQ(read_file(doc), "original");
  EXPECT_FALSE(testing::exists_no_follow(dir / "new.md"));
  EXPECT_EQ(AppError::export_target_is_source().message(), "export path must be different from the current document");
}

TEST_F(Store, LinkResolution) {
  std::string doc = dir.write("doc.md", "x");
  dir.write("sub/My Doc.md", "y");
  dir.write("other.md", "z");
  TempDir outside;
  outside.write("far.md", "far");
  ::symlink(outside.path().c_str(), (dir / "linked").c_str());
  ::symlink((dir / "other.md").c_str(), (dir / "alias.md").c_str());
  // The link is trimmed, cut at "?" or "#", and percent-decoded before it is judged. So "%2E%2E"
  // is refused like "..", "  #heading" leaves no path, and "%FF" is no valid text. A ".." is
  // refused even when the result would lie inside, as in "sub/../other.md". Text before a colon
  // counts as a scheme, hence "a:b.md". "linked/far.md" looks harmless but leaves the folder
  // through a symbolic link.
  struct Case {
    std::string_view link;
    std::optional<AppError::Kind> error;
    std::string resolved;
  } const cases[] = {
      {"sub/My%20Doc.md#x", std::nullopt, dir / "sub/My Doc.md"},
      {"  other.md?view=1 ", std::nullopt, dir / "other.md"},
      {"./other.md", std::nullopt, dir / "other.md"},
      {"", AppError::Kind::MissingDocumentPath, ""},
      {"  #heading", AppError::Kind::MissingDocumentPath, ""},
      {"%FF.md", AppError::Kind::MissingDocumentPath, ""},
      {"https://example.com/a.md", AppError::Kind::UnsupportedDocument, ""},
      {"mailto:a@b.c", AppError::Kind::UnsupportedDocument, ""},
      {"C:/docs/a.md", AppError::Kind::UnsupportedDocument, ""},
      {"a:b.md", AppError::Kind::UnsupportedDocument, ""},
      {"../doc.md", AppError::Kind::OutsideDocumentFolder, ""},
      {"sub/../other.md", AppError::Kind::OutsideDocumentFolder, ""},
      {"%2E%2E/doc.md", AppError::Kind::OutsideDocumentFolder, ""},
      {"/etc/x.md", AppError::Kind::OutsideDocumentFolder, ""},
      {"picture.png", AppError::Kind::UnsupportedDocument, ""},
      {"missing.md", AppError::Kind::Io, ""},
      {"linked/far.md", AppError::Kind::OutsideDocumentFolder, ""},
      {"alias.md", std::nullopt, dir / "other.md"},  // a link that stays inside resolves to its file
  };
  for (auto const& c : cases) {
    auto result = resolve_linked_document_path(doc, c.link);
    if (c.error) {
      ASSERT_FALSE(result) << c.link;
      EXPECT_EQ(result.error().kind(), *c.error) << c.link << ": " << result.error().message();
    } else {
      ASSERT_TRUE(result) << c.link << ": " << result.error().message();
      EXPECT_EQ(*result, c.resolved);
    }
  }
  // The linked file exists, so the error comes from the base document, which has to exist as well.
  auto bad_base = resolve_linked_document_path(dir / "gone.md", "other.md");
  ASSERT_FALSE(bad_base);
  EXPECT_EQ(bad_base.error().kind(), AppError::Kind::Io);
}

TEST(ImportedSnapshot, TitlesAndIds) {
  // Only the last extension is dropped, then leading dots and outer spaces go. "...pdf" has the
  // stem "..", which leaves nothing, so the fallback title is used. A name that is not UTF-8 also
  // gets the fallback, unlike an opened file, whose bad bytes are replaced.
  struct Case {
    std::string path, title;
  } const cases[] = {
      {"/in/.hidden.pdf", "hidden.md"},
      {"/in/...pdf", "Imported.md"},
      {"/in/Report 2024.docx", "Report 2024.md"},
      {"/in/ spaced .xlsx", "spaced.md"},
      {"/in/\xFF.pdf", "Imported.md"},
      {"/in/archive.tar.pdf", "archive.tar.md"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(imported_document_snapshot("# x", c.path, std::nullopt).title, c.title) << c.path;

  auto with_id = imported_document_snapshot("# x\r\n", "/in/a.pdf", std::string("req-1"));
  // The id joins the request id and the text's hash, so importing the same text under another
  // request gives another id. Without a request id its place stays empty, which gives the two
  // colons in a row.
  EXPECT_EQ(with_id.id, short_hash("import:req-1:" + sha256_hex("# x\r\n")));
  EXPECT_EQ(imported_document_snapshot("# x\r\n", "/in/a.pdf", std::nullopt).id,
            short_hash("import::" + sha256_hex("# x\r\n")));
  // An imported text has no Markdown file yet, so it starts as unsaved, with neither path nor
  // time.
  EXPECT_TRUE(with_id.dirty);
  EXPECT_FALSE(with_id.path);
  EXPECT_FALSE(with_id.modified_at);
  EXPECT_EQ(with_id.line_ending, LineEnding::CRLF);
}

}  // namespace
}  // namespace tolv::documents
