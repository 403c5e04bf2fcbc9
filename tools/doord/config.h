// molvan-doord's configuration: the file a sysop writes by hand (TOML),
// read once at start-up into one Config record.
//
// ParseConfig checks everything a running server would trip over later:
// unknown keys and tables (a misspelt key is an error, never silently
// ignored), values of the wrong type or out of range, listeners without a
// port, doors without a command, node ranges outside 1 to 225 or two doors
// of one data directory sharing a node number, a listener naming a door
// that is not there, boards whose tag is given twice. An error names the
// file, the line and what is wrong; nothing is half loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/doord/address.h"

namespace doord {

constexpr int kMaxNode = 225;        // the kit's node numbers
constexpr size_t kMaxNameLength = 32;  // door names and board tags

enum class ListenKind { Rlogin, Telnet, Web };
const char* ListenKindName(ListenKind kind);

struct ListenConfig {
  ListenKind kind = ListenKind::Rlogin;
  std::string address = "127.0.0.1";  // numeric, v4 or v6
  uint16_t port = 0;                  // 0: a port the kernel picks (the log names it)
  std::string door;                   // "": the caller chooses (xtrn= or the menu)
  int line = 0;                       // where it stands in the file, for messages
};

struct DoorConfig {
  std::string name;                  // letters, digits, "-" and "_": xtrn=NAME and the paths
  std::string title;                 // the menu's text; the name when not given
  std::vector<std::string> command;  // the program and its arguments, with {placeholders}
  int nodes = 0;                     // how many callers at once
  int firstNode = 1;                 // nodes firstNode .. firstNode + nodes - 1
  int minutes = 60;                  // the time a caller gets
  std::string directory;             // the door's data directory (its working directory)
  std::vector<std::pair<std::string, std::string>> env;  // set for the door, in file order
  int line = 0;
};

// A board that sends callers over rlogin: its tag ("" for a board that
// sends plain names), the addresses it connects from and its password.
struct BoardConfig {
  std::string tag;
  std::string name;                  // the board's name as the doors show it
  std::vector<Network> allow;        // never empty
  std::string password;              // "": none is asked
  int line = 0;
};

struct LimitsConfig {
  int connections = 256;   // callers at once on every listener, in doors or not
  int perAddress = 8;      // at once from one address that is no board's
  int perSecond = 10;      // new connections a second from addresses that are no board's
  int promptSeconds = 60;  // silence allowed at the name prompt and the menu
};

struct Config {
  std::string path;                   // the file read
  std::string name = "molvan-doord";  // the server's name on its greeting and menu
  std::string state = "/var/lib/molvan-doord";  // node directories and their bookkeeping
  std::string log;                    // "": standard error
  LimitsConfig limits;
  std::vector<ListenConfig> listeners;
  std::vector<DoorConfig> doors;
  std::vector<BoardConfig> boards;
  bool hasPasswords = false;          // some board has a password

  // The door of that name; nullptr when there is none. Names match without
  // regard to case.
  const DoorConfig* FindDoor(std::string_view name) const;
  int DoorIndex(std::string_view name) const;  // -1 when none
};

// Parses text (the content of the file named `path`); false with a
// message "PATH line N: what" when the configuration cannot be used.
bool ParseConfig(std::string_view text, const std::string& path, Config& out, std::string& error);

// Reads and parses the file. A file that holds board passwords must not be
// readable by every user of the machine (mode o+r): refused with the reason.
bool LoadConfig(const std::string& path, Config& out, std::string& error);

}  // namespace doord
