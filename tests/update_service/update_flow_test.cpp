/*
 * Drives update checks and whole installs against a local release server, with a scratch tree at
 * version 0.5.2 as the target. A test publishes a package and a manifest, calls update_status or
 * install_update_and_restart, and then looks at the answer, the recorded progress events, the
 * restart count and the tree. The name of the route in the package address chooses how the server
 * behaves, for example by stalling or cutting the body. Failed installs must leave the tree
 * untouched and must not block the next one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "fake_server.hpp"
#include "scratch_tree.hpp"
#include "signing.hpp"
#include "support/base64.hpp"
#include "update_service/http_fetch.hpp"
#include "update_service/install_tree.hpp"
#include "update_service/release_binding.hpp"
#include "update_service/update_commands.hpp"
#include "zip_maker.hpp"

namespace tolv::update_service {
namespace {

using nlohmann::json;
using records::UpdateStatus;

// A release server on 127.0.0.1 and a scratch install tree at version 0.5.2.
class UpdateFlow : public ::testing::Test {
 protected:
  // The configuration needs the running server and the key. Members are built in the order of
  // their declaration, so server_ and key_ have to stay above config_.
  UpdateFlow() : config_(server_.config(key_.public_base64())) {}

  struct Release {
    std::string version{};               // what the manifest offers
    std::string package{};
    std::string route = "files";         // how the server sends it (fake_updates.py)
    std::string file{};                  // the offered file name; release_package_name(version) by default
    std::string signed_file{};           // the file name the signature names; `file` by default
    testing::MinisignKey const* signer = nullptr;
    bool prehashed = true;
    std::optional<std::string> comment{};  // the whole trusted comment, instead of minisign's
  };

  // A manifest offering the release, its package served under /<route>/<file>.
  void publish(Release r) {
    // The order of these two defaults matters: signed_file copies file after file has its own
    // default. Setting file alone changes the address and the signature together, and setting
    // signed_file alone makes them disagree.
    if (r.file.empty()) r.file = release_package_name(r.version, "linux-x86_64");
    if (r.signed_file.empty()) r.signed_file = r.file;
    server_.put(r.file, r.package);
    std::string comment = r.comment.value_or("timestamp:1\tfile:" + r.signed_file + "\thashed");
    // The signature is made over r.package as given, so a test can replace the served bytes
    // afterwards and leave the signature behind.
    std::string signature = (r.signer ? *r.signer : key_).sign(r.package, r.prehashed, comment);
    std::string url = server_.url("/" + r.route + "/" + r.file);
    // The signature goes into the manifest as Base64 of the whole minisign text, newlines
    // included.
    json manifest = {{"version", r.version},
                     {"notes", "Release notes"},
                     {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64::encode(signature)}}}}}};
    server_.put("latest.json", manifest.dump());
  }
  void offer(std::string const& version, std::string const& package, std::string const& route = "files") {
    publish({.version = version, .package = package, .route = route});
  }

  // The hooks hold a pointer to the fixture, so an install that uses them has to end before the
  // test does. The root is the scratch tree and a restart is merely counted, which keeps the test
  // program itself out of the update.
  InstallHooks hooks() {
    InstallHooks h;
    h.emit = [this](std::string_view event, std::string payload) {
      // An install may run on another thread, as in the test of two installs at once, so events
      // are added under the lock.
      std::lock_guard lock(mutex_);
      EXPECT_EQ(event, "update_install_progress");
      events_.push_back(json::parse(payload));
    };
    h.install_root = [this]() -> Expected<std::filesystem::path, std::string> { return tree_.root(); };
    h.request_restart = [this] { ++restarts_; };
    return h;
  }

  std::string current_program() const { return testing::read_whole(current_executable(tree_.root())); }
  std::string current_link() const { return std::filesystem::read_symlink(tree_.root() / "current"); }
  int installing_events() const {
    int n = 0;
    // The comparison counts as 1 or 0, so this adds up the events of the installing phase.
    for (auto const& e : events_) n += e["phase"] == "installing";
    return n;
  }

  testing::FakeUpdates server_;
  testing::MinisignKey key_;
  testing::ScratchTree tree_;
  UpdateConfig config_;
  std::mutex mutex_;
  std::vector<json> events_;
  int restarts_ = 0;
};

TEST_F(UpdateFlow, StatusAnswers) {
  config_.endpoints = {server_.url("/status/204/latest.json")};
  // The four fields are the state, the running version, the offered version and the notes. A 204
  // means that there is no update and is not an error.
  EXPECT_EQ(update_status(config_), (UpdateStatus{"idle", "0.5.2", std::nullopt, std::nullopt}));

  offer("0.5.2", "PK");
  config_.endpoints = {server_.url("/files/latest.json")};
  // An offer of the running version is no update either, so neither its version nor its notes show
  // up in the answer.
  EXPECT_EQ(update_status(config_), (UpdateStatus{"idle", "0.5.2", std::nullopt, std::nullopt}));

  offer("0.6.0-beta.1", "PK");
  EXPECT_EQ(update_status(config_), (UpdateStatus{"available", "0.5.2", "0.6.0-beta.1", "Release notes"}));

  // A 404 moves on to the next endpoint; a redirect is not followed but treated the same way.
  config_.endpoints = {server_.url("/status/404/latest.json"), server_.url("/status/302/latest.json"),
                       server_.url("/files/latest.json")};
  // The first two endpoints fail in different ways and the third has the manifest, so the answer
  // must come from the third.
  EXPECT_EQ(update_status(config_).state, "available");
  config_.endpoints = {server_.url("/status/302/latest.json")};
  // With no endpoint left to try, the same redirect becomes an error.
  EXPECT_EQ(update_status(config_).state, "error");

  server_.put("latest.json", R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})");
  config_.endpoints = {server_.url("/files/latest.json")};
  EXPECT_EQ(update_status(config_),
            (UpdateStatus{"error", "0.5.2", std::nullopt, "the release manifest has no package for linux-x86_64"}));

  config_.endpoints = {};
  // In the error state the notes carry the reason in place of release notes.
  EXPECT_EQ(update_status(config_).notes, "no update endpoint is configured");
  config_.endpoints = {"http://127.0.0.1:1/latest.json"};
  EXPECT_EQ(update_status(config_).state, "error");
}

TEST_F(UpdateFlow, InstallReportsProgressThenInstallsAndRestarts) {
  std::string package = testing::good_package("new", 100'000);  // several chunks
  offer("0.6.0", package);
  // The answer still gives 0.5.2 as the current version, because the running program is the old
  // one until the restart.
  EXPECT_EQ(install_update_and_restart(config_, hooks()),
            (UpdateStatus{"installed", "0.5.2", "0.6.0", "Release notes"}));
  EXPECT_EQ(current_link(), "versions/0.6.0");
  EXPECT_EQ(current_program(), "#!/bin/sh\necho new\n");
  EXPECT_EQ(restarts_, 1);
  ASSERT_GE(events_.size(), 3u);
  uint64_t last = 0;
  // The last event is left out because it belongs to the installing phase and is checked on its
  // own below. Writing i + 1 on the left avoids subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < events_.size(); ++i) {
    EXPECT_EQ(events_[i]["phase"], "downloading");
    // Reports may repeat a number but must not go back.
    EXPECT_GE(events_[i]["downloaded"].get<uint64_t>(), last);
    last = events_[i]["downloaded"];
    EXPECT_EQ(events_[i]["total"], package.size());
  }
  EXPECT_EQ(events_.back(), (json{{"phase", "installing"}, {"downloaded", package.size()}, {"total", package.size()}}));
  std::vector<std::string> versions;
  for (auto const& e : std::filesystem::directory_iterator(tree_.root() / "versions")) versions.push_back(e.path().filename());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(versions, (std::vector<std::string>{"0.5.2", "0.6.0"}));  // no download or staging left
}

// The package reaches the disk as it arrives: at every progress report the download file beside the versions
// already holds what was reported, so no copy of the whole package waits in memory.
TEST_F(UpdateFlow, TheDownloadIsWrittenToTheTreeAsItArrives) {
  std::string package = testing::good_package("new", 3u << 20);
  offer("0.6.0", package, "chunked");
  // The links under /proc/self/fd show resolved paths, so the prefix has to be canonical too, or a
  // symbolic link in the path to the tree would hide the match.
  std::string versions = std::filesystem::canonical(tree_.root() / "versions").string() + "/.download-";
  auto on_disk = [&]() -> std::optional<uint64_t> {
    // The install runs in this same process, so its download file is among these descriptors for
    // as long as it is open.
    for (auto const& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      // An entry may be gone by the time it is read, and the error code lets the search go on
      // where an exception would end the test.
      std::error_code ec;
      std::string target = std::filesystem::read_symlink(e.path(), ec);
      if (ec || !target.starts_with(versions)) continue;
      // Calling stat on the /proc entry reaches the open file itself, so the size is found even if
      // its name has already been removed from the folder.
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0) return uint64_t(st.st_size);
    }
    return std::nullopt;
  };
  auto h = hooks();
  int checked = 0;
  // This replaces the recording hook, so events_ stays empty here. The assertion inside leaves
  // just this callback, and the install goes on after a failure.
  h.emit = [&](std::string_view, std::string payload) {
    auto e = json::parse(payload);
    if (e["phase"] != "downloading") return;
    auto size = on_disk();
    ASSERT_TRUE(size) << "no download file beside the versions";
    // The file may be ahead of the report but not behind it: a report of 65536 bytes with 0 on
    // disk would mean that the data waits in memory.
    EXPECT_GE(*size, e["downloaded"].get<uint64_t>());
    ++checked;
  };
  EXPECT_EQ(install_update_and_restart(config_, h).state, "installed");
  // Without this count the test would pass even if no progress had ever been reported.
  EXPECT_GE(checked, 10);
  // The descriptor has to be closed when the install returns, or each update would leave one open.
  EXPECT_FALSE(on_disk());
}

TEST_F(UpdateFlow, WithoutContentLengthEveryTotalIsNull) {
  std::string package = testing::good_package("new", 60'000);
  offer("0.6.0", package, "chunked");
  auto answer = install_update_and_restart(config_, hooks());
  EXPECT_EQ(answer.state, "installed") << answer.notes.value_or("");
  ASSERT_GE(events_.size(), 2u);
  // This includes the installing event, although the full size is known by then and stands in its
  // downloaded field.
  for (auto const& e : events_) EXPECT_TRUE(e["total"].is_null()) << e.dump();
  EXPECT_EQ(events_.back()["downloaded"], package.size());
}

TEST_F(UpdateFlow, RefusedPackagesInstallNothing) {
  std::string package = testing::good_package();
  testing::MinisignKey other({7, 7, 7, 7, 7, 7, 7, 7});
  struct Case {
    char const* name;
    // The set-up runs inside the loop, since every case overwrites the same latest.json and must
    // publish right before its own install.
    std::function<void()> arrange;
    // True for the cases whose download completes: the signature is checked after the installing
    // event. Failures during the download must end without that event.
    bool installing_event;
    char const* note;  // a part of the answer's notes
  } const cases[] = {
      {"tampered package",
       [&] {
         // The offer is signed and served first, then the served file is replaced by a copy with
         // one bit changed in its middle byte. Manifest and signature still describe the original.
         offer("0.6.0", package);
         std::string changed = package;
         changed[changed.size() / 2] ^= 1;
         server_.put(release_package_name("0.6.0", "linux-x86_64"), changed);
       },
       true, "the update signature does not verify"},
      {"another key", [&] { publish({.version = "0.6.0", .package = package, .signer = &other}); }, true,
       "signed with a different key"},
      {"a legacy signature", [&] { publish({.version = "0.6.0", .package = package, .prehashed = false}); }, true,
       "legacy"},
      {"download cut", [&] { offer("0.6.0", testing::good_package("new", 200'000), "cut"); }, false, "failed"},
      {"download status", [&] { offer("0.6.0", package, "status/500"); }, false, "status 500"},
      {"too large", [&] { offer("0.6.0", package, "huge"); }, false, "larger than allowed"},
      {"a body that never ends", [&] { offer("0.6.0", package, "endless"); }, false, "larger than allowed"},
  };
  // The limit is 1048576 bytes, well above the 200,000 asked for in the cut case, so that one
  // fails for the cut and not for its size.
  config_.max_package_bytes = 1u << 20;
  for (auto const& c : cases) {
    // Events are counted for each case, so the earlier ones are dropped. The restart counter is
    // not reset, because it has to stay 0 through the whole loop.
    events_.clear();
    c.arrange();
    auto answer = install_update_and_restart(config_, hooks());
    EXPECT_EQ(answer.state, "error") << c.name;
    EXPECT_NE(answer.notes.value_or("").find(c.note), std::string::npos) << c.name << ": " << answer.notes.value_or("");
    EXPECT_EQ(answer.current_version, "0.5.2");
    // A failed install names no available version, even though the manifest offered one.
    EXPECT_FALSE(answer.available_version) << c.name;
    tree_.expect_untouched(c.name);
    EXPECT_EQ(restarts_, 0) << c.name;
    EXPECT_EQ(installing_events(), c.installing_event ? 1 : 0) << c.name;
  }
}

// A package signed for one release and offered as another (an old one as "9.9.9", the running one as newer, one
// of another machine, one whose signature names no file) installs nothing: what installs is what was signed.
TEST_F(UpdateFlow, OnlyTheSignedReleaseInstallsAsItsVersion) {
  std::string old_package = testing::good_package("old release");
  // In these cases the signature itself is valid for the bytes, so the refusal has to come from
  // comparing the signed name with the offer.
  struct Case {
    char const* name;
    Release release;
    char const* note;
  } const cases[] = {
      {"an old release offered as newer",
       {.version = "9.9.9", .package = old_package, .file = release_package_name("0.4.0", "linux-x86_64")},
       "is version 0.4.0, not the offered 9.9.9"},
      {"an old release under a newer name",
       {.version = "9.9.9", .package = old_package, .signed_file = release_package_name("0.4.0", "linux-x86_64")},
       "is for tolv-0.4.0-linux-x86_64.zip, not for the offered tolv-9.9.9-linux-x86_64.zip"},
      {"the running release offered again",
       {.version = "0.6.0", .package = old_package, .file = release_package_name("0.5.2", "linux-x86_64")},
       "is version 0.5.2, not the offered 0.6.0"},
      {"another machine's release",
       {.version = "0.6.0", .package = old_package, .file = release_package_name("0.6.0", "linux-aarch64")},
       "is not a release for linux-x86_64"},
      {"a signature that names no file",
       {.version = "0.6.0", .package = old_package, .comment = std::string("timestamp:1")},
       "does not name its package"},
      {"a file name without a version", {.version = "0.6.0", .package = old_package, .file = "tolv-latest-linux-x86_64.zip"},
       "does not carry a version"},
  };
  for (auto const& c : cases) {
    events_.clear();
    publish(c.release);
    auto answer = install_update_and_restart(config_, hooks());
    EXPECT_EQ(answer.state, "error") << c.name;
    EXPECT_NE(answer.notes.value_or("").find(c.note), std::string::npos) << c.name << ": " << answer.notes.value_or("");
    tree_.expect_untouched(c.name);
    EXPECT_EQ(restarts_, 0) << c.name;
  }
}

// A copy that cannot update itself says so before it asks the server anything.
TEST_F(UpdateFlow, ACopyThatCannotUpdateItselfDownloadsNothing) {
  offer("0.6.0", testing::good_package());
  auto h = hooks();
  // Only this hook is replaced, so the refusal can have no other cause than the missing install
  // root.
  h.install_root = []() -> Expected<std::filesystem::path, std::string> {
    return unexpected(std::string(kCannotSelfUpdate));
  };
  EXPECT_EQ(install_update_and_restart(config_, h),
            (UpdateStatus{"error", "0.5.2", std::nullopt, std::string(kCannotSelfUpdate)}));
  EXPECT_TRUE(events_.empty());
  // Not even the manifest may be requested, so the root has to be looked up before the update
  // check.
  EXPECT_TRUE(server_.requests().empty()) << server_.requests().front();
  // The program's own form: a test program is no installed copy.
  EXPECT_EQ(running_install_root().error(), kCannotSelfUpdate);
  // The same offer installs with the normal hooks, which shows that nothing was wrong with the
  // offer above.
  EXPECT_EQ(install_update_and_restart(config_, hooks()).state, "installed");  // the same offer, installed
}

TEST_F(UpdateFlow, AStalledServerTimesOutAndFreesTheNextInstall) {
  offer("0.6.0", testing::good_package("new", 100'000), "stall");
  auto started = std::chrono::steady_clock::now();
  auto answer = install_update_and_restart(config_, hooks());
  EXPECT_EQ(answer.state, "error");
  // The bound is loose on purpose for slow machines: it tells a timeout from a hang and does not
  // measure the timeout itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  offer("0.6.0", testing::good_package());
  // A failed install has to give up its claim on the single install slot, otherwise this call
  // would be told that one is in progress.
  EXPECT_EQ(install_update_and_restart(config_, hooks()).state, "installed");
}

TEST_F(UpdateFlow, OneInstallAtATime) {
  offer("0.6.0", testing::good_package("new", 100'000), "stall");
  // The first install holds its first progress report until the second has been refused: it is in progress
  // then, however slow the machine.
  std::promise<void> reporting, refused;
  auto first_hooks = hooks();
  // The flag lives in the callback, which is mutable for that reason. The first call finds false
  // and waits, and later calls find true and return at once, since a promise can be set and a
  // future taken just once.
  first_hooks.emit = [&, held = false](std::string_view, std::string) mutable {
    if (std::exchange(held, true)) return;
    reporting.set_value();
    refused.get_future().wait();
  };
  // The future is declared after the promises and the hooks, so it is destroyed before them. Its
  // destructor waits for the thread, which may still be using them.
  auto first = std::async(std::launch::async, [&] { return install_update_and_restart(config_, first_hooks); });
  // The limit keeps the test from hanging when the first install ends without reporting anything.
  bool reported = reporting.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (reported)
    EXPECT_EQ(install_update_and_restart(config_, hooks()),
              (UpdateStatus{"error", "0.5.2", std::nullopt, "update installation is already in progress"}));
  refused.set_value();  // before any way out: a late first report must not wait for ever
  ASSERT_TRUE(reported) << "the first install never reported progress";
  // The stalled server makes the first install fail in the end. Waiting for it here also frees the
  // slot for the install below.
  EXPECT_EQ(first.get().state, "error");
  offer("0.6.0", testing::good_package());
  EXPECT_EQ(install_update_and_restart(config_, hooks()).state, "installed");
}

TEST_F(UpdateFlow, NoUpdateMeansNoDownloadAndNoEvents) {
  config_.endpoints = {server_.url("/status/204/latest.json")};
  EXPECT_EQ(install_update_and_restart(config_, hooks()),
            (UpdateStatus{"idle", "0.5.2", std::nullopt, std::nullopt}));
  // Without an offer there is neither a downloading nor an installing event, so a listener sees no
  // progress start that would never finish.
  EXPECT_TRUE(events_.empty());
  tree_.expect_untouched();
}

TEST_F(UpdateFlow, DownloadLimits) {
  server_.put("ten", std::string(10'000, 'a'));
  // The body is 10,000 bytes and the limit 4096. The chunked route announces no length, so the
  // limit has to be applied to the bytes as they arrive.
  auto capped = https_get(config_, server_.url("/chunked/ten"), "application/octet-stream", 4096,
                          std::chrono::seconds(5));
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().find("larger than allowed"), std::string::npos);
  // A body of exactly the limit is allowed, so the bound is inclusive: 10,000 of 10,000 bytes
  // pass.
  auto whole = https_get(config_, server_.url("/files/ten"), "application/octet-stream", 10'000,
                         std::chrono::seconds(5));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body.size(), 10'000u);
  // The throw-away certificate is trusted only when configured.
  auto config = config_;
  // The system's root certificates take the place of the test certificate in a copy of the
  // configuration. The address served a moment ago must now fail, and the address and size limit
  // are the same as before.
  config.trusted_roots_pem = testing::read_whole("/etc/ssl/certs/ca-certificates.crt");
  EXPECT_FALSE(https_get(config, server_.url("/files/ten"), "*/*", 10'000, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace tolv::update_service
