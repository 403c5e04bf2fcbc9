// A caller on a pseudo-terminal, as boards and ssh give a door one: the
// door's standard input, output and error and its controlling terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The caller on a pseudo-terminal that the board set up in cooked mode (echo,
// Ctrl-C a signal, CR to LF, LF to CR LF) as the door's standard input,
// output and error and its controlling terminal: the door makes it raw for
// the session and gives it back cooked at the end.
class CookedPty {
 public:
  explicit CookedPty(int columns = 80, int rows = 25) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    termios t{};
    tcgetattr(slave_, &t);
    t.c_lflag |= ECHO | ICANON | ISIG;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave_, TCSANOW, &t);
    winsize ws{uint16_t(rows), uint16_t(columns), 0, 0};
    ioctl(slave_, TIOCSWINSZ, &ws);
  }
  ~CookedPty() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool ok() const { return master_ >= 0; }
  int slave() const { return slave_; }
  // A new window size, as the board (or the caller's ssh client) sets it:
  // the kernel tells the door's session.
  void Resize(int columns, int rows) {
    winsize ws{uint16_t(rows), uint16_t(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  // Starts the program in its own session with the terminal as its own.
  void Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env, const std::string& cwd) {
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    unsetenv("MOLVAN");
    unsetenv("MOLVAN_COM1");
    unsetenv("MOLVAN_CONSOLE");
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Reads what the door wrote until `text` stands in it (from `from` on).
  bool WaitFor(const std::string& text, int timeoutMs = 10000, size_t from = 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received_.find(text, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      received_.append(buf, size_t(n));
    }
    return true;
  }
  void Send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // The exit code, or -1 when it did not end in time.
  int Wait(int timeoutMs = 15000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      char buf[4096];
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && read(master_, buf, sizeof buf) > 0) continue;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
  const std::string& Received() const { return received_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  int pid_ = -1;
  std::string received_;
};

}  // namespace e2e
