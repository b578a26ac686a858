// Each record's own rules: keys, presence, defaults, aliases, enum texts and exact written forms, and a round trip
// of every record through both written forms and both reading paths.
#include <gtest/gtest.h>

#include <string>

#include "read_helpers.hpp"
#include "records/record_json.hpp"

namespace tolv::records {
namespace {

// Pins, record by record, which JSON each one accepts, what it says about the rest, and the exact
// text it writes. Literals are read from a tree through value_error and the read functions, or
// straight from text through text_error and the parse functions; written forms are compared as
// complete strings or by their ends, so key order counts. Related records are grouped into one
// test for reading and often another for writing. At the end round_trip sends sample records
// through both written forms and both readers, so a field missed by only one side shows up there.
template <class T>
std::string text_error(std::string_view text) {
  auto r = read_text<T>(text);
  return r ? "ok" : r.error().message;  // positions are checked in json_rules_test
}

// This is both the base for the edited settings below and the exact compact text of a default
// AppSettings, which FileTextAndPrettyForm compares character by character. Changing a default, a
// key or the field order means changing this text too.
constexpr std::string_view kSettings =
    R"({"language":"system","theme":"light","body_font":"builtin:pretendard","code_font":"builtin:ibm-plex-mono",)"
    R"("font_size":16,"line_height":"normal","document_width":"normal","print_paper":"A4",)"
    R"("print_orientation":"portrait","print_margin":"normal","updates_auto_check":true,"update_channel":"stable",)"
    R"("allow_remote_images":false,"document_import_consent_granted":false,"ai_enabled":true})";

// kSettings with one key's value replaced, or the key removed when value is empty.
std::string settings_with(std::string const& key, std::string const& value) {
  // The tree is parsed anew on each call, so an edit for one case cannot leak into the next.
  Value v = tree(kSettings);
  if (value.empty()) {
    v.erase(key);
  } else {
    // The value is JSON text and not a plain string, so a string value needs its own quotes:
    // "\"16\"" sets the string 16, while "16" would set the number.
    v[key] = tree(value);
  }
  return v.dump();
}

TEST(SettingsRecord, ReadingRules) {
  // The two flags with defaults may be missing, as shown further down, but null does not count as
  // missing and is refused. For font_size only the range of u8 is checked: 0 and 255 pass, 256 and
  // -1 are invalid values, and 16.0 is an invalid type although it is a whole number.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {settings_with("ai_enabled", "null"), "invalid type: null, expected a boolean"},
      {settings_with("document_import_consent_granted", "null"), "invalid type: null, expected a boolean"},
      {settings_with("theme", ""), "missing field `theme`"},
      {settings_with("font_size", "0"), "ok"},
      {settings_with("font_size", "255"), "ok"},
      {settings_with("font_size", "256"), "invalid value: integer `256`, expected u8"},
      {settings_with("font_size", "-1"), "invalid value: integer `-1`, expected u8"},
      {settings_with("font_size", "16.5"), "invalid type: floating point `16.5`, expected u8"},
      {settings_with("font_size", "16.0"), "invalid type: floating point `16.0`, expected u8"},
      {settings_with("font_size", "\"16\""), "invalid type: string \"16\", expected u8"},
  };
  for (auto const& c : cases) {
    // One expected text serves both paths because text_error in this file returns the message
    // without its position. Each case has a single fault, so the differing order of reporting does
    // not matter either.
    EXPECT_EQ(value_error<AppSettings>(c.text), c.expected) << c.text;
    EXPECT_EQ(text_error<AppSettings>(c.text), c.expected) << c.text;
  }

  Value no_flags = tree(kSettings);
  no_flags.erase("document_import_consent_granted");
  no_flags.erase("ai_enabled");
  no_flags["document_width"] = "wide";
  auto read = read_app_settings(no_flags);
  ASSERT_TRUE(read);
  // The two flags have opposite defaults: leaving them out gives false for the import consent and
  // true for ai_enabled. Swapping them would change what settings without these keys mean.
  EXPECT_FALSE(read->document_import_consent_granted);
  EXPECT_TRUE(read->ai_enabled);
  EXPECT_EQ(read->document_width, "wide");

  Value two_missing = tree(kSettings);
  two_missing.erase("language");
  two_missing.erase("theme");
  // Only one missing field is named, the earlier of the two in declaration order, even though both
  // are gone.
  EXPECT_EQ(read_app_settings(two_missing).error().message, "missing field `language`");

  Value camel = tree(kSettings);
  camel.erase("font_size");
  camel["fontSize"] = 16;
  // Settings have no camel case alias. `fontSize` is just an undeclared key, so it is ignored and
  // the failure is about the missing `font_size`.
  EXPECT_EQ(read_app_settings(camel).error().message, "missing field `font_size`");

  // Of two wrong values in a tree, the key that sorts first is reported; in text, the first written.
  Value two_wrong = tree(kSettings);
  two_wrong["theme"] = 5;
  two_wrong["ai_enabled"] = "x";
  EXPECT_EQ(read_app_settings(two_wrong).error().message, "invalid type: string \"x\", expected a boolean");
  // This text also lacks the other required keys, yet the wrong type is reported, since missing
  // fields are checked only after the entries have been read.
  EXPECT_EQ(parse_app_settings(R"({"theme":5,"ai_enabled":"x"})").error().message,
            "invalid type: integer `5`, expected a string");

