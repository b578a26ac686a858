#pragma once
// The JSON value tree and the failure type shared by every reader of records/.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/expected.hpp"

namespace tolv::records {

// Objects keep unique keys in ascending byte order; numbers are unsigned, negative signed or floating point.
using Value = nlohmann::json;

// A reading failure. `message` is the bare text ("missing field `title`"); a failure found while reading text also
// carries its 1-based line and byte column, which text() appends as " at line <l> column <c>".
struct ReadError {
  std::string message;
  size_t line = 0;  // 0: read from a value tree, no position
  size_t column = 0;

  std::string text() const;
  bool operator==(ReadError const&) const = default;
};

template <class T>
using ReadResult = tolv::Expected<T, ReadError>;

// How a met value is named in "invalid type: <found>, ..." texts: null, boolean `true`, integer `-7`,
// floating point `1.5`, string "a.md", sequence, map.
std::string describe_found(Value const& value);
std::string describe_found_string(std::string_view text);
std::string describe_found_float(double value);

}  // namespace tolv::records
