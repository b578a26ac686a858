/*
 * Runs a local HTTPS update server for a test and builds the client settings that reach it. The
 * constructor makes a scratch folder, has openssl write a key and a certificate, and starts the
 * Python script with their paths. A test then places files with put, hands config to the code
 * under test and reads requests to see what was fetched. Files and the request log pass through
 * the scratch folder, so the server has to end before the folder is removed.
 */
#pragma once
// fake_updates.py on 127.0.0.1 with a throw-away certificate, serving the files of a scratch folder.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "update_service/update_config.hpp"

#include "python_fake_process.hpp"

namespace tolv::testing {

// A file that cannot be opened gives an empty string and no error, so requests returns an empty
// list while there is no log.
inline std::string read_whole(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void write_whole(std::filesystem::path const& path, std::string const& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FakeUpdates {
 public:
  FakeUpdates() {
    char pattern[] = "/tmp/tolv-fake-updates-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no scratch folder");
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "www");
    // The client connects by IP address, so the certificate has to name that address in
    // subjectAltName; a common name is not enough for the check. -nodes leaves the key without a
    // passphrase, which nobody could type here. The output is hidden, so the exit code is the only
    // sign of failure.
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                      (dir_ / "key.pem").string() + "' -out '" + (dir_ / "cert.pem").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    // The certificate is self-signed, so the client can use it as its own trust root.
    certificate_ = read_whole(dir_ / "cert.pem");
    // Without the variable the script is looked up from the current folder, so the test must then
    // start in the source root.
    char const* source = std::getenv("TOLV_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") + "/tests/update_service/fake_updates.py";
    std::string cert = dir_ / "cert.pem", key = dir_ / "key.pem", www = dir_ / "www";
    process_ = std::make_unique<PythonFakeProcess>(script, std::vector<std::string>{cert, key, www}, "the fake server");
    base_ = process_->base();
  }
  ~FakeUpdates() {
    process_.reset();  // the fake ends before its folder goes
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  FakeUpdates(FakeUpdates const&) = delete;
  FakeUpdates& operator=(FakeUpdates const&) = delete;

  std::string url(std::string const& path) const { return base_ + path; }
  // An existing file of that name is replaced, which lets a test change what is served while the
  // server runs.
  void put(std::string const& name, std::string const& body) const { write_whole(dir_ / "www" / name, body); }
  // The paths asked for so far, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> paths;
    std::string text = read_whole(dir_ / "requests");
    // Only lines closed by a newline count, so a path still being written is left out: "/a", a
    // newline and "/b" give just "/a".
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      paths.push_back(text.substr(start, end - start));
    return paths;
  }
  std::filesystem::path const& dir() const { return dir_; }

  // The key comes from the caller, so a test can pair the same server with a matching or a
  // different key.
  update_service::UpdateConfig config(std::string const& pubkey_base64) const {
    update_service::UpdateConfig config;
    config.endpoints = {url("/files/latest.json")};
    config.pubkey_base64 = pubkey_base64;
    config.trusted_roots_pem = certificate_;
    config.current_version = "0.5.2";
    config.target = "linux-x86_64";
    // These limits are short so that a test with a stalled server ends within seconds. The
    // low-speed time of 2 seconds lies below the 5-second limits, so a stall can be noticed before
    // those run out.
    config.connect_timeout = std::chrono::milliseconds(3000);
    config.low_speed_time = std::chrono::seconds(2);
    config.manifest_timeout = std::chrono::milliseconds(5000);
    config.download_timeout = std::chrono::milliseconds(5000);
    return config;
  }

 private:
  std::filesystem::path dir_;
  std::string certificate_;
  std::string base_;
  // A pointer, because the process can start only after the certificate files exist, and because
  // the destructor must end it before the folder goes.
  std::unique_ptr<PythonFakeProcess> process_;
};

}  // namespace tolv::testing