  // Indexes count from zero in declaration order, so the last of the 15 fields is 14. An unknown
  // key gives nullopt and not an error.
  EXPECT_EQ(app_settings_field_index("language"), 0u);
  EXPECT_EQ(app_settings_field_index("ai_enabled"), 14u);
  EXPECT_EQ(app_settings_field_index("fontSize"), std::nullopt);
}

// In the array form the two trailing fields with defaults may be cut off, so lengths 13 to 15 are
// accepted. 12 lacks a required field and 16 has one element too many.
TEST(SettingsRecord, ArrayLengths) {
  Value full = tree(kSettings);
  Value array = Value::array();
  // The keys are listed by hand in declaration order because the tree iterates in sorted order,
  // which would put `ai_enabled` first and shift each value to the wrong field.
  for (auto key : {"language", "theme", "body_font", "code_font", "font_size", "line_height", "document_width",
                   "print_paper", "print_orientation", "print_margin", "updates_auto_check", "update_channel",
                   "allow_remote_images", "document_import_consent_granted", "ai_enabled"})
    array.push_back(full[key]);
  // The last two elements are set to the opposite of their defaults. The checks can then tell a
  // value read from the array from one filled in because the element was absent.
  array[13] = true;
  array[14] = false;
  // Takes the first n elements, at most the 15 that exist; the element beyond the end is added for
  // n equal to 16 only, so a larger n would yield just 15.
  auto with = [&](size_t n) {
    Value a = Value::array();
    for (size_t i = 0; i < std::min<size_t>(n, 15); ++i) a.push_back(array[i]);
    if (n == 16) a.push_back(1);
    return a;
  };
  auto thirteen = read_app_settings(with(13));
  ASSERT_TRUE(thirteen);
  // With 13 elements both flags fall back to false and true. With 14 the consent comes from the
  // array but ai_enabled is still the default, and only with 15 does ai_enabled become false.
  EXPECT_FALSE(thirteen->document_import_consent_granted);
  EXPECT_TRUE(thirteen->ai_enabled);
  EXPECT_TRUE(read_app_settings(with(14))->ai_enabled);
  EXPECT_FALSE(read_app_settings(with(15))->ai_enabled);
  EXPECT_EQ(read_app_settings(with(12)).error().message,
            "invalid length 12, expected struct AppSettings with 15 elements");
  EXPECT_EQ(read_app_settings(with(16)).error().message, "invalid length 16, expected fewer elements in array");
  EXPECT_TRUE(parse_app_settings(with(13).dump()));
  EXPECT_EQ(parse_app_settings(with(12).dump()).error().message,
            "invalid length 12, expected struct AppSettings with 15 elements");
  // The message differs from the tree's for the same 16 elements: a text reader meets the surplus
  // element without knowing the total length, so it reports trailing characters and not a length.
  EXPECT_EQ(parse_app_settings(with(16).dump()).error().message, "trailing characters");
}

TEST(SettingsRecord, FileTextAndPrettyForm) {
  std::string text(kSettings);
  EXPECT_TRUE(parse_app_settings(text));
  // A leading byte order mark is not skipped; it fails at the first column like any other
  // unexpected character.
  EXPECT_EQ(parse_app_settings("\xEF\xBB\xBF" + text).error().text(), "expected value at line 1 column 1");
  EXPECT_EQ(parse_app_settings(text + " x").error().message, "trailing characters");
  // substr(1) drops the opening brace of kSettings, so the joined text is one object with `theme`
  // in it twice. The repeat is refused even though both values are valid strings.
  EXPECT_EQ(parse_app_settings(R"({"theme":"dark",)" + text.substr(1)).error().message, "duplicate field `theme`");

  std::string pretty = serialize_app_settings_pretty(AppSettings{});
  // The 15 fields take a line each and the two braces one each, which makes 17 lines and 16 line
  // breaks. There is no line break after the closing brace, as the ends_with check below confirms.
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 16);  // seventeen lines
  EXPECT_TRUE(pretty.starts_with("{\n  \"language\": \"system\",\n  \"theme\": \"light\",\n")) << pretty;
  EXPECT_TRUE(pretty.ends_with("false,\n  \"ai_enabled\": true\n}")) << pretty;
  // Ties the defaults, the field order and the compact spacing to kSettings in a single
  // comparison.
  EXPECT_EQ(serialize_app_settings(AppSettings{}), kSettings);
}

