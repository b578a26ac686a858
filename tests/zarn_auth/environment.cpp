// The whole program's set-up: no proxy may route the fake's loopback traffic, and everything the program writes
// to stderr is kept and searched for the fake's secrets before it is shown.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "zarn_auth/service_test.hpp"

namespace tolv::testing {
namespace {

class ServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    for (char const* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    char pattern[] = "/tmp/tolv-stderr-XXXXXX";
    captured_ = ::mkstemp(pattern);
    path_ = pattern;
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(captured_, 2);
    fake_zarn();
  }
  void TearDown() override {
    auto secrets = fake_secrets();
    std::fflush(stderr);
    ::dup2(saved_, 2);
    std::string text = read_all(path_);
    ::unlink(path_.c_str());
    std::fputs(text.c_str(), stderr);
    expect_no_secret_in("stderr", text, secrets);
    fake_zarn_slot().reset();
  }

 private:
  int captured_ = -1;
  int saved_ = -1;
  std::string path_;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

}  // namespace
}  // namespace tolv::testing
