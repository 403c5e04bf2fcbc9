// A door's command line: the program and its arguments as the
// configuration lists them, with placeholders filled in for each caller.
// No shell ever sees it, and nothing the caller sent reaches it: the
// caller's name travels in the drop files only.
//
//   {dropfile}   the node's DOOR32.SYS      {doorsys}   the node's DOOR.SYS
//   {node}       the node number            {handle}    the caller's socket in the door
//   {wiring}     the kit's -W for the caller's line: fd:N,raw for rlogin and
//                the browser, fd:N,telnet for telnet
//   {nodedir}    the node's directory       {directory} the door's data directory
//   {minutes}    the caller's time
//
// "{{" and "}}" stand for a brace.
#pragma once

#include <string>
#include <string_view>

namespace doord {

struct Placeholders {
  std::string dropfile, doorsys, node, handle, wiring, nodedir, directory, minutes;
};

// False with the reason when arg names an unknown placeholder or has an
// unmatched brace.
bool CheckPlaceholders(std::string_view arg, std::string& why);

// arg with its placeholders filled in. REQUIRES: CheckPlaceholders(arg).
std::string ExpandPlaceholders(std::string_view arg, const Placeholders& values);

}  // namespace doord
