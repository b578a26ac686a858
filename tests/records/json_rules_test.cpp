// The shared reading and writing rules, exercised through a few representative records.
#include <gtest/gtest.h>

#include <string>

#include "read_helpers.hpp"
#include "records/json.hpp"
#include "records/record_descriptors.hpp"

namespace tolv::records {
namespace {

// Feeds short JSON literals to the shared readers and compares the complete error message, so
// wording, quoting and position are part of what is checked. A literal takes one of two paths:
// value_error and document_arg_error build a tree with tree() and read from that, while text_error
// reads straight from the text and so also reports a line and column. Several cases go down both
// paths to pin where the two differ. Later tests cover the nesting limit and the written forms.
// The tests share no mutable state, so their order does not matter.
template <class T>
std::string text_error(std::string_view text) {
  auto r = read_text<T>(text);
  return r ? "ok" : r.error().text();
}

// The text goes through tree() first, so it must be well-formed JSON; a syntax error would fail
// inside tree() and not show up as an argument error. The error of read_argument is already a
// plain string, with no position to add.
std::string document_arg_error(std::string_view args_text) {
  auto r = read_argument<RecentDocumentInput>(tree(args_text), "record_recent_document", "document");
  return r ? "ok" : r.error();
}

// The argument value may be an object or an array of the fields in order. The two differ on
// extras: the undeclared key `pinned` is ignored, but a third array element is refused. Key
// matching is case-sensitive, so `Path` leaves `path` missing. Arguments that are an array at the
// top level have no keys, which gives the same message as an empty object.
TEST(JsonArguments, RecentDocumentInputForms) {
  std::string const prefix = "invalid args `document` for command `record_recent_document`: ";
  struct Case {
    std::string_view args;
    std::string expected;
  } cases[] = {
      {R"({"document":{"path":"a.md","title":"A","pinned":true}})", "ok"},
      {R"({"document":["a.md","A"]})", "ok"},
      {R"({"document":{"Path":"a.md","title":"A"}})", prefix + "missing field `path`"},
      {R"({"document":{"path":"a.md"}})", prefix + "missing field `title`"},
      {R"({"document":{}})", prefix + "missing field `path`"},
      {R"({})", prefix + "command record_recent_document missing required key document"},
      {R"([{"path":"a.md","title":"A"}])", prefix + "command record_recent_document missing required key document"},
      {R"({"document":["a.md"]})", prefix + "invalid length 1, expected struct RecentDocumentInput with 2 elements"},
      {R"({"document":["a.md","A",null]})", prefix + "invalid length 3, expected fewer elements in array"},
      {R"({"document":"a.md"})", prefix + "invalid type: string \"a.md\", expected struct RecentDocumentInput"},
      {R"({"document":{"path":5,"title":"A"}})", prefix + "invalid type: integer `5`, expected a string"},
      {R"({"document":{"path":null,"title":"A"}})", prefix + "invalid type: null, expected a string"},
  };
  for (auto const& c : cases) EXPECT_EQ(document_arg_error(c.args), c.expected) << c.args;

  // Being accepted is not enough: this checks that the first array element lands in the path and
  // the second in the title.
  auto read = read_argument<RecentDocumentInput>(tree(R"({"document":["a.md","Notes"]})"), "c", "document");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (RecentDocumentInput{"a.md", "Notes"}));
  // No arguments are passed here, since a bytes payload has no keys to look up; the message is
  // built from the command and key names alone.
  EXPECT_EQ(bytes_payload_error("save_document", "request"),
            "invalid args `request` for command `save_document`: command save_document expected a value for key "
            "request but the IPC call used a bytes payload");
}

TEST(JsonArguments, PlainAndOptionalValues) {
  // One object serves the good and the bad reads below: `flag` is a string that gets read as a
  // boolean, and `id` is a number that is later asked for as a string.
  Value args = tree(R"({"documentPath":"/d/a.md","id":7,"maybe":null,"list":["a","b"],"flag":"yes"})");
  EXPECT_EQ(*read_argument<std::string>(args, "c", "documentPath"), "/d/a.md");
  EXPECT_EQ(*read_argument<uint64_t>(args, "c", "id"), 7u);
  EXPECT_EQ(*read_argument<std::vector<std::string>>(args, "c", "list"), (std::vector<std::string>{"a", "b"}));
  // There are two layers here: the arrow goes through the successful result, and has_value asks
  // about the optional inside it. A null value and an absent key both succeed with an empty
  // optional.
  EXPECT_FALSE(read_optional_argument<std::string>(args, "c", "maybe")->has_value());
  EXPECT_FALSE(read_optional_argument<std::string>(args, "c", "absent")->has_value());
  EXPECT_EQ(read_argument<bool>(args, "open", "flag").error(),
            "invalid args `flag` for command `open`: invalid type: string \"yes\", expected a boolean");
  // Optional covers only null and absence. A value of the wrong type is still an error and must
  // not quietly become an empty optional.
  EXPECT_EQ(read_optional_argument<std::string>(args, "open", "id").error(),
            "invalid args `id` for command `open`: invalid type: integer `7`, expected a string");
}

// Integer kinds, from a tree and from text; the text form adds the position.
TEST(JsonKinds, IntegerRanges) {
  // The wording separates two failures. An integer that does not fit is an invalid value, as with
  // 256 for u8, while a number written with a point or exponent is an invalid type even when it is
  // whole, as with 16.0 or 1e3. 18446744073709551616 is one above the u64 maximum, so it is held
  // as floating point and reported as a type error, with its digits rounded.
  struct Case {
    std::string_view value;
    std::string u8, i64, u64;
  } cases[] = {
      {"0", "ok", "ok", "ok"},
      {"255", "ok", "ok", "ok"},
      {"256", "invalid value: integer `256`, expected u8", "ok", "ok"},
      {"-1", "invalid value: integer `-1`, expected u8", "ok", "invalid value: integer `-1`, expected u64"},
      {"16.0", "invalid type: floating point `16.0`, expected u8", "invalid type: floating point `16.0`, expected i64",
       "invalid type: floating point `16.0`, expected u64"},
      {"1.5", "invalid type: floating point `1.5`, expected u8", "invalid type: floating point `1.5`, expected i64",
       "invalid type: floating point `1.5`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u8",
       "invalid type: floating point `1000.0`, expected i64", "invalid type: floating point `1000.0`, expected u64"},
      {"\"16\"", "invalid type: string \"16\", expected u8", "invalid type: string \"16\", expected i64",
       "invalid type: string \"16\", expected u64"},
      {"true", "invalid type: boolean `true`, expected u8", "invalid type: boolean `true`, expected i64",
       "invalid type: boolean `true`, expected u64"},
      {"9223372036854775807", "invalid value: integer `9223372036854775807`, expected u8", "ok", "ok"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u8",
       "invalid value: integer `9223372036854775808`, expected i64", "ok"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u8", "ok",
       "invalid value: integer `-9223372036854775808`, expected u64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u8",
       "invalid value: integer `18446744073709551615`, expected i64", "ok"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u8",
       "invalid type: floating point `18446744073709552000.0`, expected i64",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(value_error<uint8_t>(c.value), c.u8) << c.value;
    EXPECT_EQ(value_error<int64_t>(c.value), c.i64) << c.value;
    EXPECT_EQ(value_error<uint64_t>(c.value), c.u64) << c.value;
    // Each literal is the whole text and the error points at its last character, so the column
    // equals its length: 256 fails at column 3, and the quoted "16" at column 4.
    std::string suffix = " at line 1 column " + std::to_string(c.value.size());
    EXPECT_EQ(text_error<uint8_t>(c.value), c.u8 == "ok" ? "ok" : c.u8 + suffix) << c.value;
    EXPECT_EQ(text_error<int64_t>(c.value), c.i64 == "ok" ? "ok" : c.i64 + suffix) << c.value;
  }
  // The table shows only that the extreme values are accepted; these two lines check that they
  // arrive exactly, without a detour through floating point that would round them.
  EXPECT_EQ(*read_text<int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*read_text<uint64_t>("18446744073709551615"), UINT64_MAX);
}

// Floating point values are shown without an exponent and keep a decimal part, so 1e21 becomes 1
// followed by 21 zeros and `.0`. Strings are quoted and escaped again, while arrays and objects
// are named by kind without their contents.
TEST(JsonKinds, FoundRenderings) {
  EXPECT_EQ(describe_found(tree("-7")), "integer `-7`");
  EXPECT_EQ(describe_found(tree("0.0000001")), "floating point `0.0000001`");
  EXPECT_EQ(describe_found(tree("1e21")), "floating point `1000000000000000000000.0`");
  EXPECT_EQ(describe_found(tree("-2.5e-3")), "floating point `-0.0025`");
  EXPECT_EQ(describe_found(tree(R"("a\"b\\c\n")")), R"(string "a\"b\\c\n")");
  EXPECT_EQ(describe_found(tree("[]")), "sequence");
  EXPECT_EQ(describe_found(tree("{}")), "map");
  EXPECT_EQ(describe_found(tree("false")), "boolean `false`");
}

// A variant can be written as a string or as an object whose single key is the variant name and
// whose value is null. The name is matched exactly, including case. An object with zero or two
// keys is refused for its shape, even if both names are valid.
TEST(JsonEnums, VariantForms) {
  struct Case {
    std::string_view value;
    std::string expected;
  } line_endings[] = {
      {R"("LF")", "ok"},
      {R"({"CRLF":null})", "ok"},
      {R"("lf")", "unknown variant `lf`, expected `LF` or `CRLF`"},
      {R"({"CRLF":0})", "invalid type: integer `0`, expected unit"},
      {R"({"crlf":null})", "unknown variant `crlf`, expected `LF` or `CRLF`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"LF":null,"CRLF":null})", "invalid value: map, expected map with a single key"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
  };
  for (auto const& c : line_endings) EXPECT_EQ(value_error<LineEnding>(c.value), c.expected) << c.value;
  EXPECT_EQ(*read_value<LineEnding>(tree(R"({"CRLF":null})")), LineEnding::CRLF);
  // The wording depends on the number of variants: three are listed after `one of`, while two are
  // joined by `or`.
  EXPECT_EQ(value_error<PdfMargin>(R"("Wide")"), "unknown variant `Wide`, expected one of `narrow`, `normal`, `wide`");
  EXPECT_EQ(value_error<PdfOrientation>(R"("Portrait")"),
            "unknown variant `Portrait`, expected `portrait` or `landscape`");
  // Text reading of enums follows the same forms.
  EXPECT_EQ(*read_text<LineEnding>(R"( {"CRLF" : null} )"), LineEnding::CRLF);
  // Column 4 is the closing quote of "lf": the name can be judged only once the string has been
  // read to its end.
  EXPECT_EQ(text_error<LineEnding>(R"("lf")"), "unknown variant `lf`, expected `LF` or `CRLF` at line 1 column 4");
  // Writing uses the plain string form, even though reading also accepts the object form.
  EXPECT_EQ(write_json(LineEnding::CRLF), "\"CRLF\"");
}

// Keyed and positional forms, optional and defaulted fields.
TEST(JsonRecords, PresenceRules) {
  // In the keyed form `html` and `image` may be left out, but in the array form they must hold
  // their place with null, so ["t"] is too short. The last case lacks `text` and has a wrong
  // `html`; the wrong type is what gets reported, because present entries are read before missing
  // fields are looked for.
  struct Case {
    std::string_view value;
    std::string expected;
  } clipboard[] = {
      {R"({"text":"t"})", "ok"},
      {R"({"text":"t","html":null,"image":null})", "ok"},
      {R"(["t",null,null])", "ok"},
      {R"(["t"])", "invalid length 1, expected struct ClipboardContent with 3 elements"},
      {R"({"text":"t","image":{"mime":"image/png"}})", "missing field `data_url`"},
      {R"({"text":"t","image":1})", "invalid type: integer `1`, expected struct ClipboardImage"},
      {R"({"text":"t","image":["image/png","data:,"]})", "ok"},
      {R"({"html":7})", "invalid type: integer `7`, expected a string"},
  };
  for (auto const& c : clipboard) EXPECT_EQ(value_error<ClipboardContent>(c.value), c.expected) << c.value;
  // An absent key and an explicit null must give equal records, so nothing after reading can tell
  // them apart.
  EXPECT_EQ(*read_value<ClipboardContent>(tree(R"({"text":"t"})")),
            *read_value<ClipboardContent>(tree(R"({"text":"t","html":null,"image":null})")));
  // Empty optionals are written as null here, not left out, so the written object has the same
  // keys whatever the content.
  EXPECT_EQ(write_json(ClipboardContent{"t", std::nullopt, std::nullopt}), R"({"text":"t","html":null,"image":null})");
  EXPECT_EQ(write_json(ClipboardContent{"t", std::nullopt, std::nullopt}, Style::Pretty),
            "{\n  \"text\": \"t\",\n  \"html\": null,\n  \"image\": null\n}");
}

// In a tree the first wrong entry in key order is reported; in text, the first in text order.
TEST(JsonRecords, ReportingOrder) {
  // Both entries are wrong, and `title` is written before `path` but sorts after it, so the two
  // readers must name different ones. In the text, the 5 stands at column 10.
  std::string_view text = R"({"title":5,"path":null})";
  EXPECT_EQ(value_error<RecentDocumentInput>(text), "invalid type: null, expected a string");
  EXPECT_EQ(text_error<RecentDocumentInput>(text), "invalid type: integer `5`, expected a string at line 1 column 10");
  // A repeated key: the tree keeps the later value; text refuses it.
  std::string_view twice = R"({"path":"a","title":"A","path":"b"})";
  EXPECT_EQ(read_value<RecentDocumentInput>(tree(twice))->path, "b");
  // Column 31 is the colon after the second `path`, so the repeat is reported at the key and not
  // at its value "b".
  EXPECT_EQ(text_error<RecentDocumentInput>(twice), "duplicate field `path` at line 1 column 31");
}

// Lines count from 1, and the column is the number of characters taken on the current line, so
// empty text fails at column 0. A type error points at the end of the value, while a missing field
// is reported at the closing brace, where it is first certain. The `x` cases show that an
// undeclared key's value is skipped but still has to be valid JSON: `nul`, `01` and 1e999 each
// fail. Extra array elements read as trailing characters here, unlike in a tree.
TEST(JsonText, SyntaxAndPositions) {
  struct Case {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{\"path\":\"a\",\"title\":\"A\"}", "expected value at line 1 column 1"},
      {R"({"path":"a","title":"A"} x)", "trailing characters at line 1 column 26"},
      {R"({"path":"a","title":"A"}{})", "trailing characters at line 1 column 25"},
      {"{\n  \"path\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
      {"{\n  \"title\": \"A\"\n}", "missing field `path` at line 3 column 1"},
      {R"({"path" "a"})", "expected `:` at line 1 column 9"},
      {R"({"path":"a" "title":"A"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"path":"a",})", "trailing comma at line 1 column 13"},
      {R"({path:"a"})", "key must be a string at line 1 column 2"},
      {R"({"path":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"path":"a)", "EOF while parsing a string at line 1 column 10"},
      {R"({"path":"a\q","title":"A"})", "invalid escape at line 1 column 12"},
      {R"({"path":"\ud800","title":"A"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"path":"\udc00","title":"A"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"path":"\u12","title":"A"})", "invalid escape at line 1 column 14"},
      {"{\"path\":\"a\x01\",\"title\":\"A\"}", "control character (\\u0000-\\u001F) found while parsing a string at "
                                             "line 1 column 11"},
      {"{\"path\":\"a\xff\",\"title\":\"A\"}", "invalid unicode code point at line 1 column 11"},
      {R"({"x":nul,"path":"a","title":"A"})", "expected ident at line 1 column 9"},
      {R"({"x":01,"path":"a","title":"A"})", "invalid number at line 1 column 7"},
      {R"({"x":-,"path":"a","title":"A"})", "invalid number at line 1 column 7"},
      {R"({"x":1e999,"path":"a","title":"A"})", "number out of range at line 1 column 10"},
      {R"({"x":[1,],"path":"a","title":"A"})", "trailing comma at line 1 column 9"},
      {R"({"x":[1 2],"path":"a","title":"A"})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":@,"path":"a","title":"A"})", "expected value at line 1 column 6"},
      {R"(["a","A",])", "trailing comma at line 1 column 10"},
      {R"(["a","A" 5])", "trailing characters at line 1 column 10"},
      {R"(["a","A",5])", "trailing characters at line 1 column 10"},
      {R"(["a")", "EOF while parsing a list at line 1 column 4"},
      {R"(5)", "invalid type: integer `5`, expected struct RecentDocumentInput at line 1 column 1"},
  };
  for (auto const& c : cases) EXPECT_EQ(text_error<RecentDocumentInput>(c.text), c.expected) << c.text;

  // Tiny numbers read as zero, not as an error.
  EXPECT_TRUE(parse_json_text("1e-999"));
  // Escapes decode, a surrogate pair included; non-ASCII passes unchanged.
  auto decoded = read_text<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00é")");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9");
}

// Depth 3 with square brackets gives [[[]]]. The innermost level is empty, so the text is valid
// JSON apart from its depth.
std::string nested(char open, char close, size_t depth) { return std::string(depth, open) + std::string(depth, close); }

TEST(JsonText, NestingLimit) {
  // 127 open levels are the most that parse; the 128th bracket is refused where it stands, which
  // is why the column is also 128.
  EXPECT_TRUE(parse_json_text(nested('[', ']', 127)));
  EXPECT_EQ(parse_json_text(nested('[', ']', 128)).error().text(), "recursion limit exceeded at line 1 column 128");
  // At a million levels the answer must still be an ordinary error. A reader that recursed without
  // a limit would run out of stack instead.
  EXPECT_FALSE(parse_json_text(nested('[', ']', 1'000'000)));
  // A record counts as one open object: 126 more levels fit in its any-value field.
  std::string refresh = R"({"access_token":"a","refresh_token":"r","expires_at":)";
  EXPECT_TRUE(read_text<RefreshResponse>(refresh + nested('[', ']', 126) + "}"));
  // The record's own brace plus 127 brackets makes 128 open levels, one too many.
  EXPECT_EQ(read_text<RefreshResponse>(refresh + nested('[', ']', 127) + "}").error().message,
            "recursion limit exceeded");
  // The value of an undeclared key is skipped however deep it nests, and must still be well formed.
  std::string deep = nested('[', ']', 1'000'000);
  // This is the same depth that parse_json_text refused above. It passes because skipping builds
  // no value, so the limit does not apply; skipping must therefore not use stack for each level.
  auto skipped = read_text<RecentDocumentInput>(R"({"x":)" + deep + R"(,"path":"a","title":"A"})");
  ASSERT_TRUE(skipped) << skipped.error().text();
  std::string objects;
  // Nested objects are tried as well as arrays, since after each key the skipper has to remember
  // which kind of bracket it is inside. The result has the form {"k":{"k":1}}, 200000 levels deep.
  for (int i = 0; i < 200000; ++i) objects += R"({"k":)";
  objects += "1";
  for (int i = 0; i < 200000; ++i) objects += "}";
  EXPECT_TRUE(read_text<RecentDocumentInput>(R"({"x":)" + objects + R"(,"path":"a","title":"A"})"));
  // Here the innermost array is still open and empty when a brace arrives, so a value was
  // expected. The next check simply ends the text at that point, which is reported as an
  // unfinished list.
  EXPECT_EQ(read_text<RecentDocumentInput>(R"({"x":)" + std::string(500000, '[') + "}").error().message,
            "expected value");
  EXPECT_EQ(read_text<RecentDocumentInput>(R"({"x":)" + std::string(500000, '[')).error().message,
            "EOF while parsing a list");
}

TEST(JsonWriting, StringEscapesAndForms) {
  EXPECT_EQ(write_json(std::string("q\"n\n\\b\x08 t\t f\f r\r é / \x1f \x1b \x7f")),
            "\"q\\\"n\\n\\\\b\\b t\\t f\\f r\\r é / \\u001f \\u001b \x7f\"");
  EXPECT_EQ(write_json(std::vector<std::string>{}), "[]");
  // An empty list stays on one line even in the pretty form, with no line break between its
  // brackets.
  EXPECT_EQ(write_json(std::vector<std::string>{}, Style::Pretty), "[]");
  EXPECT_EQ(write_json(std::optional<std::string>{}), "null");
  EXPECT_EQ(write_json(int64_t{-42}), "-42");
  std::vector<RecentDocument> recent = {{"/a.md", "A", 5}, {"/b.md", "B", -1}};
  EXPECT_EQ(write_json(recent, Style::Pretty),
            "[\n  {\n    \"path\": \"/a.md\",\n    \"title\": \"A\",\n    \"last_opened_at\": 5\n  },\n"
            "  {\n    \"path\": \"/b.md\",\n    \"title\": \"B\",\n    \"last_opened_at\": -1\n  }\n]");
  EXPECT_EQ(write_json(recent), R"([{"path":"/a.md","title":"A","last_opened_at":5},)"
                                R"({"path":"/b.md","title":"B","last_opened_at":-1}])");
  // Any-value fields keep their values and follow the writer's style.
  Value any = tree(R"({"b":[1,-2,2.5,{}],"a":"x"})");
  // The keys come out as `a`, `b` although the text had `b` first, because the tree keeps its keys
  // sorted. Declared records, in contrast, are written in the order of their fields.
  EXPECT_EQ(write_json(any), R"({"a":"x","b":[1,-2,2.5,{}]})");
  EXPECT_EQ(write_json(any, Style::Pretty), any.dump(2));
}

}  // namespace
}  // namespace tolv::records