TEST(DocumentRecords, Requests) {
  // The undeclared key `dirty` is ignored in an object, but a fifth element makes an array too
  // long, even when it is null. Errors inside `line_ending` come through with no mention of the
  // field. When `source` and `encoding` are both missing, `source` is named because it is declared
  // first.
  struct Case {
    std::string_view value;
    std::string expected;
  } save[] = {
      {R"({"path":"/a.md","source":"x","line_ending":{"CRLF":null},"encoding":"Utf8","dirty":true})", "ok"},
      {R"({"path":"/a.md","source":"x","line_ending":{"CRLF":1},"encoding":"Utf8"})",
       "invalid type: integer `1`, expected unit"},
      {R"({"path":"/a.md","source":"x","line_ending":{},"encoding":"Utf8"})",
       "invalid value: map, expected map with a single key"},
      {R"({"path":"/a.md","source":"x","line_ending":{"LF":null,"CRLF":null},"encoding":"Utf8"})",
       "invalid value: map, expected map with a single key"},
      {R"({"path":"/a.md","source":"x","line_ending":1,"encoding":"Utf8"})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"path":"/a.md","source":"x","line_ending":"LF","encoding":"utf8"})",
       "unknown variant `utf8`, expected `Utf8` or `Utf8Bom`"},
      {R"({"path":"/a.md","line_ending":"LF"})", "missing field `source`"},
      {R"(["/a.md","x","LF","Utf8Bom"])", "ok"},
      {R"(["/a.md","x","LF","Utf8Bom",null])", "invalid length 5, expected fewer elements in array"},
      {R"(["/a.md","x","LF"])", "invalid length 3, expected struct SaveRequest with 4 elements"},
      {R"("/a.md")", "invalid type: string \"/a.md\", expected struct SaveRequest"},
  };
  for (auto const& c : save) EXPECT_EQ(value_error<SaveRequest>(c.value), c.expected) << c.value;
  auto crlf = read_save_request(tree(R"({"path":"/a.md","source":"x","line_ending":{"CRLF":null},"encoding":"Utf8"})"));
  // The table shows only that the object form is accepted; this checks that the key really selects
  // CRLF.
  EXPECT_EQ(crlf->line_ending, LineEnding::CRLF);

  // The optional path is the second of five fields, so an array has to include it, as null if need
  // be. These four elements stop before the encoding and are refused.
  EXPECT_EQ(value_error<ExportMarkdownRequest>(R"(["/out.md",null,"x","LF"])"),
            "invalid length 4, expected struct ExportMarkdownRequest with 5 elements");
  auto exported = read_export_markdown_request(tree(R"(["/out.md",null,"x","LF","Utf8"])"));
  ASSERT_TRUE(exported);
  EXPECT_FALSE(exported->source_document_path);
  // In the keyed form the same field can simply be absent, with the same empty result as null in
  // the array.
  EXPECT_FALSE(read_export_markdown_request(tree(R"({"path":"/o","source":"x","line_ending":"LF","encoding":"Utf8"})"))
                   ->source_document_path);
  // A number in an optional field is an error and is not treated as if no path had been given.
  EXPECT_EQ(value_error<ExportMarkdownRequest>(
                R"({"path":"/o","source_document_path":3,"source":"x","line_ending":"LF","encoding":"Utf8"})"),
            "invalid type: integer `3`, expected a string");

  EXPECT_EQ(value_error<PdfPrintOptions>(R"({"paper":"A4"})"), "missing field `orientation`");
  EXPECT_EQ(value_error<PdfPrintOptions>(R"({"paper":"A4","orientation":"portrait","margin":"medium"})"),
            "unknown variant `medium`, expected one of `narrow`, `normal`, `wide`");
  // Enum texts differ in case between enums: the paper sizes start with a capital, while
  // orientation and margin are lowercase. Matching is exact, so `a4` is refused.
  EXPECT_EQ(value_error<PdfPrintOptions>(R"({"paper":"a4","orientation":"portrait","margin":"wide"})"),
            "unknown variant `a4`, expected `A4` or `Letter`");
  EXPECT_EQ(*read_pdf_print_options(tree(R"(["Letter","landscape","wide"])")),
            (PdfPrintOptions{PdfPaper::Letter, PdfOrientation::Landscape, PdfMargin::Wide}));
  // The lookups by name return an optional and carry no message. They follow the same exact
  // matching as the readers, so `lf` finds nothing.
  EXPECT_EQ(pdf_margin_from_name("narrow"), PdfMargin::Narrow);
  EXPECT_EQ(line_ending_from_name("lf"), std::nullopt);
}

