// The door server's tests: molvan-doord run for real on a configuration in
// a scratch directory, on ports the kernel picks (read from its log), and
// callers that dial it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testing.h"

namespace doord::testing {

using Clock = std::chrono::steady_clock;

inline std::string Bin(const std::string& name) { return std::string(MOLVAN_BIN_DIR) + "/" + name; }

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until pred() holds, looking every 20 ms; pred() at the end.
inline bool Eventually(const std::function<bool()>& pred, int timeoutMs = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (Clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A caller: a TCP connection to the server, from 127.0.0.1 or another
// loopback address, reading what arrives.
class Dialer {
 public:
  explicit Dialer(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Dialer() {
    if (fd_ >= 0) close(fd_);
  }
  Dialer(const Dialer&) = delete;
  Dialer& operator=(const Dialer&) = delete;

  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) { (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void ShutWrite() { shutdown(fd_, SHUT_WR); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reads for up to timeoutMs; false when the server has hung up.
  bool ReadSome(int timeoutMs) {
    if (closed_ || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    got_.append(buf, size_t(n));
    return true;
  }
  bool WaitFor(const std::string& text, int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got_.find(text) == std::string::npos) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0 || !ReadSome(left)) return got_.find(text) != std::string::npos;
    }
    return true;
  }
  // Reads until the server hangs up; true when it did within the time.
  bool WaitForHangUp(int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) return false;
      ReadSome(left);
    }
    return true;
  }
  const std::string& Got() const { return got_; }
  bool HungUp() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false, closed_ = false;
  std::string got_;
};

// The testdoor's first line: "testdoor node N name NAME board ..."; node 0
// when it has not come.
inline int NodeOf(const std::string& got) {
  const size_t at = got.find("testdoor node ");
  return at == std::string::npos ? 0 : std::atoi(got.c_str() + at + 14);
}

// molvan-doord on a configuration written into a scratch directory, which
// holds the state, the door's data directory (data/) and the log.
class DoordProcess {
 public:
  explicit DoordProcess(testing_support::ScratchDir& dir) : dir_(dir) {
    mkdir(dir_.file("data").c_str(), 0700);
  }
  // The server stops as at a sysop's SIGTERM, cleanly (under the
  // sanitizers: without a report).
  ~DoordProcess() {
    const int status = Kill(SIGTERM);
    if (status != -1) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << Log();
    }
  }

  std::string ConfigPath() const { return dir_.file("doord.toml"); }
  std::string LogPath() const { return dir_.file("doord.log"); }
  std::string State() const { return dir_.file("state"); }
  std::string Data() const { return dir_.file("data"); }

  // Writes the configuration: the head (state, log) and then `body`.
  void Configure(const std::string& body) {
    {
      std::ofstream out(ConfigPath());
      out << "state = \"" << State() << "\"\nlog = \"" << LogPath() << "\"\n" << body;
    }
    chmod(ConfigPath().c_str(), 0600);  // it may hold board passwords
  }

  // The test door on `nodes` nodes from `first`, for the configuration.
  std::string TestDoor(const std::string& name, int nodes, int first = 1, const std::string& extra = "") const {
    return "[[door]]\nname = \"" + name + "\"\ncommand = [\"" + Bin("doord_testdoor") +
           "\", \"{dropfile}\", \"{node}\"]\nnodes = " + std::to_string(nodes) +
           "\nfirst_node = " + std::to_string(first) + "\ndirectory = \"" + Data() + "\"\n" + extra;
  }

  // Starts the server and waits until it serves; false when it does not.
  bool Start(const std::map<std::string, std::string>& env = {}) {
    const size_t logged = ReadWhole(LogPath()).size();
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      const int err = open(dir_.file("doord.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(err, 1);
      dup2(err, 2);
      const std::string program = Bin("molvan-doord");
      execl(program.c_str(), program.c_str(), "--config", ConfigPath().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const bool up = Eventually([&] {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      return ReadWhole(LogPath()).find(" serves ", logged) != std::string::npos;
    });
    if (pid_ < 0 || !up) return false;
    // Its listeners' ports, as this start logged them.
    ports_.clear();
    std::istringstream lines(ReadWhole(LogPath()).substr(logged));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("listening: ");
      const size_t port = line.find(" port ");
      if (at != std::string::npos && port != std::string::npos) ports_.push_back(std::atoi(line.c_str() + port + 6));
    }
    return true;
  }
  int Port(size_t i = 0) const { return i < ports_.size() ? ports_[i] : 0; }

  // Ends the server with sig and reaps it; its exit status.
  int Kill(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t Pid() const { return pid_; }
  // The log, and what the server said on standard error.
  std::string Log() const { return ReadWhole(LogPath()) + ReadWhole(dir_.file("doord.err")); }
  bool LogHas(const std::string& text, int timeoutMs = 10000) const {
    return Eventually([&] { return Log().find(text) != std::string::npos; }, timeoutMs);
  }

 private:
  testing_support::ScratchDir& dir_;
  pid_t pid_ = -1;
  std::vector<int> ports_;
};

}  // namespace doord::testing
