/*
 * Parses a release manifest and decides whether it offers the running program a newer version.
 * read_manifest checks the common fields, compares the versions and only for a newer one looks for
 * the package of the target. text_field reads the string fields and records a wrong type in a flag
 * shared by several reads, which are then checked together.
 */
#include "update_service/manifest.hpp"

#include "records/json.hpp"
#include "update_service/semver.hpp"

namespace tolv::update_service {

namespace {

// A missing field and null both give nullopt and leave `bad` alone. Another type sets `bad`, which
// is not reset here: "notes": null is accepted, "notes": 5 is not.
std::optional<std::string> text_field(records::Value const& object, char const* key, bool& bad) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

Expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view text,
                                                                std::string_view current_version,
                                                                std::string_view target) {
  auto fail = [](std::string why) { return unexpected("the release manifest " + why); };
  auto parsed = records::parse_json_text(text);
  if (!parsed || !parsed->is_object()) return fail("is not a JSON object");
  auto const& m = *parsed;
  bool bad = false;
  auto version = text_field(m, "version", bad);
  auto notes = text_field(m, "notes", bad);
  auto pub_date = text_field(m, "pub_date", bad);
  if (bad) return fail("has a field of the wrong type");
  if (!version) return fail("has no version");
  auto offered = parse_semver(*version);
  if (!offered) return fail("has an invalid version: " + *version);
  auto running = parse_semver(current_version);
  if (!running) return fail("cannot be compared with the running version");
  // An equal or older version ends here, before the package fields are looked at, so such a
  // manifest needs no package for the target.
  if (compare_semver(*offered, *running) <= 0) return std::optional<UpdateOffer>();

  UpdateOffer offer{std::string(current_version), *version, notes, {}, {}};
  auto platforms = m.find("platforms");
  std::optional<std::string> url, signature;
  // When platforms is present, only its entry for the target counts, and a missing entry is an
  // error even if the top level has a url. The top-level fields serve when platforms is missing or
  // null.
  if (platforms != m.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("has platforms of the wrong type");
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object())
      return fail("has no package for " + std::string(target));
    url = text_field(*entry, "url", bad);
    signature = text_field(*entry, "signature", bad);
  } else {
    url = text_field(m, "url", bad);
    signature = text_field(m, "signature", bad);
  }
  if (bad || !url || !signature) return fail("has no package address and signature for " + std::string(target));
  offer.url = std::move(*url);
  offer.signature = std::move(*signature);
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace tolv::update_service
