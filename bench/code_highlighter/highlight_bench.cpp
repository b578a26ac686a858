// Highlighter figures: throughput on 1 MiB of JavaScript, Markdown with embedded code and Python; our time against
// the reference tokenizer's on the same files; the slowest language of the corpus, absolutely and against the
// reference; the one-time cost of the first highlighted block.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "code_highlighter/code_fence_highlighter.hpp"
#include "code_highlighter/grammar_store.hpp"
#include "code_highlighter/highlight_memo.hpp"
#include "figures.hpp"

extern char** environ;

namespace {

using tolv::code_highlighter::init_code_fence_highlighter;
namespace fs = std::filesystem;

// The environment variable wins over the path compiled in, so a built program can be pointed at
// another source tree.
std::string source_dir() {
  char const* dir = std::getenv("TOLV_SOURCE_DIR");
  return dir ? dir : TOLV_BENCH_SOURCE_DIR;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// A realistic file repeated up to 1 MiB.
std::string one_mib_of(std::string const& sample) {
  // Whole copies only, so the result can pass 1 MiB: a sample of 300000 bytes is taken four times,
  // as three copies make 900003 bytes, still under 1048576. The added line break also keeps the
  // last line of one copy apart from the first of the next.
  std::string out;
  while (out.size() < (1u << 20)) out += sample + "\n";
  return out;
}

// Runs a command through the shell and returns its standard output; its error output is not
// captured and its exit status is dropped. Each argument is put in single quotes, which keeps
// blanks intact but requires arguments without a single quote in them. A command that cannot be
// started gives an empty string, as does one that prints nothing.
std::string run_capture(std::vector<std::string> const& args) {
  std::string cmd;
  for (auto const& a : args) cmd += "'" + a + "' ";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// The grammar set-up happens once per process, so each sample needs a process of its own: this
// program started again with --first-use. Runs without output are left out, and the middle of the
// sorted rest is returned, index 3 when all 7 worked. With no sample at all the answer is -1.
double first_use_in_child(char const* self) {
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) {
    std::string out = run_capture({self, "--first-use"});
    if (!out.empty()) runs.push_back(std::atof(out.c_str()));
  }
  if (runs.empty()) return -1;
  std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--first-use") {
    // A fresh process: the one-time build plus the first block (a JavaScript fence).
    std::string const code = "const x = [1, 2, 3].map((n) => n * 2);\nexport default x;\n";
    // The clock starts before init_code_fence_highlighter, so the one-time build is part of the
    // time.
    auto start = std::chrono::steady_clock::now();
    std::string out;
    init_code_fence_highlighter().highlight_code_block(out, "js", code);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The parent reads this output with atof, so the number has to come first.
    std::printf("%.3f\n", ms);
    return out.empty() ? 1 : 0;
  }

  std::string const corpus = source_dir() + "/tests/code_highlighter/corpus/";
  // `language` is the name our highlighter is given, `scope` the one the reference script is given
  // for the same text; `figure` ends the printed name and names the temporary file.
  struct Input {
    char const* figure;
    char const* language;
    char const* scope;
    std::string text;
  };
  std::vector<Input> inputs{
      {"js", "js", "source.js", one_mib_of(read_file(corpus + "javascript/app.js"))},
      {"markdown", "md", "text.html.markdown", one_mib_of(read_file(corpus + "markdown/readme.md"))},
      {"python", "py", "source.python", one_mib_of(read_file(corpus + "python/tool.py"))},
  };
  // The process id in the name keeps two runs at the same time from overwriting each other's
  // files.
  fs::path const tmp = fs::temp_directory_path() / ("tolv-highlight-bench-" + std::to_string(getpid()));
  fs::create_directories(tmp);

  // Built before any timing, so the set-up cost stays out of the throughput figures.
  auto const& hl = init_code_fence_highlighter();
  double ours_total = 0;
  // The script's path is followed by pairs of scope and file, added in the order of `inputs`; the
  // timings are matched to the inputs by that order.
  std::vector<std::string> node_args{TOLV_BENCH_NODE, source_dir() + "/tools/highlight/reference-bench.mjs"};
  std::vector<double> ours;
  for (auto const& in : inputs) {
    std::string out;
    double s = tolv::bench::median_seconds(
        [&] {
          // The buffer is emptied before each pass so that the output of one pass does not pile up
          // on the last.
          out.clear();
          tolv::code_highlighter::highlight_memo().clear();  // the engine's speed, not the memo's
          hl.highlight_code_block(out, in.language, in.text);
          tolv::bench::keep(out.size());
        },
        5);
    ours.push_back(s);
    ours_total += s;
    tolv::bench::print_figure(std::string("highlight_mb_per_s_") + in.figure,
                              static_cast<double>(in.text.size()) / 1e6 / s);
    fs::path file = tmp / (std::string(in.figure) + ".txt");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Node opens it.
    std::ofstream(file, std::ios::binary) << in.text;
    node_args.push_back(in.scope);
    node_args.push_back(file.string());
  }

  // A 1 MiB single-line minified file takes the long-line path.
  {
    // No line break is ever added, so the whole text stays one line.
    std::string line;
    while (line.size() < (1u << 20)) line += "function f(a){return a<2?a:f(a-1)+f(a-2)};var x={k:\"v\"};";
    std::string out;
    double s = tolv::bench::median_seconds(
        [&] {
          out.clear();
          tolv::code_highlighter::highlight_memo().clear();
          hl.highlight_code_block(out, "js", line);
        },
        5);
    tolv::bench::print_figure("highlight_mb_per_s_single_line_js", static_cast<double>(line.size()) / 1e6 / s);
  }

  // The reference tokenizer on the same files, warmed up, in one Node process.
  std::string ref = run_capture(node_args);
  std::istringstream lines(ref);
  std::vector<double> theirs;
  double theirs_total = 0;
  for (std::string l; std::getline(lines, l);) {
    double v = std::atof(l.c_str());
    // atof gives 0 for a line that does not start with a number, so stray output is passed over.
    if (v > 0) {
      theirs.push_back(v);
      theirs_total += v;
    }
  }
  // Timings are paired with inputs by position, so a missing or extra one would set a file against
  // the wrong time. In that case all the ratios are reported as failed.
  if (theirs.size() == inputs.size()) {
    for (size_t i = 0; i < inputs.size(); ++i)
      tolv::bench::print_figure(std::string("highlight_vs_vscode_textmate_ratio_") + inputs[i].figure,
                                ours[i] / theirs[i]);
    // A ratio of sums, not a mean of ratios, so slow files weigh more: 0.02 and 0.06 s against
    // 0.04 and 0.04 s give 1.0. Below 1 means we are faster.
    tolv::bench::print_figure("highlight_vs_vscode_textmate_ratio", ours_total / theirs_total);
  } else {
    char const* why = "the reference tokenizer gave no timing; is tools/highlight installed?";
    for (auto const& input : inputs)
      tolv::bench::print_failed(std::string("highlight_vs_vscode_textmate_ratio_") + input.figure, why);
    tolv::bench::print_failed("highlight_vs_vscode_textmate_ratio", why);
  }

  // Every language the program must highlight, on at least 50 KB of its corpus code: the slowest one's throughput
  // and the one furthest behind the reference tokenizer, each with its name.
  {
    struct Lang {
      std::string name;
      std::string text;
      double ours;
    };
    std::vector<Lang> langs;
    std::vector<std::string> args{TOLV_BENCH_NODE, source_dir() + "/tools/highlight/reference-bench.mjs"};
    std::vector<fs::path> dirs;
    for (auto const& d : fs::directory_iterator(corpus))
      if (d.is_directory()) dirs.push_back(d.path());
    // directory_iterator gives no fixed order; sorting makes the sample text and the order of the
    // languages the same from run to run.
    std::sort(dirs.begin(), dirs.end());
    for (auto const& dir : dirs) {
      std::vector<fs::path> files;
      for (auto const& f : fs::directory_iterator(dir)) files.push_back(f.path());
      std::sort(files.begin(), files.end());
      std::string sample;
      for (auto const& f : files) sample += read_file(f) + "\n";
      std::string text;
      while (text.size() < (64u << 10)) text += sample;
      std::string name = dir.filename().string();
      auto const* info = tolv::code_highlighter::GrammarStore::instance().by_name(name);
      // Skipped before anything is added to `args` or `langs`, so the two stay in step.
      if (!info) continue;
      std::string out;
      double s = tolv::bench::median_seconds(
          [&] {
            out.clear();
            tolv::code_highlighter::highlight_memo().clear();
            hl.highlight_code_block(out, name, text);
          },
          3);
      fs::path file = tmp / ("lang-" + name + ".txt");
      std::ofstream(file, std::ios::binary) << text;
      args.push_back(info->scope_name);
      args.push_back(file.string());
      // `text` is moved away here, so this must stay after the timing and the writing of the file.
      langs.push_back({name, std::move(text), s});
    }
    // Megabytes are 10^6 bytes: 65536 bytes in 0.01 s is about 6.55 MB/s.
    auto mb_per_s = [](Lang const& l) { return static_cast<double>(l.text.size()) / 1e6 / l.ours; };
    auto slowest = std::min_element(langs.begin(), langs.end(),
                                    [&](Lang const& a, Lang const& b) { return mb_per_s(a) < mb_per_s(b); });
    // With no language measured, min_element returns the end, which must not be read.
    if (slowest != langs.end()) {
      tolv::bench::print_figure("highlight_mb_per_s_worst", mb_per_s(*slowest));
      std::printf("highlight_mb_per_s_worst_language: %s\n", slowest->name.c_str());
    }
    std::istringstream ref_lines(run_capture(args));
    std::vector<double> ref_s;
    // Zeros are kept here, so each line holds its place and index i still means langs[i].
    for (std::string l; std::getline(ref_lines, l);) ref_s.push_back(std::atof(l.c_str()));
    if (ref_s.size() == langs.size() && !langs.empty()) {
      size_t worst = 0;
      for (size_t i = 0; i < langs.size(); ++i)
        if (langs[i].ours / ref_s[i] > langs[worst].ours / ref_s[worst]) worst = i;
      tolv::bench::print_figure("highlight_vs_reference_ratio_worst", langs[worst].ours / ref_s[worst]);
      std::printf("highlight_vs_reference_ratio_worst_language: %s\n", langs[worst].name.c_str());
      if (std::getenv("TOLV_BENCH_VERBOSE"))
        for (size_t i = 0; i < langs.size(); ++i)
          std::fprintf(stderr, "%-12s %7.3f MB/s  ratio %.3f\n", langs[i].name.c_str(), mb_per_s(langs[i]),
                       langs[i].ours / ref_s[i]);
    } else {
      std::fprintf(stderr, "reference timing of the languages failed\n");
    }
    // print_figure flushes by itself, but the language names went through plain printf.
    std::fflush(stdout);
  }
  fs::remove_all(tmp);

  tolv::bench::print_figure("highlight_first_use_ms", first_use_in_child(argv[0]));
  return 0;
}
