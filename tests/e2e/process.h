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

// The built programs, named by the build.
std::string ProgramPath(const std::string& name);

}  // namespace e2e