TEST(DocumentRecords, WrittenForms) {
  // `path` and `modified_at` are left unset on purpose, so the first comparison shows both as
  // null; they are filled in afterwards.
  DocumentSnapshot untitled;
  untitled.id = "id-0123456789abcde";
  untitled.title = "Untitled.md";
  untitled.source = "# A\r\n";
  untitled.source_hash = "ab";
  untitled.line_ending = LineEnding::CRLF;
  untitled.encoding = EncodingKind::Utf8Bom;
  untitled.html = "<h1 id=\"a\">A</h1>";
  // A heading inside a heading makes the writer call on itself. The inner one has no children and
  // must still write an empty list.
  untitled.headings = {Heading{"id-h", 1, "A", 1, 1, {Heading{"id-h2", 2, "B", 3, 3, {}}}}};
  untitled.blocks = {Block{"id-b", "heading", 1, 1, "", ""}};
  EXPECT_EQ(document_snapshot_to_json(untitled),
            R"({"id":"id-0123456789abcde","path":null,"title":"Untitled.md","source":"# A\r\n","source_hash":"ab",)"
            R"("modified_at":null,"line_ending":"CRLF","encoding":"Utf8Bom","dirty":false,)"
            R"("html":"<h1 id=\"a\">A</h1>","headings":[{"id":"id-h","level":1,"title":"A","source_start":1,)"
            R"("source_end":1,"children":[{"id":"id-h2","level":2,"title":"B","source_start":3,"source_end":3,)"
            R"("children":[]}]}],"blocks":[{"id":"id-b","kind":"heading","source_start":1,"source_end":1,)"
            R"("html":"","source":""}]})");
  untitled.path = "/d/a.md";
  untitled.modified_at = -5;
  EXPECT_NE(document_snapshot_to_json(untitled).find(R"("path":"/d/a.md")"), std::string::npos);
  EXPECT_NE(document_snapshot_to_json(untitled).find(R"("modified_at":-5,)"), std::string::npos);
  // A lossy decoding is named last; without one the key is left out.
  EXPECT_EQ(document_snapshot_to_json(untitled).find("replaced_bytes"), std::string::npos);
  // This field behaves differently from `path` and `modified_at`, which are written as null when
  // unset: its key appears only once there is a value, and after `blocks`.
  untitled.replaced_bytes = 3;
  EXPECT_TRUE(document_snapshot_to_json(untitled).ends_with(R"("html":"","source":""}],"replaced_bytes":3})"));

  EXPECT_EQ(file_status_to_json(FileStatus{}), R"({"exists":false,"modified_at":null,"source_hash":null})");
  EXPECT_EQ(embedded_export_result_to_json({3, 1}), R"({"embedded_count":3,"skipped_count":1})");
  // The raw string needs the delimiter x because the JSON contains a closing parenthesis followed
  // by a quote, which would end a plain R"(...)" literal too early.
  EXPECT_EQ(image_insert_result_to_json({"![a](a.png)", std::nullopt}), R"x({"markdown":"![a](a.png)","copied_to":null})x");
}

TEST(FileAccessRecords, StateFiles) {
  // An empty list is a valid state and not an error, and blanks around it are allowed.
  EXPECT_TRUE(parse_recent_documents("[]")->empty());
  EXPECT_EQ(parse_recent_documents(" [] ")->size(), 0u);
  // Each list element chooses its own form, so an array and an object can stand side by side. The
  // undeclared `x` in the second one is ignored.
  auto mixed = parse_recent_documents(R"([["/a.md","A",1],{"path":"/b.md","title":"B","last_opened_at":-2,"x":[]}])");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, (std::vector<RecentDocument>{{"/a.md", "A", 1}, {"/b.md", "B", -2}}));
  EXPECT_EQ(parse_recent_documents("[\n  [\"/a.md\",\"A\",1.5]\n]").error().text(),
            "invalid type: floating point `1.5`, expected i64 at line 2 column 18");
  EXPECT_EQ(parse_recent_documents(R"({"path":"/a.md"})").error().message, "invalid type: map, expected a sequence");
  EXPECT_EQ(parse_recent_documents(R"([{"path":"/a.md","title":"A"}])").error().message,
            "missing field `last_opened_at`");
  // One trailing comma makes the entire list fail; the complete entry before it is not returned.
  EXPECT_EQ(parse_recent_documents(R"([["/a.md","A",1],])").error().message, "trailing comma");
  EXPECT_EQ(recent_documents_to_json({}), "[]");
  EXPECT_EQ(recent_documents_to_json_pretty({}), "[]");

  // An absent key, null and [null] all mean that there is no last folder.
  EXPECT_EQ(parse_persisted_file_browser("{}")->last_folder, std::nullopt);
  EXPECT_EQ(parse_persisted_file_browser(R"({"last_folder":null})")->last_folder, std::nullopt);
  EXPECT_EQ(parse_persisted_file_browser(R"(["/home/u/notes"])")->last_folder, "/home/u/notes");
  EXPECT_EQ(parse_persisted_file_browser(R"([null])")->last_folder, std::nullopt);
  // The one field is optional, but the array form still needs its place, so [] is too short. The
  // message uses the singular `element` for a count of one, and column 2 is the closing bracket.
  EXPECT_EQ(parse_persisted_file_browser("[]").error().text(),
            "invalid length 0, expected struct PersistedFileBrowser with 1 element at line 1 column 2");
  EXPECT_EQ(serialize_persisted_file_browser_pretty({"/home/u/notes"}), "{\n  \"last_folder\": \"/home/u/notes\"\n}");
}

TEST(FileAccessRecords, ListingsAndClipboard) {
  // An empty listing keeps the expected texts short; the same directory is reused inside the
  // create, rename and delete results below.
  FileBrowserDirectory empty{"id-d", "notes", "/n", true, {}};
  EXPECT_EQ(file_browser_directory_to_json(empty),
            R"({"id":"id-d","name":"notes","path":"/n","parent_available":true,"entries":[]})");
  FileBrowserEntry folder{"id-e", "sub", "/n/sub", FileBrowserEntryKind::Directory};
  FileBrowserEntry file{"id-f", "a.md", "/n/a.md", FileBrowserEntryKind::Markdown};
  EXPECT_EQ(serialize_file_browser_entry(folder), R"({"id":"id-e","name":"sub","path":"/n/sub","kind":"directory"})");
  // The result nests the whole updated directory first and the new entry after it, each written
  // exactly as it is on its own.
  EXPECT_EQ(file_browser_create_result_to_json({empty, file}),
            R"({"directory":{"id":"id-d","name":"notes","path":"/n","parent_available":true,"entries":[]},)"
            R"("entry":{"id":"id-f","name":"a.md","path":"/n/a.md","kind":"markdown"}})");
  // Only the end is compared, since the text of the nested directory has already been checked in
  // full above.
  EXPECT_TRUE(file_browser_rename_result_to_json({empty, "/n/a.md", "/n/b.md", FileBrowserEntryKind::Markdown})
                  .ends_with(R"("entries":[]},"old_path":"/n/a.md","new_path":"/n/b.md","kind":"markdown"})"));
  EXPECT_TRUE(file_browser_delete_result_to_json({empty, "/n/sub", FileBrowserEntryKind::Directory})
                  .ends_with(R"("entries":[]},"deleted_path":"/n/sub","kind":"directory"})"));
  EXPECT_EQ(serialize_file_browser_changed({"id-d"}), R"({"directory_id":"id-d"})");
  // When there is no directory at all, the written text is the bare word null and not an empty
  // object.
  EXPECT_EQ(write_json(std::optional<FileBrowserDirectory>{}), "null");

  EXPECT_EQ(clipboard_content_to_json({"t", "<b>t</b>", ClipboardImage{"image/png", "data:image/png;base64,AA=="}}),
            R"({"text":"t","html":"<b>t</b>","image":{"mime":"image/png","data_url":"data:image/png;base64,AA=="}})");
  auto arg = read_argument<ClipboardContent>(tree(R"({"content":{"text":"t","image":1}})"), "write_clipboard_content",
                                             "content");
  // The prefix names the outer argument `content`, while the reason names the inner record that
  // failed, ClipboardImage. The field `image` itself is not mentioned.
  EXPECT_EQ(arg.error(),
            "invalid args `content` for command `write_clipboard_content`: invalid type: integer `1`, expected struct "
            "ClipboardImage");
}

