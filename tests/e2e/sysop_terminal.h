// The sysop's terminal for end-to-end tests: a program run in a private
// tmux server (its own socket, no user configuration) on an 80x25 pane,
// keys typed there as a person types them, and the pane read back as text.
//
// The pane stays after the program has ended, so a test reads the last
// picture. The program runs under a shell that writes its exit code to a
// file: tmux 3.3a now and then misses the end of its pane's process (the
// exit status never shows in #{pane_dead_status}), the shell never does.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

namespace e2e {

// The text in single quotes for /bin/sh.
inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

class SysopTerminal {
 public:
  // dir holds the server's socket, its configuration and the exit-code
  // file; it must exist and outlive the terminal.
  explicit SysopTerminal(const std::string& dir)
      : socket_(dir + "/tmux.sock"), conf_(dir + "/tmux.conf"), exitFile_(dir + "/tmux.exit") {
    std::ofstream(conf_) << "set -g remain-on-exit on\nset -g status off\n";
  }
  ~SysopTerminal() { Tmux("kill-server"); }
  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;

  // Runs the shell command `command` in a fresh pane, followed by the
  // record of its exit status for ExitCode (a command that ends in exec
  // leaves no record). True when tmux started it.
  bool Start(const std::string& command) {
    std::remove(exitFile_.c_str());
    std::string script = command + "\necho $? > " + ShellQuote(exitFile_ + ".new") + " && mv " +
                         ShellQuote(exitFile_ + ".new") + " " + ShellQuote(exitFile_);
    int rc = std::system(("tmux -S " + ShellQuote(socket_) + " -f " + ShellQuote(conf_) +
                          " new-session -d -x 80 -y 25 -s door " + ShellQuote(script) + " >/dev/null 2>&1")
                             .c_str());
    return rc == 0;
  }
  // Keys by tmux's names: "F1", "M-h", "Escape", "Enter".
  void Keys(std::initializer_list<std::string> keys) {
    std::string args = "send-keys -t door";
    for (auto& k : keys) args += " " + ShellQuote(k);
    Tmux(args);
  }
  // Text typed character by character, taken literally.
  void Type(const std::string& text) { Tmux("send-keys -t door -l " + ShellQuote(text)); }
  // The pane's text, rows joined with "\n".
  std::string Screen() { return Tmux("capture-pane -p -t door"); }
  bool WaitForText(const std::string& text, int timeoutMs = 10000) {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeoutMs);
  }
  // The process id of the pane's own process (the shell that runs the
  // command, or what it exec'd); -1 when unknown.
  int Pid() {
    std::string s = Tmux("display-message -p -t door '#{pane_pid}'");
    return s.empty() ? -1 : std::atoi(s.c_str());
  }
  // The process id of the program: the first child of the pane's process;
  // -1 when there is none.
  int ProgramPid() {
    int sh = Pid();
    if (sh <= 0) return -1;
    std::ifstream children("/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children");
    int pid = -1;
    return children >> pid ? pid : -1;
  }
  // The program's exit code once it has ended, else -1.
  int ExitCode() {
    std::ifstream f(exitFile_);
    int code = -1;
    return f >> code ? code : -1;
  }
  bool Ended() { return ExitCode() >= 0; }
  // Waits for the program's end: its exit code, or -1 when it still runs.
  int WaitForExit(int timeoutMs = 15000) {
    int code = -1;
    WaitUntil([&] { return (code = ExitCode()) >= 0; }, timeoutMs);
    return code;
  }

  template <typename Pred>
  static bool WaitUntil(Pred pred, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return pred();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  // Runs "tmux -S socket args"; its standard output.
  std::string Tmux(const std::string& args) {
    std::string out;
    FILE* p = popen(("tmux -S " + ShellQuote(socket_) + " " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }

  std::string socket_, conf_, exitFile_;
};

}  // namespace e2e
