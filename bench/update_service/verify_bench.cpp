// Checking the signature of a 50 MiB package.
#include <cstring>
#include <random>

#include "figures.hpp"
#include "signing.hpp"
#include "update_service/minisign.hpp"

int main() {
  using namespace tolv;
  std::string package(50u << 20, '\0');
  std::mt19937_64 rng(33);
  for (size_t i = 0; i + 8 <= package.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(package.data() + i, &v, 8);
  }
  testing::MinisignKey key;
  auto pk = *update_service::parse_minisign_public_key_base64(key.public_base64());
  // Legacy signatures are refused, so the prehashed kind is the only figure.
  std::string signature = key.sign(package, true);
  double s = bench::median_seconds(
      [&] {
        auto ok = update_service::verify_minisign(package, signature, pk);
        if (!ok) std::abort();
      },
      5);
  bench::print_figure("update_verify_ms_50mib", s * 1000);
}
