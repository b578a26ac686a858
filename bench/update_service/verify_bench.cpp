// Checking the signature of a 50 MiB package, both kinds; the worst of the two is the figure.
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
  double worst = 0;
  for (bool prehashed : {true, false}) {
    std::string signature = key.sign(package, prehashed);
    double s = bench::median_seconds(
        [&] {
          auto ok = update_service::verify_minisign(package, signature, pk);
          if (!ok) std::abort();
        },
        5);
    worst = std::max(worst, s);
    bench::print_figure(prehashed ? "update_verify_ms_50mib_prehashed" : "update_verify_ms_50mib_legacy", s * 1000);
  }
  bench::print_figure("update_verify_ms_50mib", worst * 1000);
}
