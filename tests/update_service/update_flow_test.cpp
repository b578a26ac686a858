#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "fake_server.hpp"
#include "signing.hpp"
#include "support/base64.hpp"
#include "update_service/http_fetch.hpp"
#include "update_service/update_commands.hpp"
#include "zip_maker.hpp"

namespace tolv::update_service {
namespace {

using nlohmann::json;
using records::UpdateStatus;

class UpdateFlow : public ::testing::Test {
 protected:
  UpdateFlow() : config_(server_.config(key_.public_base64())) {}

  // A manifest offering `version` with the package served under `route` and signed by `signer`.
  void offer(std::string const& version, std::string const& package, std::string const& route = "/files/pkg.zip",
             testing::MinisignKey const* signer = nullptr, bool prehashed = true) {
    server_.put("pkg.zip", package);
    std::string signature = (signer ? *signer : key_).sign(package, prehashed);
    json manifest = {{"version", version},
                     {"notes", "Release notes"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", server_.url(route)}, {"signature", base64::encode(signature)}}}}}};
    server_.put("latest.json", manifest.dump());
  }

  InstallHooks hooks() {
    InstallHooks h;
    h.emit = [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex_);
      EXPECT_EQ(event, "update_install_progress");
      events_.push_back(json::parse(payload));
    };
    h.install = [this](std::string_view version, std::string_view package) -> Expected<void, std::string> {
      installed_.emplace_back(std::string(version), std::string(package));
      return {};
    };
    h.request_restart = [this] { ++restarts_; };
    return h;
  }

  testing::FakeUpdates server_;
  testing::MinisignKey key_;
  UpdateConfig config_;
  std::mutex mutex_;
  std::vector<json> events_;
  std::vector<std::pair<std::string, std::string>> installed_;
  int restarts_ = 0;
};

TEST_F(UpdateFlow, StatusAnswers) {
  config_.endpoints = {server_.url("/status/204/latest.json")};
  EXPECT_EQ(update_status(config_), (UpdateStatus{"idle", "0.5.2", std::nullopt, std::nullopt}));

  offer("0.5.2", "PK");
  config_.endpoints = {server_.url("/files/latest.json")};
  EXPECT_EQ(update_status(config_), (UpdateStatus{"idle", "0.5.2", std::nullopt, std::nullopt}));

  offer("0.6.0-beta.1", "PK");
  EXPECT_EQ(update_status(config_), (UpdateStatus{"available", "0.5.2", "0.6.0-beta.1", "Release notes"}));

  // A 404 moves on to the next endpoint; a redirect is not followed but treated the same way.
  config_.endpoints = {server_.url("/status/404/latest.json"), server_.url("/status/302/latest.json"),
                       server_.url("/files/latest.json")};
  EXPECT_EQ(update_status(config_).state, "available");
  config_.endpoints = {server_.url("/status/302/latest.json")};
  EXPECT_EQ(update_status(config_).state, "error");

  server_.put("latest.json", R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})");
  config_.endpoints = {server_.url("/files/latest.json")};
  EXPECT_EQ(update_status(config_),
            (UpdateStatus{"error", "0.5.2", std::nullopt, "the release manifest has no package for linux-x86_64"}));

