/*
 * Drives commands by name and JSON text through the dispatcher and compares the answers. A call is
 * looked up in the command table, its arguments are read in the row's order, and the first bad one
 * ends it; otherwise a body gets typed values and its result is passed back. The plain
 * CommandBodies mostly answers that a command is not available, which shows that the arguments
 * were accepted. Subclasses record their input, wait on gates or throw, to show on which thread a
 * body runs and how its answer returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <set>
#include <stdexcept>

#include "app_entry/harness.hpp"

namespace tolv::app_entry {
namespace {

using testing::err;
using testing::Harness;
using testing::ok;

// Wraps a reader's text the way the dispatcher does: "invalid args `path` for command
// `open_document`: " and then the detail. The key comes first here, while argument_error takes the
// command first.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return records::argument_error(command, key, detail);
}
std::string missing(std::string_view command, std::string_view key) {
  return invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}
// The answer of a body that was not overridden; in the argument tests it doubles as proof that
// reading succeeded.
std::string na(std::string_view command) {
  return "command `" + std::string(command) + "` is not available in this build";
}

TEST(CommandTable, HasTheSixtyTwoCommandsWithTheirModes) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 62u);
  // A set drops duplicates, so its final size of 62 proves that the names differ.
  std::set<std::string_view> names;
  int sync = 0;
  for (auto const& row : table) {
    names.insert(row.name);
    if (row.mode == CommandMode::Sync) ++sync;
    // Compares addresses: the lookup has to return the table's own row, not a copy.
    EXPECT_EQ(find_command(row.name), &row);
    // render_markdown is Sync in mode yet runs on a worker, so the mode alone does not give the
    // thread.
    bool pure_but_slow = row.name == "render_markdown";
    // The pickers wait for the user as long as the user likes, the PDF commands for the webview: on the blocking
    // pool, never holding a worker.
    bool waits = row.name.starts_with("pick_") || row.name == "supports_native_pdf_export" ||
                 row.name == "export_current_webview_pdf";
    // The other rows are checked both ways: Async or render_markdown must mean Worker, and Worker
    // must mean one of these. zarn_auth_poll passes as Sync because its thread, the blocking pool,
    // is not Worker either.
    if (waits)
      EXPECT_EQ(row.thread, CommandThread::Blocking) << row.name;
    else
      EXPECT_EQ(row.mode == CommandMode::Async || pure_but_slow, row.thread == CommandThread::Worker) << row.name;
  }
  EXPECT_EQ(names.size(), 62u);
  EXPECT_EQ(sync, 42);
}

TEST(CommandTable, NamesMatchExactly) {
  CommandBodies bodies;
  Harness h(bodies);
  // Near misses in case, spaces, hyphen and length. The last has an explicit length of 14 to keep
  // the zero byte after its 13 characters; a comparison that stopped there would wrongly match.
  for (std::string name :
       std::vector<std::string>{"Open_document", " open_document", "open_document ", "open-document", "open_documen",
                                "open_documents", "", "plugin:window|close", std::string("open_document\0", 14)}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
    EXPECT_EQ(h.call(name), err("Command " + name + " not found")) << name;
  }
  Invocation inv{"main", "OPEN_DOCUMENT", "{}"};
  // Fails the test if called: for an unknown name invoke_handler returns false without answering,
  // and the callback must still be usable.
  ReplyCallback reply = [](InvocationReply) { FAIL() << "answered"; };
  EXPECT_FALSE(h.dispatcher.invoke_handler(inv, reply));
  EXPECT_TRUE(reply);  // left with the caller
}

// Every row with an empty argument object: the first required key in the row's order is reported, or the body is
// reached (an unbuilt body says so).
TEST(CommandTable, EveryRowWithAnEmptyArgumentObject) {
  // One entry per table row. A missing_key wins; otherwise `reached` is the expected answer, and
  // with neither it is the not-available text.
  struct Row {
    std::string_view name;
    CommandMode mode;
    std::string_view missing_key;  // "" when the body is reached
    std::optional<InvocationReply> reached = std::nullopt;
  };
  using enum CommandMode;
  std::string const association =
      R"({"supported":false,"associated":false,"handler":null,"message_key":"fileAssociationUnsupported"})";
  // Listed in the table's own order, since the loop matches by index. Where a command has several
  // keys, the one given is the first required: insert_image names documentPath although it also
  // takes imagePath. pick_save_path takes just an optional key, so its body is reached.
  std::vector<Row> const rows = {
      {"startup_paths", Sync, "", ok("[]")},
      {"take_open_document_requests", Sync, "", ok("[]")},
      {"discard_open_document_request", Sync, "id"},
      {"open_document", Sync, "path"},
      {"render_markdown", Sync, "source"},
      {"save_document", Sync, "request"},
      {"stat_document", Sync, "path"},
      {"insert_image", Sync, "documentPath"},
      {"insert_clipboard_image", Sync, "documentPath"},
      {"resolve_local_image_source", Sync, "documentPath"},
      {"export_markdown_with_embedded_images", Sync, "request"},
      {"import_document_as_markdown", Async, "request"},
      {"revoke_open_paths", Sync, "paths"},
      {"revoke_import_paths", Sync, "paths"},
      {"initialize_file_browser_root", Sync, ""},
      {"list_file_browser_directory", Sync, "entryId"},
      {"refresh_file_browser_directory", Sync, "directoryId"},
      {"go_file_browser_parent", Sync, ""},
      {"open_file_browser_document", Sync, "entryId"},
      {"rename_file_browser_entry", Sync, "entryId"},
      {"create_file_browser_markdown", Sync, "directoryId"},
      {"delete_file_browser_entry", Sync, "entryId"},
      {"pick_file_browser_folder", Async, ""},
      {"load_recent_documents", Sync, ""},
      {"record_recent_document", Sync, "document"},
      {"remove_recent_document", Sync, "path"},
      {"approve_recent_document_open", Sync, "path"},
      {"load_settings", Sync, ""},
      {"save_settings", Sync, "settings"},
      {"grant_document_import_consent", Sync, ""},
      {"list_system_fonts", Async, ""},
      {"open_empty_window", Async, "", ok("null")},
      {"open_document_window", Async, "path"},
      {"open_relative_document_window", Async, "basePath"},
      {"resolve_relative_markdown_link", Async, "basePath"},
      {"open_settings_window", Async, "", ok("null")},
      {"resize_current_document_window_for_width", Sync, "documentWidth"},
      {"pick_markdown_file", Async, ""},
      {"pick_image_file", Async, ""},
      {"pick_import_file", Async, ""},
      {"pick_save_path", Async, ""},
      {"pick_pdf_save_path", Async, ""},
      {"supports_native_pdf_export", Async, ""},
      {"export_current_webview_pdf", Async, "path"},
      {"print_current_webview", Async, "", err("Native WebView print is only used on macOS.")},
      {"read_clipboard_text", Sync, ""},
      {"read_clipboard_content", Sync, ""},
      {"write_clipboard_text", Sync, "text"},
      {"write_clipboard_content", Sync, "content"},
      {"zarn_auth_start", Sync, ""},
      {"zarn_auth_poll", Sync, "code"},
      {"zarn_auth_status", Sync, "refresh"},
      {"zarn_auth_logout", Sync, ""},
      {"open_zarn_dashboard", Sync, ""},
      {"ai_edit_markdown", Async, "request"},
      {"ai_generate_image", Async, "documentPath"},
      {"cancel_ai_edit", Sync, "requestId"},
      {"update_status", Async, ""},
      {"install_update_and_restart", Async, ""},
      {"markdown_association_status", Sync, "", ok(association)},
      {"set_markdown_file_association", Sync, ""},
      {"open_default_apps_settings", Sync, ""},
  };
  ASSERT_EQ(rows.size(), 62u);
  CommandBodies bodies;
  Harness h(bodies);
  for (size_t i = 0; i < rows.size(); ++i) {
    auto const& row = rows[i];
    ASSERT_EQ(command_table()[i].name, row.name);
    EXPECT_EQ(command_table()[i].mode, row.mode) << row.name;
    // Three ways through: open_document lacks path and gets the missing-key text; startup_paths
    // has no required key and answers []; load_settings has neither entry and says it is not
    // available.
    InvocationReply want =
        !row.missing_key.empty() ? err(missing(row.name, row.missing_key)) : row.reached.value_or(err(na(row.name)));
    EXPECT_EQ(h.call(row.name), want) << row.name;
  }
}

struct ArgCase {
  std::string_view command;
  std::string args;
  std::string_view key;
  // Empty when the arguments are accepted and the body is reached.
  std::string detail;
};

TEST(CommandArgs, RefusedShapesAnswerTheReadersText) {
  // Numbers are sorted by how they are written and then by range. 1.0 and 1e2 count as floating
  // point although whole. -1 is an integer outside u64, hence "invalid value" and not "invalid
  // type". 18446744073709551616 is one over the u64 maximum and -9223372036854775809 one under the
  // i64 minimum, so both fall back to floating point and are printed rounded. 9223372036854775808
  // still fits u64, so for an i64 key it stays an integer with an invalid value.
  std::vector<ArgCase> const cases = {
      {"discard_open_document_request", R"({"id":-1})", "id", "invalid value: integer `-1`, expected u64"},
      {"discard_open_document_request", R"({"id":1.5})", "id", "invalid type: floating point `1.5`, expected u64"},
      {"discard_open_document_request", R"({"id":1.0})", "id", "invalid type: floating point `1.0`, expected u64"},
      {"discard_open_document_request", R"({"id":1e2})", "id", "invalid type: floating point `100.0`, expected u64"},
      {"discard_open_document_request", R"({"id":18446744073709551616})", "id",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"discard_open_document_request", R"({"id":-9223372036854775809})", "id",
       "invalid type: floating point `-9223372036854776000.0`, expected u64"},
      {"discard_open_document_request", R"({"id":1e-7})", "id",
       "invalid type: floating point `0.0000001`, expected u64"},
      {"discard_open_document_request", R"({"id":"1"})", "id", "invalid type: string \"1\", expected u64"},
      {"discard_open_document_request", R"({"id":null})", "id", "invalid type: null, expected u64"},
      {"discard_open_document_request", R"({"id":true})", "id", "invalid type: boolean `true`, expected u64"},
      {"discard_open_document_request", R"({"id":[1]})", "id", "invalid type: sequence, expected u64"},
      {"discard_open_document_request", R"({"id":{}})", "id", "invalid type: map, expected u64"},
      {"stat_document", R"({"path":"/a.md","knownModifiedAt":9223372036854775808})", "knownModifiedAt",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"stat_document", R"({"path":"/a.md","knownModifiedAt":0.5})", "knownModifiedAt",
       "invalid type: floating point `0.5`, expected i64"},
      {"zarn_auth_status", R"({"refresh":"true"})", "refresh", "invalid type: string \"true\", expected a boolean"},
      {"zarn_auth_status", R"({"refresh":1})", "refresh", "invalid type: integer `1`, expected a boolean"},
      {"open_document", R"({"path":5})", "path", "invalid type: integer `5`, expected a string"},
      {"open_document", R"({"path":null})", "path", "invalid type: null, expected a string"},
      {"open_document", R"({"path":["a"]})", "path", "invalid type: sequence, expected a string"},
      {"open_document", R"({"Path":"a.md"})", "path", "command open_document missing required key path"},
      {"render_markdown", R"({"source":"x","path":7})", "path", "invalid type: integer `7`, expected a string"},
      {"revoke_open_paths", R"({"paths":"a.md"})", "paths", "invalid type: string \"a.md\", expected a sequence"},
      {"revoke_open_paths", R"({"paths":["a.md",1]})", "paths", "invalid type: integer `1`, expected a string"},
      {"revoke_open_paths", R"({"paths":null})", "paths", "invalid type: null, expected a sequence"},
      {"save_document", R"({"request":"x"})", "request", "invalid type: string \"x\", expected struct SaveRequest"},
      {"save_document", R"({"request":null})", "request", "invalid type: null, expected struct SaveRequest"},
      {"export_current_webview_pdf", R"({"path":"/a.pdf","options":3})", "options",
       "invalid type: integer `3`, expected struct PdfPrintOptions"},
      // only the first bad input in the row's order
      {"insert_clipboard_image", R"({"dataUrl":1})", "documentPath",
       "command insert_clipboard_image missing required key documentPath"},
      {"rename_file_browser_entry", R"({"entryId":1,"newName":2})", "entryId",
       "invalid type: integer `1`, expected a string"},
      // escapes inside the described value
      {"open_document", R"({"path":{"a":1}})", "path", "invalid type: map, expected a string"},
      {"write_clipboard_text", R"({"text":false})", "text", "invalid type: boolean `false`, expected a string"},
      {"cancel_ai_edit", R"({"requestId":-0.0})", "requestId",
       "invalid type: floating point `-0.0`, expected a string"},
      {"zarn_auth_poll", R"({"code":"a\"b\\\n\u0001"})", "code", ""},  // reaches the body: a string is a string
  };
  CommandBodies bodies;
  Harness h(bodies);
  for (auto const& c : cases) {
    InvocationReply want = c.detail.empty() ? err(na(c.command)) : err(invalid_args(c.key, c.command, c.detail));
    EXPECT_EQ(h.call(c.command, c.args), want) << c.command << " " << c.args;
  }
}

TEST(CommandArgs, PayloadsThatAreNoObjectReadAsMissingKeys) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  // The object is one level itself, so 127 arrays inside make 128, one more than is accepted. The
  // whole payload is dropped, not just the value of this key.
  std::string deep_in_key = R"({"path":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // Each payload fails to parse, or parses to something other than an object, and is then treated
  // as having no keys: a lone surrogate, a byte that is not UTF-8 and an unclosed brace all give
  // the same missing path.
  for (std::string payload :
       {std::string("[1]"), std::string("null"), std::string(""), std::string("{"), std::string("\"x\""),
        std::string(R"({"path":"\ud800"})"), std::string("{\"path\":\"\xff\"}"), deep, deep_in_key}) {
    CommandBodies bodies;
    Harness h(bodies);
    EXPECT_EQ(h.call("open_document", payload), err(missing("open_document", "path"))) << payload;
  }
  // 126 levels inside the argument object are still fine: the reader then sees a sequence.
  std::string nested = R"({"path":)" + std::string(126, '[') + std::string(126, ']') + "}";
  CommandBodies bodies;
  Harness h(bodies);
  // A complaint about the type, and not about a missing key, shows that the payload was parsed.
  EXPECT_EQ(h.call("open_document", nested),
            err(invalid_args("path", "open_document", "invalid type: sequence, expected a string")));
}

TEST(CommandArgs, BytesPayload) {
  CommandBodies bodies;
  Harness h(bodies);
  auto const* row = find_command("remove_recent_document");
  // Goes through run() with the row, since a bytes payload has no JSON text to pass to call(). The
  // key is the same as for an empty object, but the text names the payload kind.
  EXPECT_EQ(h.dispatcher.run(*row, "main", CommandArgs::bytes_payload()),
            err(invalid_args("path", "remove_recent_document",
                             "command remove_recent_document expected a value for key path but the IPC call used a "
                             "bytes payload")));
  row = find_command("pick_save_path");  // an optional key is refused the same way
  EXPECT_EQ(h.dispatcher.run(*row, "main", CommandArgs::bytes_payload()).ok, false);
}

// Bodies that record what they were handed.
struct RecordingBodies : CommandBodies {
  // Filled in call order by the bodies that were reached, so a call refused while its arguments
  // are read leaves no entry.
  std::vector<std::string> seen;
  BodyResult render_markdown(CommandCall const& call, std::string const& source,
                             std::optional<std::string> const& path) override {
    seen.push_back(std::string(call.window) + "|" + source + "|" + path.value_or("<none>"));
    return std::string("{\"rendered\":true}");
  }
  BodyResult stat_document(CommandCall const&, std::string const& path, std::optional<int64_t> known) override {
    seen.push_back(path + "|" + (known ? std::to_string(*known) : "<none>"));
    return std::string("{}");
  }
  BodyResult open_document(CommandCall const&, std::string const& path) override {
    seen.push_back(path);
    // The "file operation failed: " of the expected answer is added on the way and is not part of
    // this text.
    return body_error(AppError::io("No such file or directory (os error 2)"));
  }
  BodyResult record_recent_document(CommandCall const&, records::RecentDocumentInput const& document) override {
    seen.push_back(document.path + "|" + document.title);
    return json_answer(std::vector<records::RecentDocument>{{document.path, document.title, 7}});
  }
  BodyResult read_clipboard_text(CommandCall const&) override {
    return unexpected(std::string("Clipboard text is unavailable."));
  }
};

TEST(CommandBodiesWiring, BodiesGetTypedValuesAndTheirErrorsPassUnchanged) {
  RecordingBodies bodies;
  Harness h(bodies);
  // A null `path` reads as absent, and the key `extra` is skipped without an error.
  EXPECT_EQ(h.call("render_markdown", R"({"source":"# A","path":null,"extra":[1,2]})", "id_x"),
            ok("{\"rendered\":true}"));
  EXPECT_EQ(h.call("render_markdown", R"({"source":"b"})"), ok("{\"rendered\":true}"));
  EXPECT_EQ(h.call("render_markdown", R"({"source":"c","path":"/d/a.md"})"), ok("{\"rendered\":true}"));
  EXPECT_EQ(h.call("stat_document", R"({"path":"/a.md","knownModifiedAt":null})"), ok("{}"));
  // The lowest i64 and, in the next line, the highest have to arrive exactly; a detour through
  // double would change the highest.
  EXPECT_EQ(h.call("stat_document", R"({"path":"/a.md","knownModifiedAt":-9223372036854775808})"), ok("{}"));
  EXPECT_EQ(h.call("stat_document", R"({"path":"/a.md","knownModifiedAt":9223372036854775807})"), ok("{}"));
  // The escaped zero becomes a real byte of the string, and the path goes on to the body uncut:
  // six bytes, as the list at the end expects.
  EXPECT_EQ(h.call("open_document", R"({"path":"a\u0000b.md"})"),
            err("file operation failed: No such file or directory (os error 2)"));
  // A record may come as an array, read by position; one element is too few for path and title.
  EXPECT_EQ(h.call("record_recent_document", R"({"document":["/a.md"]})"),
            err("invalid args `document` for command `record_recent_document`: invalid length 1, expected struct "
                "RecentDocumentInput with 2 elements"));
  EXPECT_EQ(h.call("record_recent_document", R"({"document":["/a.md","A"]})"),
            ok(R"([{"path":"/a.md","title":"A","last_opened_at":7}])"));
  EXPECT_EQ(h.call("record_recent_document", R"({"document":{"path":"/b.md"}})"),
            err("invalid args `document` for command `record_recent_document`: missing field `title`"));
  EXPECT_EQ(h.call("read_clipboard_text"), err("Clipboard text is unavailable."));
  // Eight entries for eleven calls: two were refused while being read, and read_clipboard_text
  // records nothing.
  EXPECT_EQ(bodies.seen, (std::vector<std::string>{"id_x|# A|<none>", "main|b|<none>", "main|c|/d/a.md", "/a.md|<none>",
                                                   "/a.md|-9223372036854775808", "/a.md|9223372036854775807",
                                                   std::string("a\0b.md", 6), "/a.md|A"}));
}

TEST(CommandBodiesWiring, RevokeListsReachTheApprovals) {
  CommandBodies bodies;
  Harness h(bodies);
  // The plain bodies suffice here, as the lists go to the approvals object. An empty list is valid
  // and revokes nothing, so the count of 100000 below is exact.
  EXPECT_EQ(h.call("revoke_open_paths", R"({"paths":[]})"), ok("null"));
  EXPECT_EQ(h.call("revoke_import_paths", R"({"paths":["/x.pdf"]})"), ok("null"));
  std::string many = R"({"paths":[)";
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"/p" : "\"/p") + std::to_string(i) + ".md\"";
  many += "]}";
  EXPECT_EQ(h.call("revoke_open_paths", many), ok("null"));
  EXPECT_EQ(h.access->revoked_open.size(), 100000u);
  EXPECT_EQ(h.access->revoked_import, std::vector<std::string>{"/x.pdf"});
}

TEST(WindowCommands, WindowOperationsRunOnTheMainThreadBeforeTheAnswer) {
  CommandBodies bodies;
  // Declared before the harness, whose runners refer to it.
  TaskRuntime runtime(2);
  Harness h(
      bodies, {},
      {[&](auto job) { runtime.spawn(std::move(job)); }, [&](auto job) { runtime.spawn_blocking(std::move(job)); }});
  h.access->active["id_doc"] = "/docs/a.md";
  // Being in the same folder as the active document is not enough here: other.md is refused, while
  // a.md itself passes below.
  EXPECT_EQ(h.call("open_document_window", R"({"path":"/docs/other.md"})", "id_doc"),
            err("linked document must stay inside the current document folder"));
  EXPECT_TRUE(h.windows.calls.empty());
  EXPECT_EQ(h.call("open_document_window", R"({"path":"/docs/a.md"})", "id_doc"), ok("null"));
  EXPECT_EQ(h.call("open_settings_window", R"({"section":"print","x":1})"), ok("null"));
  EXPECT_EQ(h.call("open_settings_window", R"({"section":null})"), ok("null"));
  EXPECT_EQ(h.call("open_empty_window"), ok("null"));
  // The width is handed on as text, so "wide" is not refused by the command layer.
  EXPECT_EQ(h.call("resize_current_document_window_for_width", R"({"documentWidth":"wide"})", "id_doc"), ok("null"));
  // Resolving also approves the result: the path appears in open_approved below, the set an open
  // of it draws on.
  EXPECT_EQ(h.call("resolve_relative_markdown_link", R"({"basePath":"/docs/a.md","href":"b c.md"})", "id_doc"),
            ok("\"/docs/b c.md\""));
  // A bare fragment leaves no document path once "#top" is taken off.
  EXPECT_EQ(h.call("open_relative_document_window", R"({"basePath":"/docs/a.md","href":"#top"})", "id_doc"),
            err("document path is required"));
  // The base has to be the calling window's active document, and "other" has none.
  EXPECT_EQ(h.call("open_relative_document_window", R"({"basePath":"/docs/a.md","href":"b.md"})", "other"),
            err("linked document must stay inside the current document folder"));
  // The five window operations in call order; resolving a link and the refused calls leave no
  // entry.
  EXPECT_EQ(h.windows.calls, (std::vector<std::string>{"document /docs/a.md", "settings print", "settings <none>",
                                                       "untitled", "resize id_doc wide"}));
  EXPECT_FALSE(h.windows.off_main_call);
  EXPECT_TRUE(h.access->open_approved.contains("/docs/b c.md"));
  // Stops the threads while the harness and the bodies still exist.
  runtime.shutdown();
}

// Asynchronous bodies that wait for the test to let them go.
struct GatedBodies : CommandBodies {
  // A picker body blocks until its promise is set, so the test chooses which one finishes first.
  // The promises stand before the futures made from them, as members are initialised in this
  // order.
  std::promise<void> first, second;
  std::shared_future<void> first_gate = first.get_future().share(), second_gate = second.get_future().share();
  // Starts true so that the check fails if the body never ran. Atomic because another thread
  // writes it and the test reads it.
  std::atomic<bool> poll_on_main{true};
  // Taken when the object is built, so it has to be built on the test's main thread.
  std::thread::id main_id = std::this_thread::get_id();
  BodyResult zarn_auth_poll(CommandCall const&, std::string const&) override {
    poll_on_main = std::this_thread::get_id() == main_id;
    return std::string("null");
  }
  std::atomic<bool> render_on_main{true};
  BodyResult render_markdown(CommandCall const&, std::string const&, std::optional<std::string> const&) override {
    render_on_main = std::this_thread::get_id() == main_id;
    return std::string("{}");
  }
  BodyResult pick_save_path(CommandCall const&, std::optional<std::string> const& default_path) override {
    (default_path == "first" ? first_gate : second_gate).wait();
    return json_answer(*default_path);
  }
};

TEST(AsyncCommands, AnswersComeBackOnTheMainThreadInAnyOrder) {
  GatedBodies bodies;
  TaskRuntime runtime(4);
  Harness h(
      bodies, {},
      {[&](auto job) { runtime.spawn(std::move(job)); }, [&](auto job) { runtime.spawn_blocking(std::move(job)); }});
  auto main_id = std::this_thread::get_id();
  std::vector<std::string> order;
  bool off_main = false;
  // `order` and `off_main` need no lock as long as replies run on the main thread while the queue
  // is pumped; off_main notes it if one does not.
  auto reply = [&](InvocationReply r) {
    off_main |= std::this_thread::get_id() != main_id;
    order.push_back(r.json);
  };
  h.dispatcher.invoke({"main", "pick_save_path", R"({"defaultPath":"first"})"}, reply);
  h.dispatcher.invoke({"main", "pick_save_path", R"({"defaultPath":"second"})"}, reply);
  EXPECT_TRUE(order.empty());  // the dispatcher came back at once
  // Released in reverse order of the calls, so the answers must follow the order of finishing. The
  // loops pump the queue, without which no reply would run.
  bodies.second.set_value();
  while (order.empty()) h.queue.run_pending_for(std::chrono::milliseconds(10));
  bodies.first.set_value();
  while (order.size() < 2) h.queue.run_pending_for(std::chrono::milliseconds(10));
  EXPECT_EQ(order, (std::vector<std::string>{"\"second\"", "\"first\""}));
  EXPECT_FALSE(off_main);
  // An async command's argument errors are answered by its task, with the same texts.
  EXPECT_EQ(h.call("pick_save_path", R"({"defaultPath":1})"),
            err(invalid_args("defaultPath", "pick_save_path", "invalid type: integer `1`, expected a string")));
  // The sign-in poll keeps its synchronous texts but waits on the blocking pool, answering through the queue.
  EXPECT_EQ(h.call("zarn_auth_poll", R"({"code":"abc"})"), ok("null"));
  EXPECT_FALSE(bodies.poll_on_main);
  // Rendering keeps its synchronous reading but runs on a worker, so typing in a long document freezes no window.
  EXPECT_EQ(h.call("render_markdown", R"({"source":7})"),
            err(invalid_args("source", "render_markdown", "invalid type: integer `7`, expected a string")));
  // The call before it was refused while its argument was read and did not reach the body, so this
  // one sets render_on_main.
  EXPECT_EQ(h.call("render_markdown", R"({"source":"# A"})"), ok("{}"));
  EXPECT_FALSE(bodies.render_on_main);
  runtime.shutdown();
}

// Bodies that throw, on each of the threads a command runs on.
struct ThrowingBodies : CommandBodies {
  BodyResult stat_document(CommandCall const&, std::string const&, std::optional<int64_t>) override {
    throw std::runtime_error("stat broke");
  }
  BodyResult render_markdown(CommandCall const&, std::string const&, std::optional<std::string> const&) override {
    throw std::length_error("renderer broke");
  }
  // An int has no text to show, so the answer falls back to the command's name.
  BodyResult pick_save_path(CommandCall const&, std::optional<std::string> const&) override { throw 7; }
  // The what() of bad_alloc differs between standard libraries, so the test asks for it instead of
  // writing it out.
  BodyResult read_clipboard_text(CommandCall const&) override { throw std::bad_alloc(); }
};

TEST(CommandAnswers, ABodyThatThrowsAnswersWithItsText) {
  ThrowingBodies bodies;
  TaskRuntime runtime(2);
  // With these runners two of the bodies throw away from the main thread. An exception that
  // escapes a thread ends the process, so it has to be caught where the body runs.
  Harness h(bodies, {}, runners_for(runtime));
  EXPECT_EQ(h.call("stat_document", R"({"path":"/a.md"})"), err("stat broke"));                 // main thread
  EXPECT_EQ(h.call("render_markdown", R"({"source":"# A"})"), err("renderer broke"));           // worker
  EXPECT_EQ(h.call("pick_save_path", R"({"defaultPath":null})"), err("command pick_save_path failed"));  // blocking
  EXPECT_EQ(h.call("read_clipboard_text"), err(std::bad_alloc().what()));
  // And the next call is answered as before.
  EXPECT_EQ(h.call("startup_paths"), ok("[]"));
  runtime.shutdown();
}

}  // namespace
}  // namespace tolv::app_entry
