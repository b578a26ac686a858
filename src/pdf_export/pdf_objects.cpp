/*
 * Turns the bytes of a PDF into a map of numbered objects and back into a file with a fresh
 * cross-reference table. File::read goes from the last startxref to the table, then to the trailer
 * and each object in use, with Lexer cutting the text into Value trees; one thing it cannot read
 * makes the whole read answer nothing. A stream is changed by decode_stream, then encode_stream,
 * which marks the object as changed. File::write copies unmarked objects from their original text,
 * a view into the bytes given to read, so those bytes must outlive the File.
 */
#include "pdf_export/pdf_objects.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "support/text.hpp"

namespace tolv::app_entry::pdf {

namespace {

// 512 MiB, the most a stream may inflate to before decode_stream gives up, so a small input cannot
// fill the memory.
constexpr std::size_t kMaxDecoded = std::size_t(512) << 20;
// Bounds the nesting of values read by Lexer::next, and with it the recursion of write_value over
// them.
constexpr int kMaxDepth = 64;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// strchr also finds the terminating NUL of its string, so a NUL byte has to be ruled out by hand;
// it counts as white space here.
bool is_delimiter(char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != '\0'; }
bool is_regular(char c) { return !is_space(c) && !is_delimiter(c); }

// Accepts forms such as "-.5" and "4." but not "+", "." or "1e5", which become keywords.
bool looks_numeric(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') digits = true;
    else if (s[i] == '.' && !point) point = true;
    else return false;
  }
  return digits;
}

Value keyword(std::string text) {
  Value v;
  v.kind = Value::Kind::Keyword;
  v.raw = text;
  v.bytes = std::move(text);
  return v;
}

// The whole text must be an integer that fits: "12.0", "+5" and an overflowing number all give
// nothing.
std::optional<long long> parse_integer(std::string_view s) {
  long long n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

// With duplicate keys the first entry wins. The pointer leads into entries, so adding or erasing
// an entry can leave it dangling.
Value const* Value::get(std::string_view key) const {
  for (auto const& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

std::optional<long long> Value::integer() const {
  if (kind != Kind::Number) return std::nullopt;
  return parse_integer(raw);
}

// A replaced entry keeps its place in the dictionary, so the order of the keys survives an edit.
void Value::set(std::string const& key, Value value) {
  for (auto& [k, v] : entries)
    if (k == key) {
      v = std::move(value);
      return;
    }
  entries.push_back({key, std::move(value)});
}

// Only raw needs filling, since integer() and write_value both work from it.
Value number_value(long long n) {
  Value v;
  v.kind = Value::Kind::Number;
  v.raw = std::to_string(n);
  return v;
}

// Containers are rebuilt from their parts, while a leaf is written from raw alone: a change to the
// bytes or ref of a leaf does not show unless raw is changed too.
std::string write_value(Value const& value) {
  switch (value.kind) {
    case Value::Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out += ' ';
        out += write_value(value.items[i]);
      }
      return out + "]";
    }
    case Value::Kind::Dict: {
      std::string out = "<<";
      for (auto const& [k, v] : value.entries) out += "/" + k + " " + write_value(v) + "\n";
      return out + ">>";
    }
    default:
      return value.raw;
  }
}

void Lexer::skip_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (is_space(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    } else {
      break;
    }
  }
}

// Reads one lexical item; brackets come out as keywords for next() to assemble. Nothing with
// failed_ unset means the end of the text, nothing with failed_ set means malformed text.
std::optional<Value> Lexer::token() {
  skip_space();
  if (pos_ >= text_.size()) return std::nullopt;
  std::size_t start = pos_;
  char c = text_[pos_];
  Value v;
  if (c == '/') {
    ++pos_;
    while (pos_ < text_.size() && is_regular(text_[pos_])) ++pos_;
    v.kind = Value::Kind::Name;
    v.raw = std::string(text_.substr(start, pos_ - start));
    v.bytes = v.raw.substr(1);
    return v;
  }
  if (c == '(') {
    ++pos_;
    // Balanced parentheses need no backslash inside a string: "(a(b)c)" holds the bytes a(b)c, and
    // only the parenthesis that brings depth to 0 ends it.
    int depth = 1;
    std::string bytes;
    while (pos_ < text_.size() && depth > 0) {
      char d = text_[pos_++];
      if (d == '\\' && pos_ < text_.size()) {
        char e = text_[pos_++];
        switch (e) {
          case 'n': bytes += '\n'; break;
          case 'r': bytes += '\r'; break;
          case 't': bytes += '\t'; break;
          case 'b': bytes += '\b'; break;
          case 'f': bytes += '\f'; break;
          // A backslash before a line end joins the two lines, so neither adds a byte; CR LF
          // counts as one line end.
          case '\r':
            if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
            break;
          case '\n': break;
          default:
            if (e >= '0' && e <= '7') {
              // One to three octal digits: "\101" gives (1 * 8 + 0) * 8 + 1 = 65, the letter A.
              // Values above 255 keep their low byte.
              int n = e - '0';
              for (int k = 0; k < 2 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++k)
                n = n * 8 + (text_[pos_++] - '0');
              bytes += char(n & 0xff);
            } else {
              // Any other escaped character stands for itself, which covers the parentheses and
              // the backslash.
              bytes += e;
            }
        }
      } else {
        if (d == '(') ++depth;
        if (d == ')' && --depth == 0) break;
        bytes += d;
      }
    }
    if (depth != 0) {
      failed_ = true;
      return std::nullopt;
    }
    v.kind = Value::Kind::String;
    v.raw = std::string(text_.substr(start, pos_ - start));
    v.bytes = std::move(bytes);
    return v;
  }
  // Must be tested before the single "<", or a dictionary would be read as a hex string.
  if (c == '<' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') {
    pos_ += 2;
    return keyword("<<");
  }
  if (c == '>' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
    pos_ += 2;
    return keyword(">>");
  }
  if (c == '<') {
    ++pos_;
    std::string bytes;
    int high = -1;
    while (pos_ < text_.size() && text_[pos_] != '>') {
      char d = text_[pos_++];
      if (is_space(d)) continue;
      int h = text::hex_digit_value(d);
      if (h < 0) {
        failed_ = true;
        return std::nullopt;
      }
      if (high < 0) {
        high = h;
      } else {
        bytes += char(high * 16 + h);
        high = -1;
      }
    }
    if (pos_ >= text_.size()) {
      failed_ = true;
      return std::nullopt;
    }
    ++pos_;
    // A missing last digit counts as 0, so "<ABC>" holds the bytes AB C0.
    if (high >= 0) bytes += char(high * 16);
    v.kind = Value::Kind::String;
    v.raw = std::string(text_.substr(start, pos_ - start));
    v.bytes = std::move(bytes);
    return v;
  }
  if (c == '[' || c == ']' || c == '{' || c == '}') {
    ++pos_;
    return keyword(std::string(1, c));
  }
  if (c == ')' || c == '>') {
    failed_ = true;
    return std::nullopt;
  }
  while (pos_ < text_.size() && is_regular(text_[pos_])) ++pos_;
  // The delimiters have been dealt with above, so the word has at least one character and each
  // call moves forward.
  std::string word(text_.substr(start, pos_ - start));
  if (looks_numeric(word)) {
    v.kind = Value::Kind::Number;
    v.raw = std::move(word);
    return v;
  }
  if (word == "true" || word == "false") {
    v.kind = Value::Kind::Boolean;
    v.raw = std::move(word);
    return v;
  }
  if (word == "null") {
    v.raw = std::move(word);
    return v;
  }
  return keyword(std::move(word));
}

// Values are gathered from tokens: a finished one goes into the innermost open container, or is
// returned when none is open. Running out of text inside a container is a failure, not an end.
std::optional<Value> Lexer::next() {
  // Arrays and dictionaries are read with an explicit stack, so nesting cannot exhaust the call stack.
  struct Open {
    Value value;
    // The name read last in a dictionary, while it waits for its value.
    std::optional<std::string> key;
  };
  std::vector<Open> stack;
  for (;;) {
    auto t = token();
    if (!t) {
      if (!stack.empty()) failed_ = true;
      return std::nullopt;
    }
    Value v = std::move(*t);
    if (v.kind == Value::Kind::Keyword && (v.bytes == "[" || v.bytes == "<<")) {
      if (stack.size() >= kMaxDepth) {
        failed_ = true;
        return std::nullopt;
      }
      Open open;
      open.value.kind = v.bytes == "[" ? Value::Kind::Array : Value::Kind::Dict;
      stack.push_back(std::move(open));
      continue;
    }
    if (v.kind == Value::Kind::Keyword && (v.bytes == "]" || v.bytes == ">>")) {
      // A closing bracket with nothing open is handed to the caller as a plain keyword.
      if (stack.empty()) return v;
      Open& top = stack.back();
      bool array = top.value.kind == Value::Kind::Array;
      // Refuses a closer of the wrong kind, and a dictionary that ends between a key and its
      // value.
      if ((v.bytes == "]") != array || (!array && top.key)) {
        failed_ = true;
        return std::nullopt;
      }
      // The closed container is now an ordinary value and falls through to be stored in its own
      // parent.
      v = std::move(top.value);
      stack.pop_back();
    } else if (v.kind == Value::Kind::Number) {
      // "n g R" is one value.
      std::size_t back = pos_;
      // Needs two tokens of lookahead: "12 0 R" becomes one reference, while "12 0 obj" yields 12
      // and leaves the rest for later calls.
      auto n = parse_integer(v.raw);
      if (n && *n >= 0) {
        auto g = token();
        auto r = g && g->kind == Value::Kind::Number ? token() : std::nullopt;
        if (r && r->kind == Value::Kind::Keyword && r->bytes == "R" && parse_integer(g->raw)) {
          v.kind = Value::Kind::Ref;
          // The clamp keeps the number within int; 1 << 30 lies beyond the object numbers
          // File::read accepts, so such a reference finds nothing there.
          v.ref = int(std::min<long long>(*n, 1 << 30));
          v.raw = v.raw + " " + g->raw + " R";
        } else {
          // The lookahead may have met the end or malformed text that belongs to a later call, so
          // both the position and the failure it set are undone.
          pos_ = back;
          failed_ = false;
        }
      }
    }
    if (stack.empty()) return v;
    Open& top = stack.back();
    if (top.value.kind == Value::Kind::Array) {
      top.value.items.push_back(std::move(v));
    } else if (!top.key) {
      if (v.kind != Value::Kind::Name) {
        failed_ = true;
        return std::nullopt;
      }
      top.key = v.bytes;
    } else {
      top.value.entries.push_back({std::move(*top.key), std::move(v)});
      top.key.reset();
    }
  }
}

Object* File::find(int number) {
  auto it = objects_.find(number);
  return it == objects_.end() ? nullptr : &it->second;
}

Object const* File::find(int number) const {
  auto it = objects_.find(number);
  return it == objects_.end() ? nullptr : &it->second;
}

// A reference to an object that is not in the file gives null. If the object is itself a
// reference, that reference is returned unfollowed.
Value const* File::resolve(Value const* value) const {
  if (!value || value->kind != Value::Kind::Ref) return value;
  Object const* object = find(value->ref);
  return object ? &object->value : nullptr;
}

std::optional<File> File::read(std::string_view bytes) {
  File file;
  file.bytes_ = bytes;
  // The last startxref is the one in force; 9 is the length of the word.
  std::size_t at = bytes.rfind("startxref");
  if (at == std::string_view::npos) return std::nullopt;
  Lexer tail(bytes, at + 9);
  auto offset = tail.next();
  if (!offset || !offset->integer() || *offset->integer() < 0 || std::size_t(*offset->integer()) >= bytes.size())
    return std::nullopt;
  // A cross-reference stream would start with an object number here, so it is turned away by the
  // test for "xref".
  Lexer table(bytes, std::size_t(*offset->integer()));
  auto word = table.next();
  if (!word || word->kind != Value::Kind::Keyword || word->bytes != "xref") return std::nullopt;
  std::map<int, std::pair<std::size_t, int>> where;  // object -> offset, generation
  // Each subsection is a first number and a count, then that many rows of offset, generation and
  // kind, until the word trailer.
  for (;;) {
    auto first = table.next();
    if (!first) return std::nullopt;
    if (first->kind == Value::Kind::Keyword && first->bytes == "trailer") break;
    auto count = table.next();
    // The limit keeps object numbers within int and bounds the table that write() allocates.
    if (!first->integer() || !count || !count->integer() || *first->integer() < 0 || *count->integer() < 0 ||
        *first->integer() + *count->integer() > (1 << 22))
      return std::nullopt;
    for (long long i = 0; i < *count->integer(); ++i) {
      auto off = table.next();
      auto gen = table.next();
      auto kind = table.next();
      if (!off || !gen || !kind || !off->integer() || !gen->integer() || kind->kind != Value::Kind::Keyword)
        return std::nullopt;
      if (kind->bytes == "n") {
        if (*off->integer() <= 0 || std::size_t(*off->integer()) >= bytes.size()) return std::nullopt;
        where[int(*first->integer() + i)] = {std::size_t(*off->integer()), int(*gen->integer())};
      } else if (kind->bytes != "f") {
        return std::nullopt;
      }
    }
  }
  auto trailer = table.next();
  // write() makes a single table and copies the trailer, so older tables reached through Prev or
  // XRefStm would be lost or wrongly pointed to; encrypted streams could not be decoded.
  if (!trailer || trailer->kind != Value::Kind::Dict || trailer->get("Prev") || trailer->get("XRefStm") ||
      trailer->get("Encrypt"))
    return std::nullopt;
  file.trailer_ = std::move(*trailer);
  if (where.empty()) return std::nullopt;

  // All that precedes the lowest object is kept as the header, including comment lines after the
  // version.
  std::size_t first_object = bytes.size();
  for (auto const& [number, place] : where) first_object = std::min(first_object, place.first);
  file.header_ = std::string(bytes.substr(0, first_object));
  if (file.header_.rfind("%PDF-", 0) != 0) return std::nullopt;

  // A Length may refer to an object that the loop below has not reached yet, so it is read
  // straight from its table offset, past its "n g obj".
  auto length_of = [&](Value const* length) -> std::optional<long long> {
    if (length && length->kind == Value::Kind::Ref) {
      auto it = where.find(length->ref);
      if (it == where.end()) return std::nullopt;
      Lexer lx(bytes, it->second.first);
      lx.next();
      lx.next();
      lx.next();
      auto v = lx.next();
      return v ? v->integer() : std::nullopt;
    }
    return length ? length->integer() : std::nullopt;
  };

  for (auto const& [number, place] : where) {
    Lexer lx(bytes, place.first);
    auto n = lx.next();
    auto g = lx.next();
    auto obj = lx.next();
    // A generation other than 0 (or none at all) would need its own table rows.
    if (!n || !g || !obj || n->integer() != number || g->integer() != 0 || obj->kind != Value::Kind::Keyword ||
        obj->bytes != "obj")
      return std::nullopt;
    Object object;
    auto value = lx.next();
    if (!value || value->kind == Value::Kind::Keyword) return std::nullopt;
    object.value = std::move(*value);
    auto after = lx.next();
    if (!after || after->kind != Value::Kind::Keyword) return std::nullopt;
    std::size_t end = lx.pos();
    if (after->bytes == "stream") {
      std::size_t start = end;
      // One line end separates the keyword from the data; further line ends would already be data.
      if (start < bytes.size() && bytes[start] == '\r') ++start;
      if (start < bytes.size() && bytes[start] == '\n') ++start;
      auto length = length_of(object.value.get("Length"));
      if (!length || *length < 0 || start + std::size_t(*length) > bytes.size()) return std::nullopt;
      object.has_stream = true;
      object.stream = std::string(bytes.substr(start, std::size_t(*length)));
      // The data can hold any bytes, even the word endstream, so it is skipped by its length and
      // the keyword after it confirms that length.
      Lexer rest(bytes, start + std::size_t(*length));
      auto endstream = rest.next();
      if (!endstream || endstream->kind != Value::Kind::Keyword || endstream->bytes != "endstream")
        return std::nullopt;
      after = rest.next();
      end = rest.pos();
      if (!after || after->kind != Value::Kind::Keyword) return std::nullopt;
    }
    if (after->bytes != "endobj") return std::nullopt;
    // Runs from the object number through endobj, so write() can copy it whole.
    object.original = bytes.substr(place.first, end - place.first);
    file.objects_.emplace(number, std::move(object));
  }
  return file;
}

// The objects are laid out first, because the table needs the offset at which each one landed.
std::string File::write() const {
  std::string out = header_;
  // Row 0 belongs to no object, so the table has one row more than the highest number.
  int size = objects_.empty() ? 1 : objects_.rbegin()->first + 1;
  std::vector<std::size_t> offsets(std::size_t(size), 0);
  for (auto const& [number, object] : objects_) {
    offsets[std::size_t(number)] = out.size();
    // An edit to value or stream reaches the output only if changed is set as well.
    if (!object.changed) {
      out.append(object.original);
      out += '\n';
      continue;
    }
    out += std::to_string(number) + " 0 obj\n" + write_value(object.value);
    if (object.has_stream) {
      out += "\nstream\n";
      out += object.stream;
      out += "\nendstream";
    }
    out += "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n";
  // Table rows are exactly 20 bytes, so readers can seek to them; the extra byte holds the
  // terminating NUL.
  char row[21];
  for (int i = 0; i < size; ++i) {
    // With objects 1 and 3, rows 1 and 3 are in use, row 0 is free with generation 65535, and the
    // gap at 2 is free with generation 0.
    bool used = i > 0 && objects_.count(i);
    std::snprintf(row, sizeof row, "%010zu %05d %c \n", used ? offsets[std::size_t(i)] : 0, used || i > 0 ? 0 : 65535,
                  used ? 'n' : 'f');
    out.append(row, 20);
  }
  Value trailer = trailer_;
  trailer.set("Size", number_value(size));
  out += "trailer\n" + write_value(trailer) + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::optional<std::string> decode_stream(Object const& object) {
  Value const* filter = object.value.get("Filter");
  if (!filter) return object.stream;
  if (filter->kind == Value::Kind::Array && filter->items.size() == 1) filter = &filter->items[0];
  // Decode parameters can name a predictor that inflating alone would not undo.
  if (!filter->is_name("FlateDecode") || object.value.get("DecodeParms")) return std::nullopt;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(object.stream.data()));
  z.avail_in = uInt(object.stream.size());
  char chunk[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(chunk, sizeof chunk - z.avail_out);
    // Overwrites even a finished status, so the test after the loop refuses the output.
    if (out.size() > kMaxDecoded) status = Z_MEM_ERROR;
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // input ended before the stream's end
  }
  inflateEnd(&z);
  // Only a stream that reached its end mark counts; truncated or damaged data gives nothing rather
  // than a part.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// The object must already have a stream, as has_stream is not set here. If compression fails, the
// object is left as it was.
bool encode_stream(Object& object, std::string_view decoded) {
  uLongf size = compressBound(uLong(decoded.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<Bytef const*>(decoded.data()),
                uLong(decoded.size()), 9) != Z_OK)
    return false;
  // compress2 has replaced the upper bound in size with the real length.
  out.resize(size);
  object.stream = std::move(out);
  Value flate;
  flate.kind = Value::Kind::Name;
  flate.raw = "/FlateDecode";
  flate.bytes = "FlateDecode";
  object.value.set("Filter", flate);
  std::erase_if(object.value.entries, [](auto const& e) { return e.key == "DecodeParms"; });
  // A direct number takes the place of a Length that was a reference, so the object it named need
  // not change.
  object.value.set("Length", number_value(static_cast<long long>(object.stream.size())));
  object.changed = true;
  return true;
}

}  // namespace tolv::app_entry::pdf
