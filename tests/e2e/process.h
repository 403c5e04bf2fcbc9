// Running the real programs: a child process with arguments, environment
// changes, a working directory and optional standard input, its output
// and exit code collected.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exitCode = -1;   // the exit code, or 128 + signal number
  std::string out;     // standard output
  std::string err;     // standard error
};

struct RunOptions {
  std::vector<std::string> args;
  // Variables set (or, with std::nullopt, removed) on top of this process's.
  std::map<std::string, std::optional<std::string>> env;
  std::string cwd;
  std::string input;
  int timeoutSeconds = 60;
};

RunResult Run(const std::string& program, const RunOptions& options);

// A program started and left running while the test drives it (its caller
// on a line, keys in a terminal). Standard output and error are gathered
// in files; standard input is empty.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  bool Started() const { return pid_ > 0; }
  // Waits for the end: the exit code (128 + signal), or -1 after the time,
  // when the program is killed.
  int Wait(int timeoutSeconds = 30);
  void Signal(int sig);
  std::string Out() const;
  std::string Err() const;
  int pid() const { return pid_; }

 private:
  friend Child Start(const std::string& program, const RunOptions& options);
  int pid_ = -1;
  int status_ = -1;
  std::string outFile_, errFile_;
};
Child Start(const std::string& program, const RunOptions& options);

// CPU time (user and system, all threads) of a running process, in clock
// ticks; -1 when it cannot be read.
long CpuTicks(int pid);

// The built programs, named by the build.
std::string ProgramPath(const std::string& name);

}  // namespace e2e
