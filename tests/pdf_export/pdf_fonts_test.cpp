#include "pdf_export/pdf_fonts.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <map>

#include "pdf_export/pdf_fixture.hpp"
#include "pdf_export/pdf_objects.hpp"

namespace tolv::app_entry {
namespace {

using testing::gid_hex;
using testing::pdf_fixture;

// Glyphs that still have an outline in a face.
bool has_outline(std::string const& face_bytes, unsigned glyph) {
  hb_blob_t* blob = hb_blob_create(face_bytes.data(), unsigned(face_bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_glyph_extents_t extents{};
  bool drawn = hb_font_get_glyph_extents(font, glyph, &extents) && extents.width != 0;
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return drawn;
}

std::string decoded(pdf::File& file, int number) {
  auto* object = file.find(number);
  EXPECT_NE(object, nullptr);
  auto bytes = object ? pdf::decode_stream(*object) : std::nullopt;
  return bytes ? *bytes : "";
}

TEST(PdfFonts, KeepsOnlyTheGlyphsThePagesDrawAtTheirNumbers) {
  auto f = pdf_fixture();
  auto compacted = compact_pdf_fonts(f.bytes);
  ASSERT_TRUE(compacted);
  EXPECT_EQ(compacted->fonts_subset, 1);
  EXPECT_LT(compacted->bytes.size() * 5, f.bytes.size());

  auto file = pdf::File::read(compacted->bytes);  // the new table points at every object
  ASSERT_TRUE(file);
  std::string face = decoded(*file, f.program);
  ASSERT_FALSE(face.empty());
  // Drawn on the page (a hex string, a literal string in a TJ array) and in the form.
  for (unsigned g : {f.H, f.i, f.e, f.bang}) EXPECT_TRUE(has_outline(face, g)) << g;
  EXPECT_TRUE(has_outline(f.face, f.Z));
  EXPECT_FALSE(has_outline(face, f.Z));
  auto* program = file->find(f.program);
  EXPECT_EQ(program->value.get("Length1")->integer(), static_cast<long long>(face.size()));
  // Everything else is as printed.
  auto original = pdf::File::read(f.bytes);
  EXPECT_EQ(decoded(*file, f.page_content), decoded(*original, f.page_content));
  EXPECT_EQ(file->objects().size(), original->objects().size());
}

TEST(PdfFonts, RadicalsInTheTextMapReadAsTheirIdeographs) {
  // U+2F47 is the radical drawn like 日 (U+65E5); U+2F00 and U+2F01 like 一 and 丨.
  auto f = pdf_fixture("2 beginbfchar\n<0010> <0048>\n<0011> <2F47>\nendbfchar\n"
                       "1 beginbfrange\n<0020> <0021> <2F00>\nendbfrange\n");
  auto compacted = compact_pdf_fonts(f.bytes);
  ASSERT_TRUE(compacted);
  EXPECT_EQ(compacted->text_maps_mended, 1);
  auto file = pdf::File::read(compacted->bytes);
  ASSERT_TRUE(file);
  std::string map = decoded(*file, f.to_unicode);
  for (auto want : {"<0010> <0048>", "<0011> <65E5>", "<0020> <4E00>", "<0021> <4E28>", "<0000> <FFFF>",
                    "endcmap"})
    EXPECT_NE(map.find(want), std::string::npos) << want << "\n" << map;
  EXPECT_EQ(map.find("2F"), std::string::npos) << map;
}

// Text laid out in whole pixels: "i" moved the pen 7 units at size 16 (437.5 thousandths) though its width says 300.
TEST(PdfFonts, AGlyphPlacedOnItsOwnGetsTheWidthItWasDrawnWith) {
  auto base = pdf_fixture();
  auto g = [&](unsigned glyph) { return "<" + gid_hex(glyph) + ">"; };
  std::string widths = std::to_string(base.H) + " [700] " + std::to_string(base.i) + " [300] " +
                       std::to_string(base.e) + " [550]";
  // "H" alone moves 13 but also starts the string "He", where its width places the "e"; the "e" is followed by a
  // gap far wider than itself, as before a tab stop.
  std::string text = "BT @F 16 Tf 1 0 0 -1 0 0 Tm " + g(base.H) + " Tj 13 0 Td " + g(base.i) + " Tj 7 0 Td <" +
                     gid_hex(base.H) + gid_hex(base.e) + "> Tj 30 0 Td " + g(base.e) + " Tj 40 0 Td " +
                     g(base.bang) + " Tj ET /X1 Do";
  auto widths_of = [&](std::string const& pdf_bytes) {
    auto file = pdf::File::read(pdf_bytes);
    return file ? pdf::write_value(*file->find(base.cid)->value.get("W")) : "";
  };
  auto compacted = compact_pdf_fonts(pdf_fixture("", text, {}, widths).bytes);
  ASSERT_TRUE(compacted);
  EXPECT_EQ(compacted->widths_mended, 1);
  std::map<unsigned, std::string> want{{base.H, "700"}, {base.i, "437.5"}, {base.e, "550"}};
  std::string listed;
  for (auto const& [glyph, width] : want)
    listed += (listed.empty() ? "" : " ") + std::to_string(glyph) + " [" + width + "]";
  EXPECT_EQ(widths_of(compacted->bytes), "[" + listed + "]");
  // With character spacing the pen's move is not the glyph's alone.
  auto spaced = compact_pdf_fonts(pdf_fixture("", "0.5 Tc " + text, {}, widths).bytes);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->widths_mended, 0);
}

std::string stream_object(std::string const& entries, std::string const& data) {
  return "<<" + entries + " /Length @LEN>>\nstream\n" + data + "\nendstream";
}

// Glyphs that only a pattern, a Type 3 glyph or a soft mask draws, each drawing with the page's own resources
// object: they are read and kept, or, when that stream is never drawn, the file stays as printed.
TEST(PdfFonts, GlyphsOfEveryContentStreamAreKeptOrTheFileStaysAsPrinted) {
  auto const base = pdf_fixture();
  std::string const Z = "BT @F 12 Tf <" + gid_hex(base.Z) + "> Tj ET";
  std::string const H = "BT @F 16 Tf <" + gid_hex(base.H) + "> Tj ET /X1 Do ";
  std::string const pattern = stream_object(
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
      "/Resources @RES 0 R", Z);
  std::string const mask = stream_object(
      "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Group <</S /Transparency /CS /DeviceGray>> "
      "/Resources @RES 0 R", Z);
  std::string const type3 = "<</Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
                            " /CharProcs <</a @X1 0 R>> /Encoding <</Type /Encoding /Differences [1 /a]>> /FirstChar 1"
                            " /LastChar 1 /Widths [1000]>>";
  std::string const with_pattern = "<</Font <<@F @FONT 0 R>> /XObject <</X1 @FORM 0 R>> /Pattern <</P1 @X0 0 R>>>>";
  std::string const with_mask =
      "<</Font <<@F @FONT 0 R>> /XObject <</X1 @FORM 0 R>> /ExtGState <</M1 <</SMask <</S /Luminosity /G @X0 0 R>>>>"
      " /M0 <</SMask /None /CA 0.5>>>>>>";
  std::string const with_type3 = "<</Font <<@F @FONT 0 R /T3 @X0 0 R>> /XObject <</X1 @FORM 0 R>>>>";
  struct Case {
    char const* what;
    std::string page, resources;
    std::vector<std::string> extra;
    bool kept;  // else the file is left as printed
  } const cases[] = {
      {"a tiling pattern the page paints", H + "/Pattern cs /P1 scn 0 0 50 50 re f", with_pattern, {pattern}, true},
      {"a tiling pattern nothing paints", H + "/Pattern cs", with_pattern, {pattern}, false},
      {"a soft mask the page sets", H + "/M0 gs /M1 gs 0 0 50 50 re f", with_mask, {mask}, true},
      {"a soft mask nothing sets", H + "/M0 gs", with_mask, {mask}, false},
      {"a Type 3 glyph without resources of its own", H + "BT /T3 12 Tf <01> Tj ET", with_type3,
       {type3, stream_object("", "1000 0 d0 " + Z)}, true},
  };
  for (auto const& c : cases) {
    auto f = pdf_fixture("", c.page, c.extra, "", c.resources);
    ASSERT_TRUE(pdf::File::read(f.bytes)) << c.what;
    auto compacted = compact_pdf_fonts(f.bytes);
    if (!c.kept) {
      EXPECT_FALSE(compacted) << c.what;
      continue;
    }
    ASSERT_TRUE(compacted) << c.what;
    EXPECT_EQ(compacted->fonts_subset, 1) << c.what;
    auto file = pdf::File::read(compacted->bytes);
    ASSERT_TRUE(file) << c.what;
    std::string face = decoded(*file, f.program);
    for (unsigned g : {f.H, f.Z}) EXPECT_TRUE(has_outline(face, g)) << c.what << ": glyph " << g;
    EXPECT_FALSE(has_outline(face, f.e)) << c.what;
  }
}

TEST(PdfFonts, WhatItCannotReadWithCertaintyStaysAsPrinted) {
  auto const base = pdf_fixture();
  std::string unreadable_tail = base.bytes;
  unreadable_tail.replace(unreadable_tail.rfind("startxref"), 9, "startxreg");
  struct Case {
    char const* what;
    std::string pdf;
  } cases[] = {
      {"no cross-reference table", unreadable_tail},
      {"not a PDF", "hello"},
      // Image bytes are not tokens: a "%" there would hide the text after it.
      {"an inline image among the page's text",
       pdf_fixture("", "/X1 Do BI /W 1 /H 1 /BPC 8 /CS /G ID % EI BT @F 12 Tf <" + gid_hex(base.Z) + "> Tj ET").bytes},
      {"the face also named by resources no page reads", pdf_fixture("", "", {"<</Font <</G1 @FONT 0 R>>>>"}).bytes},
      {"a glyph the face does not have", pdf_fixture("", "BT @F 12 Tf <FFF0> Tj ET /X1 Do").bytes},
      {"a graphics state that chooses a face",
       pdf_fixture("", "BT /F2 12 Tf /G1 gs <" + gid_hex(base.Z) + "> Tj ET /X1 Do", {}, "",
                   "<</Font <<@F @FONT 0 R /F2 <</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>>> /XObject <</X1"
                   " @FORM 0 R>> /ExtGState <</G1 <</Font [@FONT 0 R 12]>>>>>>")
           .bytes},
      {"a pattern the resources do not name", pdf_fixture("", "/Pattern cs /P9 scn /X1 Do").bytes},
  };
  for (auto const& c : cases) EXPECT_FALSE(compact_pdf_fonts(c.pdf)) << c.what;
}

// An object header whose generation is not a whole number: the file is not read, whatever that object holds.
TEST(PdfObjects, AnObjectHeaderWithoutAGenerationNumberIsNotRead) {
  auto const base = pdf_fixture();
  ASSERT_TRUE(pdf::File::read(base.bytes));
  std::string const header = "\n" + std::to_string(base.to_unicode) + " 0 obj";
  // One character in place of the "0", so every offset of the table still holds.
  for (char generation : {'x', '-', '.', '+', 'R'}) {
    std::string bytes = base.bytes;
    std::size_t at = bytes.find(header);
    ASSERT_NE(at, std::string::npos);
    bytes[at + header.size() - 5] = generation;
    EXPECT_FALSE(pdf::File::read(bytes)) << generation;
    EXPECT_FALSE(compact_pdf_fonts(bytes)) << generation;
  }
}

}  // namespace
}  // namespace tolv::app_entry
