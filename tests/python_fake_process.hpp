#pragma once
// A fake service written in Python, run as a child on 127.0.0.1: started with its arguments, it prints
// "PORT <n>" once it listens, and leaves when its standard input closes (or on SIGTERM). Failures throw.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolv::testing {

class PythonFakeProcess {
 public:
  PythonFakeProcess(std::string const& script, std::vector<std::string> const& args, std::string const& what) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    std::vector<char const*> argv{"python3", script.c_str()};
    for (auto const& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execvp("python3", const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.rfind("PORT ", 0) != 0) {
      stop();
      throw std::runtime_error(what + " did not start: " + line);
    }
    base_ = "https://127.0.0.1:" + line.substr(5);
  }
  ~PythonFakeProcess() { stop(); }
  PythonFakeProcess(PythonFakeProcess const&) = delete;
  PythonFakeProcess& operator=(PythonFakeProcess const&) = delete;

  // "https://127.0.0.1:<port>"
  std::string const& base() const { return base_; }

 private:
  void stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  std::string base_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

}  // namespace tolv::testing
