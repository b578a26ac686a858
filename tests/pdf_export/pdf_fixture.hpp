#pragma once
// A small PDF laid out as the engine's printer writes one: a page whose text shows glyphs of a whole embedded
// TrueType face (a system font the build installs), part of it through a form, with a text map.
#include <hb.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolv::app_entry::testing {

inline std::string const kFixtureFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::string read_binary(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string deflate(std::string const& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<Bytef const*>(data.data()),
            uLong(data.size()), 6);
  out.resize(size);
  return out;
}

inline unsigned glyph_of(std::string const& face_bytes, char32_t c) {
  hb_blob_t* blob = hb_blob_create(face_bytes.data(), unsigned(face_bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_codepoint_t g = 0;
  hb_font_get_nominal_glyph(font, c, &g);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return g;
}

inline std::string gid_hex(unsigned g) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", g);
  return b;
}

struct PdfBuilder {
  std::vector<std::string> bodies;  // object n is bodies[n - 1]
  int add(std::string body) {
    bodies.push_back(std::move(body));
    return int(bodies.size());
  }
  int stream(std::string dict_entries, std::string const& data, bool flate) {
    std::string bytes = flate ? deflate(data) : data;
    if (flate) dict_entries += " /Filter /FlateDecode";
    return add("<<" + dict_entries + " /Length " + std::to_string(bytes.size()) + ">>\nstream\n" + bytes +
               "\nendstream");
  }
  std::string build(int root) const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      at.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char row[24];
    for (auto offset : at) {
      std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
      out += row;
    }
    out += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + " /Root " + std::to_string(root) +
           " 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }
};

struct PdfFixture {
  std::string face;  // the whole face as embedded
  unsigned H = 0, i = 0, e = 0, bang = 0, Z = 0;
  int program = 0, cid = 0, page_content = 0, to_unicode = 0;
  std::string bytes;
};

// `page_text` replaces the page's content ("@F" names the face); `extra` objects are added after the others
// ("@FONT" is the face's object, "@X0", "@X1"... the extra objects themselves, "/Length @LEN" a stream's length);
// `widths` is the descendant face's /W. `resources` replaces the page's resources with an object of their own,
// "@RES", which other objects may name too ("@FORM" is the form the page draws).
inline PdfFixture pdf_fixture(std::string const& cmap_entries = "", std::string page_text = "",
                              std::vector<std::string> const& extra = {}, std::string const& widths = "",
                              std::string const& resources = "") {
  PdfFixture f;
  f.face = read_binary(kFixtureFace);
  f.H = glyph_of(f.face, 'H');
  f.i = glyph_of(f.face, 'i');
  f.e = glyph_of(f.face, 'e');
  f.bang = glyph_of(f.face, '!');
  f.Z = glyph_of(f.face, 'Z');
  PdfBuilder b;
  f.program = b.stream("/Length1 " + std::to_string(f.face.size()), f.face, true);
  int descriptor = b.add("<</Type /FontDescriptor /FontName /AAAAAA+DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000]"
                         " /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
                         std::to_string(f.program) + " 0 R>>");
  int cid = f.cid = b.add("<</Type /Font /Subtype /CIDFontType2 /BaseFont /AAAAAA+DejaVuSans /CIDSystemInfo <</Registry"
                  " (Adobe) /Ordering (Identity) /Supplement 0>> /FontDescriptor " +
                  std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 1000" +
                  (widths.empty() ? "" : " /W [" + widths + "]") + ">>");
  std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Adobe-Identity-UCS"
                     " def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
                     (cmap_entries.empty() ? "1 beginbfchar\n<" + gid_hex(f.H) + "> <0048>\nendbfchar\n"
                                           : cmap_entries) +
                     "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
  f.to_unicode = b.stream("", cmap, true);
  int font = b.add("<</Type /Font /Subtype /Type0 /BaseFont /AAAAAA+DejaVuSans /Encoding /Identity-H"
                   " /DescendantFonts [" + std::to_string(cid) + " 0 R] /ToUnicode " +
                   std::to_string(f.to_unicode) + " 0 R>>");
  std::string fonts = "<</Font <</F" + std::to_string(font) + " " + std::to_string(font) + " 0 R>>>>";
  std::string use = "/F" + std::to_string(font);
  int form = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + fonts,
                      "BT " + use + " 12 Tf <" + gid_hex(f.bang) + "> Tj ET", true);
  // "H" and "i" as one hex string, "e" as a literal string of octal escapes inside a TJ array.
  char e_literal[16];
  std::snprintf(e_literal, sizeof e_literal, "(\\%03o\\%03o)", f.e >> 8, f.e & 0xff);
  for (std::size_t at; (at = page_text.find("@F")) != std::string::npos;) page_text.replace(at, 2, use);
  if (page_text.empty())
    page_text = "q BT " + use + " 16 Tf 1 0 0 -1 0 0 Tm <" + gid_hex(f.H) + gid_hex(f.i) + "> Tj 20 0 Td [" +
                e_literal + " -120 <>] TJ ET Q /X1 Do";
  f.page_content = b.stream("", page_text, true);
  // The extra objects come after the resources, the page tree, the page and the catalog.
  int first_extra = int(b.bodies.size()) + (resources.empty() ? 4 : 5);
  auto numbered = [&](std::string text) {
    for (std::size_t at; (at = text.find("@FONT")) != std::string::npos;) text.replace(at, 5, std::to_string(font));
    for (std::size_t at; (at = text.find("@FORM")) != std::string::npos;) text.replace(at, 5, std::to_string(form));
    for (std::size_t at; (at = text.find("@F")) != std::string::npos;) text.replace(at, 2, use);
    for (std::size_t at; (at = text.find("@RES")) != std::string::npos;)
      text.replace(at, 4, std::to_string(first_extra - 4));
    for (std::size_t at; (at = text.find("@X")) != std::string::npos;) {
      std::size_t end = at + 2;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      text.replace(at, end - at, std::to_string(first_extra + std::stoi(text.substr(at + 2, end - at - 2))));
    }
    // A stream's "/Length @LEN" is counted once its data holds the numbers.
    if (std::size_t at = text.find("@LEN"); at != std::string::npos) {
      std::size_t data = text.find("stream\n") + 7;
      text.replace(at, 4, std::to_string(text.rfind("\nendstream") - data));
    }
    return text;
  };
  std::string page_resources = "<</Font <<" + use + " " + std::to_string(font) + " 0 R>> /XObject <</X1 " +
                               std::to_string(form) + " 0 R>>>>";
  if (!resources.empty()) page_resources = std::to_string(b.add(numbered(resources))) + " 0 R";
  int page = int(b.bodies.size()) + 2;
  int pages = b.add("<</Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1>>");
  b.add("<</Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 200] /Resources " +
        page_resources + " /Contents " + std::to_string(f.page_content) + " 0 R>>");
  int catalog = b.add("<</Type /Catalog /Pages " + std::to_string(pages) + " 0 R>>");
  for (auto const& body : extra) b.add(numbered(body));
  f.bytes = b.build(catalog);
  return f;
}

}  // namespace tolv::app_entry::testing
