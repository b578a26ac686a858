#pragma once
// The base of the tests that talk to the fake service: a fresh fake state and data folder per test, and after
// each test a scan of the data folder for any token or code the fake handed out or saw.
#include <filesystem>
#include <memory>

#include "support/temp_dir.hpp"
#include "zarn_auth/fake_service.hpp"
#include "zarn_auth/session_store.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::testing {

// Every secret the fake knows; none may appear in a file or in what the program printed.
inline std::vector<std::string> fake_secrets() {
  std::vector<std::string> out;
  for (auto& s : fake_zarn().control("secrets")) out.push_back(s.get<std::string>());
  return out;
}

inline void expect_no_secret_in(std::string const& what, std::string const& bytes,
                                std::vector<std::string> const& secrets) {
  for (auto const& secret : secrets)
    EXPECT_EQ(bytes.find(secret), std::string::npos) << "a secret of the fake appears in " << what;
}

// The AI time-out of roomy_config().
inline constexpr std::chrono::milliseconds kRoomyAiTimeout{120'000};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    data = dir.mkdir("data/com.quorbitlab.tolv");
    sessions = make_sessions(fake().config(&opened));
  }
  void TearDown() override {
    sessions.reset();  // waits for checks still running
    auto secrets = fake_secrets();
    for (auto const& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file()) expect_no_secret_in(entry.path(), read_all(entry.path()), secrets);
  }

  std::unique_ptr<zarn_auth::ZarnSessions> make_sessions(zarn_auth::ServiceConfig config) {
    std::string folder = data;
    return std::make_unique<zarn_auth::ZarnSessions>(std::move(config),
                                                     [folder]() -> AppResult<std::string> { return folder; });
  }
  // The fake's settings with an AI time-out that no loaded machine reaches: for answers of many megabytes (an
  // ASan build on a busy machine needs seconds for them), and for cases bounded well inside it.
  zarn_auth::ServiceConfig roomy_config() {
    auto config = fake().config(&opened);
    config.timeouts.ai_request = kRoomyAiTimeout;
    return config;
  }
  FakeZarn& fake() { return fake_zarn(); }
  std::string base() { return fake().base(); }
  bool session_files_exist() {
    return std::filesystem::exists(zarn_auth::session_file_path(data, base())) ||
           std::filesystem::exists(zarn_auth::session_key_path(data, base()));
  }
  // Signs in through the poll with tokens the fake makes for `email`; answers the status.
  records::ZarnAuthStatus sign_in(std::string const& email = "user@example.test") {
    std::string code(64, 'a');
    fake().control("signin", {{"code", code}, {"email", email}});
    auto status = sessions->poll_sign_in(code);
    EXPECT_TRUE(status.has_value()) << (status ? "" : status.error().message());
    return status ? *status : records::ZarnAuthStatus{};
  }

  TempDir dir;
  std::string data;
  std::vector<std::string> opened;
  std::unique_ptr<zarn_auth::ZarnSessions> sessions;
};

}  // namespace tolv::testing
