/*
 * Builds the surroundings a kit test runs in: scratch files on disk, a way to catch a program's
 * exit, and views of the screen in video memory. ResetKit puts shared process state back to its
 * start, so a test calls it before the code it exercises; ScreenRow and ScreenAttr then read what
 * that code left on the screen.
 */
#include "tests/support/testing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/core/session.h"
#include "kit/output/ansi.h"
#include "kit/output/expand.h"
#include "kit/serial/sendwait.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

using namespace molvan;

namespace testing_support {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "molvan-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made ? made : "";
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the test program.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool ScratchDir::exists(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

int RunToExit(const std::function<void()>& fn) {
  // Has an exit throw ProgramExit, which unwinds fn and brings its code back here instead of
  // ending the test program.
  pc::SetExitThrows(true);
  try {
    fn();
  } catch (const pc::ProgramExit& e) {
    return e.code;
  }
  return -1;
}

void ResetKit() {
  ResetSessionGlobals();
  pc::ConsoleReset(25);
  pc::KeyboardClear();
  AnsiReset();
  ResetColourInForce();
  pc::ResetClock();
  pc::ResetTerminationRequests();
  SendWaitReset();
  unsetenv("MOLVAN");
  unsetenv("MOLVAN_DROPFILE");
  unsetenv("MOLVAN_DOORDIR");
  for (char d = 'A'; d <= 'Z'; ++d) unsetenv((std::string("MOLVAN_DRIVE_") + d).c_str());
}

std::string ScreenRow(int row) {
  const uint8_t* v = pc::VideoMemory();
  std::string s;
  // A cell is two bytes, character then attribute: row 2 starts at byte (1 * 80 + 0) * 2 = 160.
  for (int c = 0; c < pc::kScreenColumns; ++c) s += char(v[((row - 1) * pc::kScreenColumns + c) * 2]);
  return s;
}

unsigned ScreenAttr(int col, int row) {
  const uint8_t* v = pc::VideoMemory();
  return v[((row - 1) * pc::kScreenColumns + (col - 1)) * 2 + 1];
}

}  // namespace testing_support

namespace testing_support {

void SetArgs(const std::vector<std::string>& args) {
  std::vector<std::string> all{"DOOR.EXE"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  pc::SetCommandLine(int(argv.size()), argv.data());
}

}  // namespace testing_support
