/*
 * Reads the leading switch and value pairs of the command line; FindSwitch and
 * FirstArgumentAfterSwitches walk them by the same rule and must stay in step.
 */
#include "pc/dos/switches.h"

#include <cctype>

#include "pc/dos/system.h"

namespace pc {
namespace {

// The letter of a switch argument, or 0.
char SwitchLetter(const std::string& arg) {
  if (arg.size() != 2 || arg[0] != '-' || !std::isalpha(static_cast<unsigned char>(arg[1]))) return 0;
  return char(std::toupper(static_cast<unsigned char>(arg[1])));
}

}  // namespace

bool FindSwitch(char letter, std::string& value) {
  letter = char(std::toupper(static_cast<unsigned char>(letter)));
  bool found = false;
  // For "-D A -d B" the walk goes on after the first match, so value ends as B.
  for (int i = 1; i <= ParamCount() && SwitchLetter(ParamStr(i)) != 0; i += 2) {
    if (SwitchLetter(ParamStr(i)) != letter) continue;
    found = true;
    value = ParamStr(i + 1);
  }
  return found;
}

bool DropFileNamed() {
  std::string path;
  return FindSwitch('D', path) || !GetEnv("MOLVAN_DROPFILE").empty();
}

int FirstArgumentAfterSwitches() {
  // A lone "-D" gives 3 although ParamCount is 1, so compare the result with ParamCount before
  // using it.
  int i = 1;
  while (i <= ParamCount() && SwitchLetter(ParamStr(i)) != 0) i += 2;
  return i;
}

}  // namespace pc
