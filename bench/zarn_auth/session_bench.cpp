// session_load_us: reading and decrypting a stored session (typical and worst of varied sessions).
// concurrent_refresh_requests_100: refresh requests the fake service sees when 100 callers need a token at once.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "figures.hpp"
#include "zarn_auth/fake_service.hpp"
#include "zarn_auth/session_store.hpp"
#include "zarn_auth/zarn_sessions.hpp"

using namespace tolv;

namespace {

std::string scratch() {
  // mkdtemp fills in the X's in place, so the pattern must be a writable array. The returned
  // pointer refers to this local array and is copied into the std::string before it goes away.
  char pattern[] = "/tmp/tolv-bench-zarn-XXXXXX";
  return ::mkdtemp(pattern);
}

void session_load() {
  std::string folder = scratch();
  // A short session, a long e-mail address and a long refresh token; the worst of them is reported too.
  std::vector<records::StoredSession> sessions{
      {"rt-" + std::string(40, 'a'), "a@b.test", std::nullopt},
      {"rt-" + std::string(200, 'b'), std::string(200, 'e') + "@example.test", std::nullopt},
      {std::string(4096, 'c'), std::nullopt, std::nullopt},
  };
  double typical = 0, worst = 0;
  for (size_t i = 0; i < sessions.size(); ++i) {
    // A base URL of its own per session, zarn0 to zarn2, used for both the write and the timed
    // read.
    std::string base = "https://zarn" + std::to_string(i) + ".test";
    if (!zarn_auth::write_stored_session(folder, base, sessions[i])) std::abort();
    double seconds = bench::median_seconds(
        [&] {
          auto loaded = zarn_auth::load_stored_session(folder, base);
          // Two layers: the first test catches a failed read, the second a read that found no
          // session.
          if (!loaded || !*loaded) std::abort();
          bench::keep(loaded);
        },
        400);
    // Typical is the first, short session; worst is the slowest of the three medians.
    if (i == 0) typical = seconds;
    if (seconds > worst) worst = seconds;
  }
  bench::print_figure("session_load_us", typical * 1e6);
  bench::print_figure("session_load_us_worst", worst * 1e6);
  std::filesystem::remove_all(folder);
}

void concurrent_refresh() {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  testing::FakeZarn fake;
  std::string folder = scratch();
  auto config = fake.config();
  // Well above the 200 ms refresh delay set below, so the delay itself does not run into these
  // limits.
  config.timeouts.session_check = std::chrono::seconds(10);
  config.timeouts.refresh = std::chrono::seconds(10);
  zarn_auth::ZarnSessions sessions(config, [folder]() -> AppResult<std::string> { return folder; });
  std::string code(64, 'a');
  fake.control("signin", {{"code", code}, {"email", "bench@example.test"}});
  if (!sessions.poll_sign_in(code)) std::abort();
  // Signing in comes first to have a session, then its access token is dropped so that the callers
  // need a refresh.
  if (!sessions.invalidate_access_token()) std::abort();
  // Holds a refresh open long enough for the other threads to arrive while it is running.
  fake.control("config", {{"refresh_delay_ms", 200}});
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 100; ++i)
    callers.emplace_back([&] {
      if (!sessions.ensure_session(fake.base())) ++failures;
    });
  // The requests and failures are read only after the callers have finished.
  for (auto& t : callers) t.join();
  // 1 means the callers shared one refresh; 100 would mean one each.
  bench::print_figure("concurrent_refresh_requests_100",
                      static_cast<double>(fake.requests("/api/auth/token/refresh").size()));
  if (failures) bench::print_figure("concurrent_refresh_failures_100", failures);
  std::filesystem::remove_all(folder);
}

}  // namespace

int main() {
  session_load();
  concurrent_refresh();
}
