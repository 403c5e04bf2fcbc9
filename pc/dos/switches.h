// Switches before a program's own arguments, the way boards start doors:
// "-D PATH" or "-W WIRING", a dash and one letter (in either case) with its
// value as the next argument. The switches end at the first argument that
// is not one, so a negative number ("-1") is an argument, not a switch.
#pragma once

#include <string>

namespace pc {

// True when the switch is given; value is the last one given (empty when
// the command line ends after the letter).
bool FindSwitch(char letter, std::string& value);
// The ParamStr index of the first argument after the switches (1 when
// there are none).
int FirstArgumentAfterSwitches();
// True when the board names its drop file: "-D PATH" or MOLVAN_DROPFILE.
bool DropFileNamed();

}  // namespace pc
