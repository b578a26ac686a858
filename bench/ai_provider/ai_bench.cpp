// ai_stream_event_overhead_us: host time per streamed delta, from the received bytes to the posted page event
// (line split, JSON parse, event JSON written, main-thread post); short deltas and the worst of long, split ones.
// ai_cancel_latency_ms: from the cancellation to the end of the edit, max over 20 runs against the fake service.
// import_50mib_peak_rss_mb: peak memory above idle while a 50 MiB file is uploaded to the fake service.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ai_provider/ai_edit_stream.hpp"
#include "ai_provider/cancellation.hpp"
#include "ai_provider/document_import.hpp"
#include "figures.hpp"
#include "support/tasks.hpp"
#include "zarn_auth/fake_service.hpp"

using namespace tolv;

namespace {

// mkdtemp fills in the six X characters in place, so the pattern has to be a writable array. The
// caller owns the new folder and removes it.
std::string scratch() {
  char pattern[] = "/tmp/tolv-bench-ai-XXXXXX";
  return ::mkdtemp(pattern);
}

// Feeds one body of 2000 text_delta events in pieces of `cut` bytes, wherever an event happens to
// end, and shares the median pass time out over the events: 0.01 s gives 0.01 * 1e6 / 2000 = 5 us
// per delta.
double stream_overhead_us(size_t delta_chars, size_t cut) {
  size_t const n = 2000;
  std::string body;
  for (size_t i = 0; i < n; ++i)
    body += "data: {\"type\":\"text_delta\",\"delta\":\"" + std::string(delta_chars, 'a' + i % 26) + "\"}\n\n";
  ManualMainThreadQueue queue;
  double seconds = bench::median_seconds(
      [&] {
        // Each pass gets a new reader, so no half-read line carries over. The callback copies the
        // payload into the job, because the job only runs later, in run_pending.
        ai_provider::AiStreamReader reader(
            "bench", [&](std::string const& payload) { queue.post([payload] { bench::keep(payload); }); }, {});
        for (size_t at = 0; at < body.size(); at += cut) bench::keep(reader.feed(std::string_view(body).substr(at, cut)));
        queue.run_pending();
      },
      15);
  return seconds * 1e6 / n;
}

struct Signed {
  testing::FakeZarn& fake;
  std::string folder = scratch();
  std::unique_ptr<zarn_auth::ZarnSessions> sessions;
  explicit Signed(testing::FakeZarn& f, zarn_auth::ServiceConfig config) : fake(f) {
    std::string dir = folder;
    sessions = std::make_unique<zarn_auth::ZarnSessions>(config, [dir]() -> AppResult<std::string> { return dir; });
    std::string code(64, 'b');
    // The fake service is told of the code before poll_sign_in asks for it.
    fake.control("signin", {{"code", code}, {"email", "bench@example.test"}});
    if (!sessions->poll_sign_in(code)) std::abort();
  }
  ~Signed() { std::filesystem::remove_all(folder); }
};

double cancel_latency_ms(testing::FakeZarn& fake) {
  auto config = fake.config();
  // Longer than the 20 s delay scripted below, so the request timeout does not end the edit in
  // place of the cancellation.
  config.timeouts.ai_request = std::chrono::seconds(30);
  Signed s(fake, config);
  double worst = 0;
  for (int run = 0; run < 20; ++run) {
    // The first chunk is a complete delta event, which shows that reading has begun. The second
    // has a 20000 ms delay, which leaves the edit waiting for data when the cancellation comes.
    nlohmann::json chunks = nlohmann::json::array(
        {{{"data", "data: {\"type\":\"text_delta\",\"delta\":\"A\"}\n\n"}}, {{"data", "\n"}, {"delay_ms", 20000}}});
    fake.script("/api/ai/tolv/edit/stream", nlohmann::json::array({{{"chunks", chunks}}}));
    std::string id = "bench-cancel-" + std::to_string(run);
    std::atomic<bool> reading{false};
    ai_provider::AiEditContextDeps deps{
        *s.sessions, [] { return AppResult<records::AppSettings>(records::AppSettings{}); },
        [&](std::string const& payload) {
          if (payload.find("\"state\":\"delta\"") != std::string::npos) reading = true;
        }};
    records::AiEditRequest request;
    request.request_id = id;
    request.prompt = "p";
    std::chrono::steady_clock::time_point cancelled;
    // Holds back until the first delta was reported, then for 37 * run % 500 ms more: 0 in run 0,
    // 481 in run 13, 18 in run 14.
    std::thread canceller([&] {
      while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Spread the moment of the cancellation over the reader's wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(37 * run % 500));
      cancelled = std::chrono::steady_clock::now();
      ai_provider::add_ai_cancellation(id);
    });
    auto result = ai_provider::run_ai_edit(deps, request);
    // Taken before the join, so the thread's own ending is not counted. `cancelled` is written by
    // that thread and may be read only after the join.
    auto ended = std::chrono::steady_clock::now();
    canceller.join();
    // A result would mean that the edit completed instead of being cancelled, so there is no
    // latency to report.
    if (result) std::abort();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(ended - cancelled).count());
  }
  return worst;
}

// Finds the line that starts with `field` and reads the number after it; atol skips the blanks and
// stops at the unit, so "VmRSS:   5120 kB" gives 5120. An absent field gives 0.
long status_kib(char const* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

double import_peak_mb(testing::FakeZarn& fake) {
  auto config = fake.config();
  config.timeouts.ai_request = std::chrono::seconds(60);
  Signed s(fake, config);
  std::string path = s.folder + "/big.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, 'p');
    for (int i = 0; i < 50; ++i) out << block;
  }
  fake.script("/api/ai/parse",
              nlohmann::json::array({{{"status", 200}, {"json", {{"output", {{"markdown", "# big"}}}}}}}));
  long idle = status_kib("VmRSS:");
  auto result = ai_provider::run_document_import(*s.sessions, path, std::nullopt);
  if (!result) std::abort();
  // VmHWM is the highest resident size since the process started and does not fall when memory is
  // freed, so it still shows the peak after the upload. With 20480 KiB idle and a peak of 30720
  // KiB the figure is 10.
  return static_cast<double>(status_kib("VmHWM:") - idle) / 1024.0;
}

}  // namespace

int main() {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  bench::print_figure("ai_stream_event_overhead_us", stream_overhead_us(40, 1 << 14));
  bench::print_figure("ai_stream_event_overhead_us_worst", std::max(stream_overhead_us(4096, 7), stream_overhead_us(40, 1)));
  testing::FakeZarn fake;
  // The upload first: the peak memory is counted from the program's idle state.
  bench::print_figure("import_50mib_peak_rss_mb", import_peak_mb(fake));
  bench::print_figure("ai_cancel_latency_ms", cancel_latency_ms(fake));
}
