#pragma once
// Shared by the record tests: a parsed value from text, and the text of a failed read from a value.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "records/json.hpp"

namespace tolv::records {

inline Value tree(std::string_view text) {
  auto v = parse_json_text(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().text());
  return v ? *v : Value();
}

template <class T>
std::string value_error(std::string_view text) {
  auto r = read_value<T>(tree(text));
  return r ? "ok" : r.error().text();
}

}  // namespace tolv::records
