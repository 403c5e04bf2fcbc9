// Environment and command line.

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/dos/system.h"

namespace pc {
namespace {

std::vector<std::string> arguments;

}  // namespace

std::string GetEnv(std::string_view name) {
  // The copy gives getenv the terminating zero that a string_view need not have.
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

bool HasEnv(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

void SetCommandLine(int argc, char** argv) {
  arguments.clear();
  // Copied, so argv need not outlive the call; a null entry becomes an empty string and later
  // indexes stay put.
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
}

// Without the check, an empty list would give -1.
int ParamCount() { return arguments.empty() ? 0 : static_cast<int>(arguments.size()) - 1; }

std::string ParamStr(int i) {
  if (i < 0 || i >= static_cast<int>(arguments.size())) return std::string();
  return arguments[i];
}

}  // namespace pc
