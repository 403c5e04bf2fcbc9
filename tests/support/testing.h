// Test support for the kit: a scratch board directory, the exit seam, and a
// fresh kit for each test.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

// A fresh temporary directory, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // The whole content of a file under the directory ("" when missing).
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Runs fn with the exit seam set; returns the exit code it ended with, or
// -1 when it returned normally.
int RunToExit(const std::function<void()>& fn);

// Back to program start: session globals zeroed, a 25-row console with the
// cursor at the top left, an empty keyboard, the ANSI interpreter reset,
// the host clock, no termination request; MOLVAN and the drive mappings
// unset.
void ResetKit();

// The text of screen row `row` (from 1), 80 characters, as the local
// screen shows it (characters only).
std::string ScreenRow(int row);
// The attribute of the cell at column, row (from 1).
unsigned ScreenAttr(int col, int row);

}  // namespace testing_support

#include <vector>

namespace testing_support {

// Sets the command line as DOS gives it: ParamStr(0) the program, then args.
void SetArgs(const std::vector<std::string>& args);

}  // namespace testing_support
