#pragma once
// The grammars packed into the binary at build time: a manifest read on first use, and each grammar's JSON
// decompressed and parsed only when a language first needs it.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolv::code_highlighter {

struct GrammarInfo {
  std::string name;          // the package's name, e.g. "shellscript"
  std::string scope_name;    // e.g. "source.shell"
  std::string display_name;  // e.g. "Shell"
  std::vector<std::string> aliases;
  std::vector<std::string> file_types;
  bool hidden = false;  // embedded-only grammar: reachable by scope, never chosen by a language name
  size_t offset = 0;
  size_t size = 0;
};

class GrammarStore {
 public:
  // The packed set; built once, shared by all threads.
  static GrammarStore const& instance();

  std::vector<GrammarInfo> const& grammars() const { return grammars_; }
  GrammarInfo const* by_scope(std::string_view scope_name) const;
  GrammarInfo const* by_name(std::string_view name) const;

  // The parsed grammar, cached after the first call; null when it cannot be read. Thread-safe.
  std::shared_ptr<nlohmann::json const> load(GrammarInfo const& info) const;

  // The licence notices of every shipped grammar.
  std::string notices() const;

 private:
  GrammarStore();
  std::vector<GrammarInfo> grammars_;
  std::unordered_map<std::string, size_t> by_scope_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<nlohmann::json const>> cache_;
};

// Brotli-decompresses a whole stream; answers false on corrupt input.
bool brotli_decompress(unsigned char const* data, size_t size, std::string& out);

}  // namespace tolv::code_highlighter
