/*
 * Turns failures and unexpected values into message text. describe_found() names a value from a
 * tree, while the text reader calls the string and float helpers directly, so both sources word
 * the same value alike. Floats are converted to their shortest digits and then laid out again
 * without an exponent.
 */
#include "records/json_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tolv::records {

std::string ReadError::text() const {
  // Counted lines start at 1, so 0 can mark a failure without a position.
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_found_string(std::string_view text) {
  std::string out = "string \"";
  // Bytes from 0x80 up reach the default case as positive values and are copied unchanged, which
  // keeps UTF-8 text intact.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out.append(buf);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

// The shortest digits that read back to the same number, always in positional notation, a whole number
// keeping ".0" (1e21 is "1000000000000000000000.0", 1e-7 is "0.0000001").
static std::string positional_shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  size_t e = sci.find('e');
  std::string digits;
  for (size_t i = pos; i < e; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  // stoi accepts the sign and leading zero that to_chars writes, as in `+02` or `-02`.
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  // The decimal point stands after (exponent + 1) digits.
  int point = exponent + 1;
  // Three layouts: 0.05 is 5e-02, so point is -1 and one zero goes before the 5; 120 is 1.2e+02,
  // so point 3 exceeds two digits and pads to 120.0; 12.5 is 1.25e+01, so point 2 splits the
  // digits.
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits);
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out.append(digits);
    out.append(static_cast<size_t>(point) - digits.size(), '0');
    out.append(".0");
  } else {
    out.append(digits.substr(0, static_cast<size_t>(point)));
    out.push_back('.');
    out.append(digits.substr(static_cast<size_t>(point)));
  }
  return out;
}

std::string describe_found_float(double value) { return "floating point `" + positional_shortest(value) + "`"; }

std::string describe_found(Value const& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Value::value_t::number_float: return describe_found_float(value.get<double>());
    case Value::value_t::string: return describe_found_string(value.get_ref<std::string const&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
    case Value::value_t::discarded: return "unit";
  }
  return "unit";
}

}  // namespace tolv::records
