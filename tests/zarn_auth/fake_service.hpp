#pragma once
// The fake Zarn service for the tests and benchmarks: a throw-away certificate made with the openssl tool,
// fake_zarn.py started on 127.0.0.1 with it, steered through its /__control/ routes. Failures throw.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "zarn_auth/http_request.hpp"
#include "zarn_auth/service_config.hpp"

#include "python_fake_process.hpp"

namespace tolv::testing {

using nlohmann::json;

inline std::string file_text(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A self-signed certificate for 127.0.0.1 with its key, in `dir`. Answers the certificate's PEM text.
inline std::string make_certificate(std::string const& dir, std::string const& name) {
  std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                    "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                    dir + "/" + name + ".key' -out '" + dir + "/" + name + ".pem' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  return file_text(dir + "/" + name + ".pem");
}

class FakeZarn {
 public:
  FakeZarn() {
    char pattern[] = "/tmp/tolv-fake-zarn-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no scratch folder");
    dir_ = pattern;
    certificate_ = make_certificate(dir_, "fake");
    other_certificate_ = make_certificate(dir_, "other");
    char const* source = std::getenv("TOLV_SOURCE_DIR");
#ifdef TOLV_SOURCE_ROOT
    if (!source) source = TOLV_SOURCE_ROOT;
#endif
    std::string script = std::string(source ? source : ".") + "/tests/zarn_auth/fake_zarn.py";
    std::string cert = dir_ + "/fake.pem", key = dir_ + "/fake.key";
    process_ = std::make_unique<PythonFakeProcess>(script, std::vector<std::string>{cert, key}, "the fake service");
    base_ = process_->base();
  }
  ~FakeZarn() {
    process_.reset();  // the fake ends before its folder goes
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakeZarn(FakeZarn const&) = delete;
  FakeZarn& operator=(FakeZarn const&) = delete;

  std::string const& base() const { return base_; }
  std::string const& certificate() const { return certificate_; }
  std::string const& other_certificate() const { return other_certificate_; }

  // The fake's address and certificate, short time-outs, and an opener that records instead of opening.
  zarn_auth::ServiceConfig config(std::vector<std::string>* opened = nullptr) const {
    zarn_auth::ServiceConfig config;
    config.base_url = base_;
    config.trusted_roots_pem = certificate_;
    config.timeouts.poll = std::chrono::milliseconds(2000);
    config.timeouts.refresh = std::chrono::milliseconds(2000);
    config.timeouts.ai_request = std::chrono::milliseconds(2000);
    config.timeouts.session_check = std::chrono::milliseconds(1500);
    config.now_seconds = zarn_auth::system_now_seconds;
    config.open_uri = [opened](std::string const& uri) {
      if (opened) opened->push_back(uri);
      return true;
    };
    return config;
  }

  json control(std::string const& name, json const& args = json::object()) const {
    auto config = this->config();
    // Scripts of many megabytes go this way: the bound only stops a fake that hangs.
    auto request = zarn_auth::ServiceRequest::start(config, "POST", base_ + "/__control/" + name,
                                                     std::chrono::seconds(120));
    if (!request) throw std::runtime_error("bad control address");
    request->json_body(args.dump());
    auto response = request->send(64 << 20);
    if (!response) throw std::runtime_error("the fake service did not answer " + name);
    return json::parse(response->body);
  }
  void reset() const { control("reset"); }
  void script(std::string const& route, json answers) const {
    control("script", {{"route", route}, {"answers", std::move(answers)}});
  }
  // The requests the client made, oldest first, optionally only those to `path`.
  std::vector<json> requests(std::string const& path = "") const {
    std::vector<json> out;
    for (auto& entry : control("requests"))
      if (path.empty() || entry["path"] == path) out.push_back(entry);
    return out;
  }
  // Requests to `route` are logged, then answered only once released: the test acts while one is in flight.
  void hold(std::string const& route) const { control("hold", {{"route", route}}); }
  void release(std::string const& route) const { control("release", {{"route", route}}); }
  // Waits until a request to `route` has arrived; the bound only stops a hung run.
  bool wait_for_request(std::string const& route) const {
    for (int i = 0; i < 1500; ++i) {
      if (!requests(route).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string dir_;
  std::string certificate_;
  std::string other_certificate_;
  std::string base_;
  std::unique_ptr<PythonFakeProcess> process_;
};

// The one fake of the test program, made on first use and ended by the test environment.
inline std::unique_ptr<FakeZarn>& fake_zarn_slot() {
  static std::unique_ptr<FakeZarn> fake;
  return fake;
}
inline FakeZarn& fake_zarn() {
  if (!fake_zarn_slot()) fake_zarn_slot() = std::make_unique<FakeZarn>();
  return *fake_zarn_slot();
}

}  // namespace tolv::testing