  config_.endpoints = {};
  EXPECT_EQ(update_status(config_).notes, "no update endpoint is configured");
  config_.endpoints = {"http://127.0.0.1:1/latest.json"};
  EXPECT_EQ(update_status(config_).state, "error");
}

TEST_F(UpdateFlow, InstallReportsProgressThenInstallsAndRestarts) {
  std::string package = testing::good_package() + std::string(100'000, '\0');  // several chunks
  for (bool prehashed : {true, false}) {
    events_.clear();
    installed_.clear();
    restarts_ = 0;
    offer("0.6.0", package, "/files/pkg.zip", nullptr, prehashed);
    EXPECT_EQ(install_update_and_restart(config_, hooks()),
              (UpdateStatus{"installed", "0.5.2", "0.6.0", "Release notes"}));
    ASSERT_EQ(installed_.size(), 1u);
    EXPECT_EQ(installed_[0].first, "0.6.0");
    EXPECT_EQ(installed_[0].second, package);
    EXPECT_EQ(restarts_, 1);
    ASSERT_GE(events_.size(), 3u);
    uint64_t last = 0;
    for (size_t i = 0; i + 1 < events_.size(); ++i) {
      EXPECT_EQ(events_[i]["phase"], "downloading");
      EXPECT_GE(events_[i]["downloaded"].get<uint64_t>(), last);
      last = events_[i]["downloaded"];
      EXPECT_EQ(events_[i]["total"], package.size());
    }
    EXPECT_EQ(events_.back(), (json{{"phase", "installing"}, {"downloaded", package.size()}, {"total", package.size()}}));
  }
}

TEST_F(UpdateFlow, WithoutContentLengthEveryTotalIsNull) {
  std::string package = testing::good_package() + std::string(60'000, '\0');
  offer("0.6.0", package, "/chunked/pkg.zip");
  EXPECT_EQ(install_update_and_restart(config_, hooks()).state, "installed");
  ASSERT_GE(events_.size(), 2u);
  for (auto const& e : events_) EXPECT_TRUE(e["total"].is_null()) << e.dump();
  EXPECT_EQ(events_.back()["downloaded"], package.size());
}

TEST_F(UpdateFlow, RefusedPackagesInstallNothing) {
  std::string package = testing::good_package();
  testing::MinisignKey other({7, 7, 7, 7, 7, 7, 7, 7});
  struct Case {
    char const* name;
    std::function<void()> arrange;
    bool installing_event;
    char const* note;  // a part of the answer's notes
  } const cases[] = {
      {"tampered package",
       [&] {
         offer("0.6.0", package);
         std::string changed = package;
         changed[changed.size() / 2] ^= 1;
         server_.put("pkg.zip", changed);
       },
       true, "the update signature does not verify"},
      {"another key", [&] { offer("0.6.0", package, "/files/pkg.zip", &other); }, true, "signed with a different key"},
      {"download cut", [&] { offer("0.6.0", package + std::string(200'000, 'z'), "/cut/pkg.zip"); }, false, "failed"},
      {"download status", [&] { offer("0.6.0", package, "/status/500/pkg.zip"); }, false, "status 500"},
      {"too large", [&] { offer("0.6.0", package, "/huge"); }, false, "larger than allowed"},
  };
  for (auto const& c : cases) {
    events_.clear();
    installed_.clear();
    c.arrange();
    auto answer = install_update_and_restart(config_, hooks());
    EXPECT_EQ(answer.state, "error") << c.name;
    EXPECT_NE(answer.notes.value_or("").find(c.note), std::string::npos) << c.name << ": " << answer.notes.value_or("");
    EXPECT_EQ(answer.current_version, "0.5.2");
    EXPECT_FALSE(answer.available_version) << c.name;
    EXPECT_TRUE(installed_.empty()) << c.name;
    EXPECT_EQ(restarts_, 0) << c.name;
    int installing = 0;
    for (auto const& e : events_) installing += e["phase"] == "installing";
    EXPECT_EQ(installing, c.installing_event ? 1 : 0) << c.name;
  }
}

TEST_F(UpdateFlow, AStalledServerTimesOutAndFreesTheNextInstall) {
  offer("0.6.0", testing::good_package() + std::string(100'000, 'z'), "/stall/pkg.zip");
  auto started = std::chrono::steady_clock::now();
  auto answer = install_update_and_restart(config_, hooks());
  EXPECT_EQ(answer.state, "error");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  offer("0.6.0", testing::good_package());
  EXPECT_EQ(install_update_and_restart(config_, hooks()).state, "installed");
}

TEST_F(UpdateFlow, OneInstallAtATime) {
  offer("0.6.0", testing::good_package() + std::string(100'000, 'z'), "/stall/pkg.zip");
  // The first install holds its first progress report until the second has been refused: it is in progress
  // then, however slow the machine.
  std::promise<void> reporting, refused;
  auto first_hooks = hooks();
  first_hooks.emit = [&, held = false](std::string_view, std::string) mutable {
    if (std::exchange(held, true)) return;
    reporting.set_value();
    refused.get_future().wait();
  };
  auto first = std::async(std::launch::async, [&] { return install_update_and_restart(config_, first_hooks); });
  bool reported = reporting.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (reported)
    EXPECT_EQ(install_update_and_restart(config_, hooks()),
              (UpdateStatus{"error", "0.5.2", std::nullopt, "update installation is already in progress"}));
  refused.set_value();  // before any way out: a late first report must not wait for ever
  ASSERT_TRUE(reported) << "the first install never reported progress";
  EXPECT_EQ(first.get().state, "error");
  offer("0.6.0", testing::good_package());
  EXPECT_EQ(install_update_and_restart(config_, hooks()).state, "installed");
}

TEST_F(UpdateFlow, NoUpdateMeansNoDownloadAndNoEvents) {
  config_.endpoints = {server_.url("/status/204/latest.json")};
  EXPECT_EQ(install_update_and_restart(config_, hooks()),
            (UpdateStatus{"idle", "0.5.2", std::nullopt, std::nullopt}));
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(installed_.empty());
}

TEST_F(UpdateFlow, DownloadLimits) {
  server_.put("ten", std::string(10'000, 'a'));
  auto capped = https_get(config_, server_.url("/chunked/ten"), "application/octet-stream", 4096,
                          std::chrono::seconds(5));
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().find("larger than allowed"), std::string::npos);
  auto whole = https_get(config_, server_.url("/files/ten"), "application/octet-stream", 10'000,
                         std::chrono::seconds(5));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body.size(), 10'000u);
  // The throw-away certificate is trusted only when configured.
  auto config = config_;
  config.trusted_roots_pem = testing::read_whole("/etc/ssl/certs/ca-certificates.crt");
  EXPECT_FALSE(https_get(config, server_.url("/files/ten"), "*/*", 10'000, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace tolv::update_service