TEST(ShellRecords, WrittenForms) {
  EXPECT_EQ(open_document_requests_to_json({}), "[]");
  // A request with no paths still writes an empty list, so the key is present for both requests.
  EXPECT_EQ(open_document_requests_to_json({{1, {"/a.md", "/b c.md"}}, {2, {}}}),
            R"([{"id":1,"paths":["/a.md","/b c.md"]},{"id":2,"paths":[]}])");
  // An unknown total is written as null and not as 0, so a reader can tell it apart from a total
  // of zero.
  EXPECT_EQ(serialize_update_install_progress({"downloading", 10, std::nullopt}),
            R"({"phase":"downloading","downloaded":10,"total":null})");
  EXPECT_EQ(update_status_to_json({"idle", "0.5.2", std::nullopt, std::nullopt}),
            R"({"state":"idle","current_version":"0.5.2","available_version":null,"notes":null})");
  EXPECT_EQ(update_status_to_json({"error", "0.5.2", std::nullopt, "update failed"}),
            R"({"state":"error","current_version":"0.5.2","available_version":null,"notes":"update failed"})");
  EXPECT_EQ(file_association_status_to_json({true, false, std::nullopt, "fileAssociationWindowsInstructions"}),
            R"({"supported":true,"associated":false,"handler":null,"message_key":"fileAssociationWindowsInstructions"})");
  // The change record repeats the four status keys at the same level and adds `opened_settings`
  // last; the status is not nested in an object of its own.
  EXPECT_EQ(file_association_change_to_json({true, false, std::nullopt, std::nullopt, true}),
            R"({"supported":true,"associated":false,"handler":null,"message_key":null,"opened_settings":true})");
}

// The keys are out of declaration order and there is an undeclared `extra`, so that Bodies can
// show the writer restoring the order and dropping the surplus. The blanks around the prompt are
// there to show that they survive.
constexpr std::string_view kEdit =
    R"({"context":{"after":"c","selection":"b","before":"a"},"document":{"heading_path":["H"],"title":"T"},)"
    R"("locale":"en","prompt":" p ","request_id":"r1","extra":1})";

TEST(AiRecords, Reading) {
  // In the case with prompt 1 and context "x", both are wrong and `document` is missing; `context`
  // is reported because it sorts before `prompt` in the tree. Nested records follow the same rules
  // as outer ones, so document and context may be arrays inside an array.
  struct Case {
    std::string_view value;
    std::string expected;
  } edit[] = {
      {kEdit, "ok"},
      {"{}", "missing field `request_id`"},
      {R"({"request_id":"r","prompt":"p","locale":"en"})", "missing field `document`"},
      {R"({"request_id":"r","prompt":null,"locale":"en"})", "invalid type: null, expected a string"},
      {R"({"request_id":"r","prompt":1,"locale":"en","context":"x"})",
       "invalid type: string \"x\", expected struct AiEditContext"},
      {R"({"request_id":"r","prompt":"p","locale":"en","document":{"title":"T","heading_path":"H"}})",
       "invalid type: string \"H\", expected a sequence"},
      {R"({"request_id":"r","prompt":"p","locale":"en","document":{"title":"T","heading_path":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"request_id":"r","prompt":"p","locale":"en","document":{"title":"T"}})", "missing field `heading_path`"},
      {R"(["r","p","en",["T",[]],["a","b","c"]])", "ok"},
      {R"(["r","p","en",["T",[]],["a","b","c"],6])", "invalid length 6, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct AiEditRequest with 5 elements"},
  };
  for (auto const& c : edit) EXPECT_EQ(value_error<AiEditRequest>(c.value), c.expected) << c.value;
  EXPECT_EQ(read_ai_edit_request(tree(R"(["r","p","en",["T",[]],["a","b","c"]])"))->context,
            (AiEditContext{"a", "b", "c"}));

  // The image context declares only `selection`. That is why a `before` of 1 is ignored here,
  // although an edit request would refuse it, and why a single-element array is complete.
  Case image[] = {
      {R"({"request_id":"r","prompt":"p","locale":"en","document":["T",[]],"context":{"selection":"s","before":1}})",
       "ok"},
      {R"({"request_id":"r","prompt":"p","locale":"en","document":["T",[]],"context":["s"]})", "ok"},
      {R"({"request_id":"r","prompt":"p","locale":"en","document":["T",[]],"context":[]})",
       "invalid length 0, expected struct AiImageGenerationContext with 1 element"},
      {R"({"request_id":"r","prompt":"p","locale":"en","document":["T",[]],"context":"s"})",
       "invalid type: string \"s\", expected struct AiImageGenerationContext"},
      {R"({"request_id":"r","prompt":"p","locale":"en","document":["T",[]],"context":{"before":"a"}})",
       "missing field `selection`"},
  };
  for (auto const& c : image) EXPECT_EQ(value_error<AiImageGenerationRequest>(c.value), c.expected) << c.value;

  // The request_id may be absent or null in the keyed form, but an array needs both elements. A
  // number is refused, while an empty string counts as a value.
  Case import[] = {
      {R"({"path":"/r.pdf"})", "ok"},
      {R"({"path":"/r.pdf","request_id":null})", "ok"},
      {R"({"path":"/r.pdf","request_id":5})", "invalid type: integer `5`, expected a string"},
      {R"(["/r.pdf"])", "invalid length 1, expected struct ImportDocumentRequest with 2 elements"},
      {R"(["/r.pdf",null])", "ok"},
      {R"(["/r.pdf",""])", "ok"},
  };
  for (auto const& c : import) EXPECT_EQ(value_error<ImportDocumentRequest>(c.value), c.expected) << c.value;
  // The empty string is kept as it is and does not become an empty optional, so code that treats
  // no id specially has to handle "" itself.
  EXPECT_EQ(read_import_document_request(tree(R"(["/r.pdf",""])"))->request_id, "");
}

