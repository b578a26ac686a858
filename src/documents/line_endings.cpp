#include "documents/line_endings.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolv::documents {
namespace {

struct Line {
  std::string_view content;  // without the line end
  bool carriage_return = false;
  bool line_feed = false;
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({text.substr(pos), false, false});
      break;
    }
    bool cr = nl > pos && text[nl - 1] == '\r';
    lines.push_back({text.substr(pos, nl - pos - (cr ? 1 : 0)), cr, true});
    pos = nl + 1;
  }
  return lines;
}

// Past this many steps of the difference (lines inserted or removed beyond the common ends) its trace would grow
// too large; the lines between the common ends are then taken as changed.
constexpr int64_t kTraceLimit = 16'000'000;

// For each line of b, the index of the line of a it is paired with in a shortest edit script, or -1.
std::vector<int64_t> pair_lines(std::vector<Line> const& a, std::vector<Line> const& b) {
  std::vector<int64_t> paired(b.size(), -1);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head].content == b[head].content) {
    paired[head] = static_cast<int64_t>(head);
    ++head;
  }
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail].content == b[b.size() - 1 - tail].content) {
    paired[b.size() - 1 - tail] = static_cast<int64_t>(a.size() - 1 - tail);
    ++tail;
  }
  int64_t n = static_cast<int64_t>(a.size() - head - tail);
  int64_t m = static_cast<int64_t>(b.size() - head - tail);
  if (n == 0 || m == 0) return paired;
  auto same = [&](int64_t x, int64_t y) { return a[head + x].content == b[head + y].content; };
  // Myers' greedy walk over the middle, keeping each round's furthest points for the walk back.
  int64_t max = n + m;
  int64_t width = 2 * max + 1;
  std::vector<int64_t> v(width, 0);
  std::vector<std::vector<int64_t>> trace;
  int64_t found = -1;
  for (int64_t d = 0; d <= max && found < 0; ++d) {
    if ((d + 1) * (2 * d + 1) > kTraceLimit) return paired;
    trace.emplace_back(v.begin() + (max - d), v.begin() + (max + d + 1));
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x = (k == -d || (k != d && v[max + k - 1] < v[max + k + 1])) ? v[max + k + 1] : v[max + k - 1] + 1;
      int64_t y = x - k;
      while (x < n && y < m && same(x, y)) ++x, ++y;
      v[max + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return paired;
  // Back from the end: the diagonal runs of each round are the paired lines.
  int64_t x = n;
  int64_t y = m;
  for (int64_t d = found; d >= 0; --d) {
    auto const& before = trace[d];  // the furthest points when round d began, for k in [-d, d]
    auto at = [&](int64_t k) { return before[k + d]; };
    int64_t k = x - y;
    int64_t prev_k;
    if (d == 0) {
      prev_k = 0;
    } else {
      prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    }
    int64_t start_x = d == 0 ? 0 : (prev_k == k + 1 ? at(k + 1) : at(k - 1) + 1);
    int64_t start_y = start_x - k;
    while (x > start_x && y > start_y) {
      --x, --y;
      paired[head + y] = static_cast<int64_t>(head + x);
    }
    if (d > 0) {
      x = prev_k == k + 1 ? at(k + 1) : at(k - 1);
      y = x - prev_k;
    }
  }
  return paired;
}

}  // namespace

bool has_mixed_line_endings(std::string_view text) {
  bool pair = false;
  bool bare = false;
  for (size_t nl = text.find('\n'); nl != std::string_view::npos && !(pair && bare); nl = text.find('\n', nl + 1)) {
    if (nl > 0 && text[nl - 1] == '\r') pair = true;
    else bare = true;
  }
  return pair && bare;
}

std::string crlf_keeping_old_endings(std::string_view text, std::string_view old) {
  std::vector<Line> before = lines_of(old);
  std::vector<Line> now = lines_of(text);
  std::vector<int64_t> paired = pair_lines(before, now);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < now.size(); ++i) {
    out.append(now[i].content);
    if (!now[i].line_feed) {
      if (now[i].carriage_return) out.push_back('\r');
      continue;
    }
    bool keep_bare = paired[i] >= 0 && before[paired[i]].line_feed && !before[paired[i]].carriage_return;
    out += keep_bare ? "\n" : "\r\n";
  }
  return out;
}

}  // namespace tolv::documents
