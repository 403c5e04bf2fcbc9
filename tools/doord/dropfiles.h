// The drop files a door gets in its node's directory: DOOR32.SYS with the
// caller's socket as its handle, and DOOR.SYS for doors that read that
// one. Both are plain text with CR LF line ends, the caller's name in code
// page 437 (callername.h: no control characters, so no field can spill
// into the next line). No password is ever written.
#pragma once

#include <ctime>
#include <string>

namespace doord {

struct DropFacts {
  std::string name;       // the caller, code page 437
  std::string board;      // the board that sent the caller ("" for a guest)
  std::string sysop;      // the server's name, for DOOR.SYS's sysop line
  int node = 1;
  int minutes = 60;
  long speed = 0;         // 0: the default for a socket
  int handle = 3;         // the socket's descriptor in the door
  std::string nodeDir;    // for DOOR.SYS's paths
};

// The 11 lines of DOOR32.SYS: comm type 2, the handle, the speed, the
// board, the caller as real name and handle, security, time, ANSI, node.
std::string Door32Sys(const DropFacts& f);

// The 52 lines of DOOR.SYS for the same caller at time `now`.
std::string DoorSys(const DropFacts& f, std::time_t now);

// Writes a new file at path (mode 0600, never through a link, never over a
// file that is there); false with the reason.
bool WriteNewFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace doord
