#pragma once
// The radio library's dummy radio behind a rigctld of the test's own, on a
// free loopback port, and rigctl to ask it things from outside as another
// program sharing the radio would. Not started (available() false) when
// rigctld is not installed: the test skips then.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace test_support {

class DummyRigctld {
 public:
  DummyRigctld() {
    if (std::system("command -v rigctld >/dev/null 2>&1 && command -v rigctl >/dev/null 2>&1") != 0) return;
    port_ = free_port();
    if (port_ == 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready when it answers (within 5 s).
    for (int i = 0; i < 100; ++i) {
      if (!ask("f").empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
  }
  ~DummyRigctld() { stop(); }
  DummyRigctld(const DummyRigctld&) = delete;
  DummyRigctld& operator=(const DummyRigctld&) = delete;

  bool available() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string address() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }
  // rigctl's answer to the commands, lines joined by spaces; empty on failure.
  std::string ask(const std::string& commands) const {
    const std::string cmd = "rigctl -m 2 -r 127.0.0.1:" + std::to_string(port_) + " " + commands + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    for (int c; (c = std::fgetc(p)) != EOF;) out += c == '\n' ? ' ' : static_cast<char>(c);
    if (pclose(p) != 0) return {};
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

 // A loopback port nothing listens on now; 0 when none can be had.
  static int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }
 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace test_support
