/*
 * Serves grammars from byte arrays linked into the program. The constructor turns the JSON
 * manifest into a list and a scope index, and load later decompresses and parses one grammar's
 * slice of the packed data and caches it. The list and index do not change after construction, so
 * lookups take no lock; the mutex guards only the cache.
 */
#include "code_highlighter/grammar_store.hpp"

#include <brotli/decode.h>

namespace tolv::code_highlighter {

namespace blob {
extern unsigned char const manifest[];
extern std::size_t const manifest_size;
extern unsigned char const grammars[];
extern std::size_t const grammars_size;
extern unsigned char const notice[];
extern std::size_t const notice_size;
}  // namespace blob

// On failure out may hold the part decoded so far, so callers must test the answer before using
// it.
bool brotli_decompress(unsigned char const* data, size_t size, std::string& out) {
  out.clear();
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return false;
  size_t avail_in = size;
  uint8_t const* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buffer[1 << 16];
  // The whole input is given at once, so a decoder asking for more input means a cut-off stream:
  // the loop ends and the answer is false.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = sizeof buffer;
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  return result == BROTLI_DECODER_RESULT_SUCCESS;
}

namespace {

std::vector<std::string> strings_of(nlohmann::json const& j, char const* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (auto const& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

GrammarStore::GrammarStore() {
  // The last argument turns parse exceptions off; a broken manifest gives a discarded value, which
  // is no array, and the store stays empty.
  auto manifest = nlohmann::json::parse(blob::manifest, blob::manifest + blob::manifest_size, nullptr, false);
  if (!manifest.is_array()) return;
  for (auto const& e : manifest) {
    GrammarInfo info;
    info.name = e.value("name", "");
    info.scope_name = e.value("scopeName", "");
    info.display_name = e.value("displayName", info.name);
    info.aliases = strings_of(e, "aliases");
    info.file_types = strings_of(e, "fileTypes");
    info.hidden = e.value("hidden", false);
    info.offset = e.value("offset", size_t{0});
    info.size = e.value("size", size_t{0});
    if (info.offset + info.size > blob::grammars_size) continue;
    // The size before push_back is the index this entry will get. It must run before info is moved
    // from; with a repeated scope the first entry keeps the index.
    by_scope_.emplace(info.scope_name, grammars_.size());
    grammars_.push_back(std::move(info));
  }
}

GrammarStore const& GrammarStore::instance() {
  static GrammarStore const store;
  return store;
}

GrammarInfo const* GrammarStore::by_scope(std::string_view scope_name) const {
  auto it = by_scope_.find(std::string(scope_name));
  return it == by_scope_.end() ? nullptr : &grammars_[it->second];
}

GrammarInfo const* GrammarStore::by_name(std::string_view name) const {
  for (auto const& g : grammars_)
    if (g.name == name) return &g;
  return nullptr;
}

std::shared_ptr<nlohmann::json const> GrammarStore::load(GrammarInfo const& info) const {
  {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(info.scope_name);
    if (it != cache_.end()) return it->second;
  }
  // Decompress and parse outside the lock; a second thread doing the same work only wastes time.
  std::string text;
  // Stays null when decompressing or parsing fails, and that null is cached too, so a bad grammar
  // is not tried again.
  std::shared_ptr<nlohmann::json const> parsed;
  if (brotli_decompress(blob::grammars + info.offset, info.size, text)) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_object()) parsed = std::make_shared<nlohmann::json const>(std::move(j));
  }
  std::lock_guard lock(mutex_);
  // If another thread stored this scope meanwhile, emplace keeps that entry, and both callers
  // share one object.
  auto [it, inserted] = cache_.emplace(info.scope_name, parsed);
  return it->second;
}

std::string GrammarStore::notices() const {
  std::string text;
  if (!brotli_decompress(blob::notice, blob::notice_size, text)) text.clear();
  return text;
}

}  // namespace tolv::code_highlighter
