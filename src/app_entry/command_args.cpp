#include "app_entry/command_args.hpp"

#include <charconv>
#include <cstdio>
#include <limits>

namespace tolv::app_entry {

namespace {

constexpr int kMaxDepth = 127;  // open arrays and objects at once, the outermost included

struct TooDeep {};

}  // namespace

CommandArgs CommandArgs::parse(std::string_view json_text) {
  CommandArgs args;
  // The depth callback keeps a hostile page from building a tree whose destruction or walk blows the stack.
  nlohmann::json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxDepth)
      throw TooDeep{};
    return true;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(json_text.begin(), json_text.end(), limit, false);
    if (value.is_object()) args.value_ = std::move(value);
  } catch (TooDeep const&) {
  }
  return args;
}

CommandArgs CommandArgs::bytes_payload() {
  CommandArgs args;
  args.bytes_ = true;
  return args;
}

CommandArgs CommandArgs::from_value(nlohmann::json value) {
  CommandArgs args;
  if (value.is_object()) args.value_ = std::move(value);
  return args;
}

nlohmann::json const* CommandArgs::find(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  std::string out;
  out.reserve(32 + key.size() + command.size() + detail.size());
  out += "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += detail;
  return out;
}

std::string format_float(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0.0";
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  bool negative = !sci.empty() && sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // digits d1 d2 ... dn mean d1.d2...dn x 10^exponent
  int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string describe_unexpected(nlohmann::json const& value) {
  using V = nlohmann::json::value_t;
  switch (value.type()) {
    case V::null:
      return "null";
    case V::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case V::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case V::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case V::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case V::string: {
      std::string out = "string \"";
      for (unsigned char c : value.get_ref<std::string const&>()) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          case '\0': out += "\\0"; break;
          default:
            if (c < 0x20 || c == 0x7f) {
              char hex[12];
              std::snprintf(hex, sizeof hex, "\\u{%x}", c);
              out += hex;
            } else {
              out += static_cast<char>(c);
            }
        }
      }
      out += '"';
      return out;
    }
    case V::array:
      return "sequence";
    case V::object:
      return "map";
    default:
      return "bytes";
  }
}

namespace {

std::string invalid_type(nlohmann::json const& value, std::string_view expected) {
  std::string out = "invalid type: ";
  out += describe_unexpected(value);
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace

ArgResult<nlohmann::json const*> ArgReader::required(std::string_view key) const {
  if (args_.is_bytes()) {
    std::string detail = "command ";
    detail += command_;
    detail += " expected a value for key ";
    detail += key;
    detail += " but the IPC call used a bytes payload";
    return unexpected(invalid_args(key, command_, detail));
  }
  auto const* value = args_.find(key);
  if (value == nullptr) {
    std::string detail = "command ";
    detail += command_;
    detail += " missing required key ";
    detail += key;
    return unexpected(invalid_args(key, command_, detail));
  }
  return value;
}

ArgResult<nlohmann::json const*> ArgReader::optional(std::string_view key) const {
  if (args_.is_bytes()) return required(key);
  auto const* value = args_.find(key);
  if (value == nullptr || value->is_null()) return static_cast<nlohmann::json const*>(nullptr);
  return value;
}

ArgResult<std::string> ArgReader::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return unexpected(std::move(value).error());
  if (!(*value)->is_string()) return unexpected(invalid_args(key, command_, invalid_type(**value, "a string")));
  return (*value)->get<std::string>();
}

ArgResult<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto value = optional(key);
  if (!value) return unexpected(std::move(value).error());
  if (*value == nullptr) return std::optional<std::string>();
  if (!(*value)->is_string()) return unexpected(invalid_args(key, command_, invalid_type(**value, "a string")));
  return std::optional<std::string>((*value)->get<std::string>());
}

ArgResult<bool> ArgReader::boolean(std::string_view key) const {
  auto value = required(key);
  if (!value) return unexpected(std::move(value).error());
  if (!(*value)->is_boolean()) return unexpected(invalid_args(key, command_, invalid_type(**value, "a boolean")));
  return (*value)->get<bool>();
}

ArgResult<uint64_t> ArgReader::u64(std::string_view key) const {
  auto value = required(key);
  if (!value) return unexpected(std::move(value).error());
  auto const& v = **value;
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n >= 0) return static_cast<uint64_t>(n);  // "-0"
    return unexpected(invalid_args(key, command_, "invalid value: integer `" + std::to_string(n) + "`, expected u64"));
  }
  return unexpected(invalid_args(key, command_, invalid_type(v, "u64")));
}

ArgResult<std::optional<int64_t>> ArgReader::optional_i64(std::string_view key) const {
  auto value = optional(key);
  if (!value) return unexpected(std::move(value).error());
  if (*value == nullptr) return std::optional<int64_t>();
  auto const& v = **value;
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::optional<int64_t>(static_cast<int64_t>(n));
    return unexpected(invalid_args(key, command_, "invalid value: integer `" + std::to_string(n) + "`, expected i64"));
  }
  if (v.is_number_integer()) return std::optional<int64_t>(v.get<int64_t>());
  return unexpected(invalid_args(key, command_, invalid_type(v, "i64")));
}

ArgResult<std::vector<std::string>> ArgReader::text_list(std::string_view key) const {
  auto value = required(key);
  if (!value) return unexpected(std::move(value).error());
  auto const& v = **value;
  if (!v.is_array()) return unexpected(invalid_args(key, command_, invalid_type(v, "a sequence")));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (auto const& item : v) {
    if (!item.is_string()) return unexpected(invalid_args(key, command_, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

ArgResult<nlohmann::json const*> ArgReader::record(std::string_view key, std::string_view record_name) const {
  auto value = required(key);
  if (!value) return unexpected(std::move(value).error());
  auto const& v = **value;
  if (!v.is_object() && !v.is_array()) {
    std::string expected = "struct ";
    expected += record_name;
    return unexpected(invalid_args(key, command_, invalid_type(v, expected)));
  }
  return &v;
}

}  // namespace tolv::app_entry
