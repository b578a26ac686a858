#pragma once
// The real dispatcher, the built document bodies and the real approvals over a fresh temporary folder, with the
// shell faked. What a page would do is a call by window label.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app_entry/built_bodies.hpp"
#include "app_entry/dispatcher.hpp"
#include "app_entry/fakes.hpp"
#include "asset_resolver/fs_fixture.hpp"
#include "file_access/path_approvals.hpp"
#include "records/json.hpp"

namespace tolv::file_access::testing {

inline std::string const kRefused = "linked document must stay inside the current document folder";

struct Road {
  explicit Road(std::vector<std::string> startup = {})
      : access(new_native_access(startup)),
        state({}, nullptr, access),
        dispatcher(state, windows, events, queue, bodies, app_entry::testing::inline_runners()) {}

  app_entry::InvocationReply call(std::string_view window, std::string_view command, std::string_view args) {
    std::optional<app_entry::InvocationReply> got;
    dispatcher.invoke({std::string(window), std::string(command), std::string(args)},
                      [&](app_entry::InvocationReply r) { got = std::move(r); });
    queue.run_pending();
    EXPECT_TRUE(got) << command;
    return got.value_or(app_entry::InvocationReply{false, "\"no answer\""});
  }
  // The answer's text: the JSON of a success, the message of a failure.
  static std::string error_of(app_entry::InvocationReply const& r) {
    return r.ok ? "<ok> " + r.json : records::read_text<std::string>(r.json).value_or(r.json);
  }

  app_entry::testing::FakeWindows windows;
  app_entry::testing::FakeEvents events;
  ManualMainThreadQueue queue;
  app_entry::BuiltCommandBodies bodies;
  std::shared_ptr<app_entry::NativeAccess> access;
  app_entry::AppState state;
  app_entry::Dispatcher dispatcher;
};

// {"key": <text>, ...} from pairs of key and text.
inline std::string args(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out = "{";
  for (auto const& [key, value] : pairs) {
    if (out.size() > 1) out += ",";
    out += records::write_json(std::string(key)) + ":" + records::write_json(std::string(value));
  }
  return out + "}";
}

inline std::string save_args(std::string_view path, std::string_view source) {
  return R"({"request":{"path":)" + records::write_json(std::string(path)) + R"(,"source":)" +
         records::write_json(std::string(source)) + R"(,"line_ending":"LF","encoding":"Utf8"}})";
}

inline std::string export_args(std::string_view path, std::optional<std::string> source_document) {
  return R"({"request":{"path":)" + records::write_json(std::string(path)) + R"(,"source":"# E\n",)" +
         R"("source_document_path":)" + (source_document ? records::write_json(*source_document) : "null") +
         R"(,"line_ending":"LF","encoding":"Utf8"}})";
}

}  // namespace tolv::file_access::testing
