// Writing a large document snapshot and reading a large save request, each against the reference JSON library
// doing the same work on the same data in the same run.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "figures.hpp"
#include "records/record_json.hpp"

using namespace tolv::records;

namespace {

// Markdown-like text of about `bytes` bytes with quotes, backslashes, tabs, CR LF and non-ASCII to escape.
std::string sample_text(size_t bytes) {
  // sample_text repeats these four in order. The last entry holds two table rows, so it counts as
  // one append but two lines.
  static constexpr std::string_view lines[] = {
      "# Heading with \"quotes\" and a back\\slash\r\n",
      "Plain paragraph text that runs on for a while, as prose in a document does. Ümlaut, 中文, and emoji 😀.\r\n",
      "\t- list item with `code` and a tab\r\n",
      "| a | b |\r\n| - | - |\r\n",
  };
  std::string out;
  out.reserve(bytes + 256);
  // Whole entries are appended until the size reaches the target, so no multi-byte character is
  // cut. The result may run past `bytes` by less than one entry, which the extra 256 reserved
  // bytes cover without a second allocation.
  for (size_t i = 0; out.size() < bytes; ++i) out.append(lines[i % std::size(lines)]);
  return out;
}

// path and modified_at must be set here, because snapshot_tree dereferences both without a check.
DocumentSnapshot sample_snapshot() {
  DocumentSnapshot s;
  s.id = "id-0123456789abcde";
  s.path = "/home/user/Documents/notes/long document.md";
  s.title = "long document.md";
  s.source = sample_text(3 << 20);
  s.source_hash = std::string(64, 'a');
  s.modified_at = 1765000000000;
  s.line_ending = LineEnding::CRLF;
  s.html = sample_text(3 << 20);
  // 500 headings: 100 top-level ones with four children each.
  for (int i = 0; i < 100; ++i) {
    // Chapter i starts at i * 10 + 1 and its children take the next four numbers: chapter 3 is at
    // 31, its children at 32 to 35 with ids id-s12 to id-s15.
    Heading h{"id-h" + std::to_string(i), 1, "Chapter " + std::to_string(i), uint64_t(i) * 10 + 1,
              uint64_t(i) * 10 + 1, {}};
    for (int k = 0; k < 4; ++k)
      h.children.push_back(Heading{"id-s" + std::to_string(i * 4 + k), 2, "Section \"" + std::to_string(k) + "\"",
                                   uint64_t(i) * 10 + 2 + k, uint64_t(i) * 10 + 2 + k, {}});
    s.headings.push_back(std::move(h));
  }
  // Block i runs from i * 3 + 1 to i * 3 + 2, so block 5 is 16 to 17 and block 6 starts at 19.
  for (int i = 0; i < 2000; ++i)
    s.blocks.push_back(Block{"id-b" + std::to_string(i), "paragraph", uint64_t(i) * 3 + 1, uint64_t(i) * 3 + 2, "", ""});
  return s;
}

// ordered_json writes keys in insertion order, and main compares the dump byte for byte with the
// record writer's text. The assignments must therefore stay in the writer's order.
nlohmann::ordered_json heading_tree(Heading const& h) {
  nlohmann::ordered_json j;
  j["id"] = h.id;
  j["level"] = h.level;
  j["title"] = h.title;
  j["source_start"] = h.source_start;
  j["source_end"] = h.source_end;
  // Made an array up front so that a heading without children writes [] and not null.
  j["children"] = nlohmann::ordered_json::array();
  for (auto const& c : h.children) j["children"].push_back(heading_tree(c));
  return j;
}

nlohmann::ordered_json snapshot_tree(DocumentSnapshot const& s) {
  nlohmann::ordered_json j;
  j["id"] = s.id;
  j["path"] = *s.path;
  j["title"] = s.title;
  j["source"] = s.source;
  j["source_hash"] = s.source_hash;
  j["modified_at"] = *s.modified_at;
  // Fixed text for the enum values, right for this sample only: another line_ending or encoding in
  // sample_snapshot needs the same change here.
  j["line_ending"] = "CRLF";
  j["encoding"] = "Utf8";
  j["dirty"] = s.dirty;
  j["html"] = s.html;
  j["headings"] = nlohmann::ordered_json::array();
  for (auto const& h : s.headings) j["headings"].push_back(heading_tree(h));
  j["blocks"] = nlohmann::ordered_json::array();
  for (auto const& b : s.blocks) {
    nlohmann::ordered_json bj;
    bj["id"] = b.id;
    bj["kind"] = b.kind;
    bj["source_start"] = b.source_start;
    bj["source_end"] = b.source_end;
    bj["html"] = b.html;
    bj["source"] = b.source;
    j["blocks"].push_back(std::move(bj));
  }
  return j;
}

}  // namespace

int main() {
  using tolv::bench::keep;
  using tolv::bench::median_seconds;
  using tolv::bench::print_figure;

  {
    DocumentSnapshot snapshot = sample_snapshot();
    nlohmann::ordered_json tree = snapshot_tree(snapshot);
    // The ratio is meaningful only if both sides write the same text, so a difference ends the run
    // before anything is timed.
    if (tree.dump() != document_snapshot_to_json(snapshot)) {
      std::fprintf(stderr, "snapshot texts differ\n");
      return 1;
    }
    double ours = median_seconds([&] { keep(document_snapshot_to_json(snapshot)); }, 15);
    // The tree was built outside the timed call, so only its writing counts, as for the snapshot
    // above.
    double reference = median_seconds([&] { keep(tree.dump()); }, 15);
    // Time over time: 0.5 means half the reference's time.
    print_figure("json_snapshot_write_ratio", ours / reference);
    // Text bytes over seconds over 2^20, so 8 MiB in 0.004 s gives 2000. This extra write only
    // supplies the size.
    print_figure("json_snapshot_write_mib_per_s", double(document_snapshot_to_json(snapshot).size()) / ours / (1 << 20));
  }

  {
    SaveRequest request{"/home/user/Documents/notes/long document.md", sample_text(5 << 20), LineEnding::CRLF,
                        EncodingKind::Utf8};
    nlohmann::json body;
    body["path"] = request.path;
    body["source"] = request.source;
    body["line_ending"] = "CRLF";
    body["encoding"] = "Utf8";
    std::string text = body.dump();
    auto check = read_text<SaveRequest>(text);
    if (!check || !(*check == request)) {
      std::fprintf(stderr, "save request did not read back\n");
      return 1;
    }
    double ours = median_seconds([&] { keep(read_text<SaveRequest>(text)); }, 15);
    // The reference stops at a generic tree, while read_text also fills a SaveRequest.
    double reference = median_seconds([&] { keep(nlohmann::json::parse(text)); }, 15);
    print_figure("json_save_request_read_ratio", ours / reference);
    // The command path: the argument object parsed once into a tree, then the record read from it.
    std::string args = R"({"request":)" + text + "}";
    // Both steps are timed together. The divisor is still the parse of the bare text, which is 12
    // bytes shorter than args.
    double argument = median_seconds(
        [&] {
          auto tree = parse_json_text(args);
          keep(read_argument<SaveRequest>(*tree, "save_document", "request"));
        },
        15);
    print_figure("json_save_request_argument_ratio", argument / reference);
  }
  return 0;
}
