// The drop files that other boards write for a door: DOOR32.SYS, DOOR.SYS
// and DORINFO<n>.DEF. Each is plain text, one field a line, lines ended by
// CR LF or a bare LF (or a bare CR, in a file without LF), may begin with a
// UTF-8 byte-order mark and may end at a Ctrl-Z.
//
// ParseSharedDrop reads the fields the kit uses into one SharedDrop,
// whatever the format. A board may write fewer lines than the format has or
// leave a line empty: such fields take the defaults below. Only what no
// default can stand for is required: the caller's line (comm type or port),
// the caller's name and the time left. A required field missing, a number
// field holding text, a line over 255 characters or a NUL byte (a binary
// file) fail with the line that holds the fault. Control characters inside
// a field are dropped; "@" stays, so a name prints as the text it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace molvan {

enum class SharedDropFormat { Door32, DoorSys, DorInfo };

// The file's display name for messages: "DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF".
const char* SharedDropName(SharedDropFormat format);

// The format a file name says (the last path component, in any case):
// DOOR32.SYS, DOOR.SYS, DORINFO.DEF or DORINFO<n>.DEF (n one to three
// letters or digits). False when the name says nothing.
bool SharedDropFormatFromName(std::string_view path, SharedDropFormat& format);
// The format the content shows: DOOR.SYS begins with "COMn:", DORINFO has
// "COMn" on line 4, DOOR32.SYS begins with a comm type 0 to 2 and a handle.
bool SharedDropFormatFromContent(std::string_view content, SharedDropFormat& format);

// How the caller reaches the door.
enum class DropLine {
  Local,    // nobody on the line (DOOR32 type 0, COM0)
  Serial,   // a serial port: comPort
  Telnet,   // DOOR32 type 2: the socket descriptor in handle (-1 when none)
};

struct SharedDrop {
  SharedDropFormat format = SharedDropFormat::Door32;
  DropLine line = DropLine::Local;
  int handle = -1;            // DOOR32 line 2
  int comPort = 0;            // 1 to 8 for a serial line
  int32_t baud = 0;           // 0 when not given
  std::string boardName;      // DOOR32 line 4, DORINFO line 1
  std::string sysopName;      // DOOR.SYS line 35, DORINFO lines 2 and 3
  std::string userName;       // the name the door shows: DOOR32 line 7, DOOR.SYS line 10, DORINFO 7 and 8
  std::string realName;       // DOOR32 line 6, DOOR.SYS line 10
  std::string alias;          // DOOR32 line 7, DOOR.SYS line 36 (a board's chat handle there)
  std::string location;       // DOOR.SYS line 11, DORINFO line 9
  std::string phone;          // DOOR.SYS line 12
  int security = 0;           // 0 to 255
  int32_t secondsLeft = 0;    // required
  bool ansi = false;          // plain text unless the file says ANSI
  int pageLength = 24;        // 1 to 255
  bool pageLengthGiven = false;  // the file holds one (DOOR.SYS line 21); else pageLength is the default
  int node = 1;               // 1 to 225
  int32_t calls = 0;          // DOOR.SYS line 16
  std::string lastDateOn;     // DOOR.SYS line 17 as mm-dd-yy; empty when unreadable
  int32_t conference = 0;     // DOOR.SYS line 24
};

struct SharedDropError {
  int line = 0;               // the line at fault (from 1); 0 for the whole file
  std::string message;        // what is wrong, without the file name
};

// Reads content in the given format. `dorInfoNode` is the node number that
// a DORINFO<n>.DEF file name carries (DORINFO holds none); below 1 for node 1.
bool ParseSharedDrop(SharedDropFormat format, std::string_view content, SharedDrop& drop, SharedDropError& error,
                     int dorInfoNode = 0);

// The node a DORINFO<n>.DEF name gives: n for DORINFO1.DEF to DORINFO9.DEF,
// 1 for DORINFO.DEF; 0 when the path is no DORINFO name. Boards disagree on
// every other name (node 10 is DORINFO0.DEF on one and DORINFOA.DEF on
// another, whose DORINFO10.DEF is node 16): kDorInfoNodeAmbiguous.
constexpr int kDorInfoNodeAmbiguous = -1;
int DorInfoNodeFromName(std::string_view path);

}  // namespace molvan