TEST(AiRecords, Bodies) {
  auto edit = read_ai_edit_request(tree(kEdit));
  ASSERT_TRUE(edit);
  // The output is kEdit with its keys in declared order and `extra` gone. The prompt still has its
  // blanks: an edit request is passed on untrimmed, unlike the image body below.
  EXPECT_EQ(serialize_ai_edit_request(*edit),
            R"({"request_id":"r1","prompt":" p ","locale":"en","document":{"title":"T","heading_path":["H"]},)"
            R"("context":{"before":"a","selection":"b","after":"c"}})");

  // The prompt is wrapped in a no-break space and an ideographic space, so trimming has to know
  // Unicode blanks and not just ASCII ones. The selection is nothing but blanks; once trimmed it
  // is empty, and then `tolv_context` is left out entirely, the locale and document with it.
  AiImageGenerationRequest image{"r2", "\u00a0 draw \u3000", "ko", {" T ", {" H "}}, {" \t\n\r "}};
  EXPECT_EQ(serialize_ai_image_request_body(make_ai_image_request_body(image)),
            R"({"prompt":"draw","request_id":"r2"})");
  // With some text left after trimming, the context appears and holds the trimmed `a cat`; U+2029
  // is a line-breaking blank and is removed too. The document title and heading keep their blanks,
  // so trimming touches only the prompt and the selection.
  image.context.selection = "\n  a cat \u2029";
  EXPECT_EQ(serialize_ai_image_request_body(make_ai_image_request_body(image)),
            R"({"prompt":"draw","request_id":"r2","tolv_context":{"locale":"ko",)"
            R"("document":{"title":" T ","heading_path":[" H "]},"context":{"selection":"a cat"}}})");
  EXPECT_EQ(ai_edit_result_to_json({"done"}), R"({"markdown":"done"})");
}

TEST(ServiceRecords, TokenAnswers) {
  // These answers accept camel case aliases for their keys. `expires_in` is not a field of this
  // record and is ignored, and the missing email stays empty.
  auto camel = parse_pending_response(R"({"accessToken":"a","refreshToken":"r","expires_in":30})");
  ASSERT_TRUE(camel);
  EXPECT_EQ(*camel, (PendingResponse{"a", "r", std::nullopt}));
  // The error names the declared key although the alias was the one repeated. Column 34 is the
  // colon after `accessToken`, so the clash is reported at the key.
  EXPECT_EQ(parse_pending_response(R"({"access_token":"a","accessToken":"b"})").error().text(),
            "duplicate field `access_token` at line 1 column 34");
  // In a tree, a key and its alias standing together are the only way to name a field twice.
  EXPECT_EQ(read_value<PendingResponse>(tree(R"({"access_token":"a","accessToken":"b"})")).error().text(),
            "duplicate field `access_token`");
  // No field is required here, so an empty object gives an empty record. An empty array does too,
  // unlike in records whose optional fields must hold their place.
  EXPECT_EQ(*parse_pending_response("{}"), PendingResponse{});
  EXPECT_EQ(*parse_pending_response("[]"), PendingResponse{});
  EXPECT_EQ(*parse_pending_response(R"(["a",null,"e@x"])"), (PendingResponse{"a", std::nullopt, "e@x"}));
  EXPECT_EQ(parse_pending_response("5").error().message, "invalid type: integer `5`, expected struct PendingResponse");

  // The two tokens are required and null is refused for them. The three fields after them may be
  // cut off, so arrays of two to five elements pass, yet the message for a short one names the
  // full count of 5. In the last case the alias and the declared key name the same field.
  struct Case {
    std::string_view text;
    std::string expected;
  } refresh[] = {
      {R"({"access_token":"a"})", "missing field `refresh_token`"},
      {R"({"access_token":null,"refresh_token":"r"})", "invalid type: null, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct RefreshResponse with 5 elements"},
      {R"(["a","r"])", "ok"},
      {R"(["a","r",null,1,2])", "ok"},
      {R"(["a","r",null,1,2,3])", "trailing characters"},
      {R"({"refreshToken":"r","access_token":"a","refresh_token":"s"})", "duplicate field `refresh_token`"},
  };
  for (auto const& c : refresh) EXPECT_EQ(text_error<RefreshResponse>(c.text), c.expected) << c.text;

  // The two spellings may be mixed within one object, since each key is matched on its own.
  auto plain = parse_refresh_response(R"({"accessToken":"a","refresh_token":"r"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (RefreshResponse{"a", "r", std::nullopt, std::nullopt, std::nullopt}));
  auto expiry = parse_refresh_response(
      R"({"access_token":"a","refresh_token":"r","expiresAt":"2026-01-02T03:04:05Z","expires_in":null,"userEmail":"e"})");
  ASSERT_TRUE(expiry);
  // This field takes whatever JSON it is given, so a text stays a text and is not converted or
  // checked as a date. The null in `expires_in` becomes an empty optional and not a stored JSON
  // null.
  EXPECT_EQ(*expiry->expires_at, Value("2026-01-02T03:04:05Z"));
  EXPECT_FALSE(expiry->expires_in);
  EXPECT_EQ(expiry->user_email, "e");
  auto object = parse_refresh_response(R"({"access_token":"a","refresh_token":"r","expires_at":{"b":[1,2.5]}})");
  // An object is kept whole as well, including the difference between the integer 1 and the
  // floating point 2.5.
  EXPECT_EQ(*object->expires_at, tree(R"({"b":[1,2.5]})"));
}

TEST(ServiceRecords, ContentAnswersAndSession) {
  EXPECT_EQ(parse_zarn_parse_response(R"({"output":{"markdown":"# A","extra":1},"usage":{}})")->output.markdown, "# A");
  EXPECT_EQ(parse_zarn_parse_response(R"({"result":{}})").error().message, "missing field `output`");
  // The outer array stands for the response and the inner one for its output, so the text sits two
  // levels deep.
  EXPECT_EQ(parse_zarn_parse_response(R"([["# A"]])")->output.markdown, "# A");
  EXPECT_EQ(parse_zarn_parse_response(R"([])").error().message,
            "invalid length 0, expected struct ZarnParseResponse with 1 element");
  // An empty list is accepted here, so a caller cannot rely on there being a first image. Null is
  // not taken as an empty list.
  EXPECT_TRUE(parse_zarn_image_response(R"({"data":[]})")->data.empty());
  EXPECT_EQ(parse_zarn_image_response(R"({"data":null})").error().message, "invalid type: null, expected a sequence");
  EXPECT_EQ(parse_zarn_image_response(R"({"data":[{"type":"url","value":"u"},["base64","QQ=="]]})")->data,
            (std::vector<ZarnImageData>{{"url", "u"}, {"base64", "QQ=="}}));
  EXPECT_EQ(parse_zarn_image_response(R"({"data":[{"type":"url"}]})").error().message, "missing field `value`");

  EXPECT_EQ(parse_encrypted_session_file(R"({"version":2,"nonce":"n","ciphertext":"c"})")->version, 2);
  // The three values are pasted in as bare JSON numbers: 256 and -1 lie outside an 8-bit unsigned
  // version, and 1.5 is not an integer. Only the failure is checked, not its message.
  for (auto bad : {"256", "-1", "1.5"})
    EXPECT_FALSE(parse_encrypted_session_file(std::string(R"({"version":)") + bad + R"(,"nonce":"n","ciphertext":"c"})"))
        << bad;
  EXPECT_EQ(parse_encrypted_session_file(R"({"version":1,"nonce":"n"})").error().message,
            "missing field `ciphertext`");
  // This serializer writes the indented form although its name does not say so.
  EXPECT_EQ(serialize_encrypted_session_file({1, "bm9uY2U", "Y2lwaGVy"}),
            "{\n  \"version\": 1,\n  \"nonce\": \"bm9uY2U\",\n  \"ciphertext\": \"Y2lwaGVy\"\n}");

  // The email is optional but needs its place in an array, while the base URL after it may be cut
  // off. One element is therefore too few and two are enough, even though the message asks for 3.
  EXPECT_EQ(parse_stored_session(R"(["r"])").error().message,
            "invalid length 1, expected struct StoredSession with 3 elements");
  EXPECT_EQ(*parse_stored_session(R"(["r",null])"), (StoredSession{"r", std::nullopt, std::nullopt}));
  EXPECT_EQ(serialize_stored_session({"r", std::nullopt, "https://zarn.example"}),
            R"({"refresh_token":"r","user_email":null,"api_base_url":"https://zarn.example"})");

  EXPECT_EQ(zarn_auth_status_to_json(ZarnAuthStatus{}),
            R"({"is_authenticated":false,"user_email":null,"token_expires_at":null})");
  EXPECT_EQ(zarn_auth_status_to_json({true, "e@x", -3}),
            R"({"is_authenticated":true,"user_email":"e@x","token_expires_at":-3})");
  EXPECT_EQ(zarn_sign_in_start_to_json({"ab", "https://z/auth/app?code=ab"}),
            R"({"code":"ab","login_url":"https://z/auth/app?code=ab"})");
}

// Every record, written compact and pretty, reads back to itself from text and from a tree; the pretty form is
// the reference library's two-space layout of the compact form.
template <class T>
void round_trip(T const& record) {
  // The checks below are shared by the record types, so a failure would otherwise not say which
  // one it was about. The trace adds the name from the record's description.
  SCOPED_TRACE(RecordTraits<T>::desc().name);
  std::string compact = write_json(record);
  std::string pretty = write_json(record, Style::Pretty);
  // ordered_json keeps keys as they were written. The default nlohmann type would sort them, and
  // the comparison would then fail for records whose declared order is not alphabetical.
  EXPECT_EQ(nlohmann::ordered_json::parse(compact).dump(2), pretty);
  EXPECT_EQ(nlohmann::ordered_json::parse(compact).dump(), compact);
  auto from_text = read_text<T>(compact);
  // A failed ASSERT leaves only this function, so the bad result is not dereferenced and the
  // remaining records in AllRecords are still tried.
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_EQ(*from_text, record);
  auto from_pretty = read_text<T>(pretty);
  ASSERT_TRUE(from_pretty) << from_pretty.error().text();
  EXPECT_EQ(*from_pretty, record);
  // The tree holds its keys sorted, so this path shows that fields are found by name and not by
  // the order in which they were written.
  auto from_tree = read_value<T>(tree(compact));
  ASSERT_TRUE(from_tree) << from_tree.error().text();
  EXPECT_EQ(*from_tree, record);
}

TEST(AllRecords, RoundTrip) {
  // Gathers what is hard to write and read back: a quote, a backslash, two control characters with
  // short escapes and one without, then characters of two, three and four UTF-8 bytes. The blank
  // after \x01 ends the hex escape.
  std::string tricky = "q\"\\\n\t\x01 é 中 😀 /";
  Heading h{"id-h", 6, tricky, 2, 2, {Heading{"id-c", 2, "c", 3, 3, {}}}};
  Block b{"id-b", "code", 1, 9, "", ""};
  round_trip(SaveRequest{"/a.md", tricky, LineEnding::CRLF, EncodingKind::Utf8Bom});
  round_trip(ExportMarkdownRequest{"/o.md", std::nullopt, "x", LineEnding::LF, EncodingKind::Utf8});
  round_trip(ExportMarkdownRequest{"/o.md", "/a.md", "x", LineEnding::CRLF, EncodingKind::Utf8Bom});
  round_trip(PdfPrintOptions{PdfPaper::Letter, PdfOrientation::Landscape, PdfMargin::Narrow});
  round_trip(h);
  round_trip(b);
  // Uses the smallest int64 and two headings that have children, so the sign, the range and the
  // nested lists are all covered in one record.
  round_trip(DocumentSnapshot{"id", "/a.md", "a.md", tricky, "h", INT64_MIN, LineEnding::CRLF, EncodingKind::Utf8Bom,
                              true, "<p>", {h, h}, {b}});
  // A default record has its optionals unset, which checks the null forms and the key that is left
  // out when it has no value.
  round_trip(DocumentSnapshot{});
  round_trip(FileStatus{true, 1, "h"});
  round_trip(FileStatus{});
  // The largest uint64 would be rounded if it passed through floating point at some step, and the
  // comparison would fail.
  round_trip(EmbeddedExportResult{UINT64_MAX, 0});
  round_trip(ImageInsertResult{"![](a.png)", "/assets/a.png"});
  AppSettings settings;
  // The numeric field is set to its upper limit and both flags to the opposite of their defaults,
  // so a field lost on the way would come back as its default and be noticed.
  settings.font_size = 255;
  settings.ai_enabled = false;
  settings.document_import_consent_granted = true;
  settings.body_font = "font:" + tricky;
  round_trip(settings);
  round_trip(AppSettings{});
  round_trip(RecentDocumentInput{"a.md", tricky});
  round_trip(RecentDocument{"/a.md", "A", INT64_MAX});
  round_trip(PersistedFileBrowser{"/n"});
  round_trip(PersistedFileBrowser{});
  FileBrowserEntry entry{"id-e", "a.md", "/n/a.md", FileBrowserEntryKind::Markdown};
  // The directory holds one entry of each kind and is nested in the three result records that
  // follow.
  FileBrowserDirectory dir{"id-d", "n", "/n", false, {entry, {"id-f", "s", "/n/s", FileBrowserEntryKind::Directory}}};
  round_trip(entry);
  round_trip(dir);
  round_trip(FileBrowserRenameResult{dir, "/n/a.md", "/n/b.md", FileBrowserEntryKind::Markdown});
  round_trip(FileBrowserDeleteResult{dir, "/n/s", FileBrowserEntryKind::Directory});
  round_trip(FileBrowserCreateResult{dir, entry});
  round_trip(FileBrowserChanged{"id-d"});
  round_trip(ClipboardImage{"image/png", "data:image/png;base64,AA=="});
  round_trip(ClipboardContent{tricky, "<b>", ClipboardImage{"image/png", "data:,"}});
  round_trip(ClipboardContent{"t", std::nullopt, std::nullopt});
  round_trip(OpenDocumentRequest{UINT64_MAX, {"/a.md", tricky}});
  round_trip(UpdateStatus{"available", "0.5.2", "0.6.0", std::nullopt});
  round_trip(UpdateInstallProgress{"installing", 5, 10});
  round_trip(FileAssociationStatus{true, false, std::nullopt, "k"});
  round_trip(FileAssociationChange{true, true, "h", std::nullopt, true});
  AiEditDocumentContext doc{"T", {"A", tricky}};
  round_trip(doc);
  round_trip(AiEditContext{"a", tricky, "c"});
  round_trip(AiEditRequest{"r", "p", "en", doc, {"a", "b", "c"}});
  round_trip(AiImageGenerationContext{tricky});
  round_trip(AiImageGenerationRequest{"r", "p", "ja", doc, {"s"}});
  round_trip(ImportDocumentRequest{"/r.pdf", "id"});
  round_trip(ImportDocumentRequest{"/r.pdf", std::nullopt});
  round_trip(AiImageTolvContext{"en", doc, {"s"}});
  round_trip(AiImageRequestBody{"p", "r", AiImageTolvContext{"en", doc, {"s"}}});
  // Without a context the key is not written, and reading must accept its absence; the line above
  // covers the same record with a context.
  round_trip(AiImageRequestBody{"p", "r", std::nullopt});
  round_trip(AiEditResult{tricky});
  round_trip(PendingResponse{"a", std::nullopt, "e"});
  // The two any-value fields hold a number and an object with mixed contents. The null sits inside
  // the object, where it is kept, because a null as the whole value would come back as an empty
  // optional.
  round_trip(RefreshResponse{"a", "r", "e", Value(1700000000), tree(R"({"x":[true,null,"s",-1]})")});
  round_trip(ZarnParseOutput{tricky});
  round_trip(ZarnParseResponse{{"# A"}});
  round_trip(ZarnImageData{"base64", "QQ=="});
  round_trip(ZarnImageResponse{{{"base64", "QQ=="}, {"url", "u"}}});
  round_trip(StoredSession{"r", "e", "https://z"});
  round_trip(StoredSession{"r", std::nullopt, std::nullopt});
  round_trip(EncryptedSessionFile{0, "n", "c"});
  round_trip(ZarnAuthStatus{true, "e", INT64_MIN});
  round_trip(ZarnSignInStart{"c", "https://z/auth/app?code=c"});
}

}  // namespace
}  // namespace tolv::records
