// The rlogin handshake (RFC 1282) as boards send it to a door server.
//
// The client opens with a zero byte and three strings, each ended by a
// zero byte: the client user, the server user and the terminal type with
// its speed ("ansi-bbs/38400"). Boards put the caller in the server user as
// "[TAG]name", the tag saying which board sent the caller, and a password
// (when the server asks for one) in the client user; Synchronet names the
// door in the terminal string as "xtrn=NAME". The server answers a whole
// handshake with one zero byte, and everything after it is the caller's.
//
// ParseRlogin looks at the bytes received so far and says whether the
// handshake is whole, still coming, or no handshake at all. It never asks
// for more than kMaxRloginHandshake bytes, so a client that sends an
// endless string is told so as soon as the string passes its limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace doord {

constexpr size_t kMaxRloginField = 128;  // each string, without its zero byte
constexpr size_t kMaxRloginHandshake = 1 + 3 * (kMaxRloginField + 1);

struct RloginHandshake {
  std::string clientUser, serverUser, terminal;
};

enum class RloginParse { kIncomplete, kWhole, kBad };

// Parses the start of bytes. kWhole: `out` holds the strings and `used`
// the handshake's length (bytes after it are the caller's). kBad: `why`
// says what is wrong. kIncomplete: more bytes are needed (a client that
// closes now left a string without its zero byte).
RloginParse ParseRlogin(std::string_view bytes, RloginHandshake& out, size_t& used, std::string& why);

// The server user split into tag and name: "[TAG]name" gives TAG and name,
// a plain "name" an empty tag. False with the reason for a bracket without
// its mate, an empty or overlong tag, or a tag of blanks or controls.
bool SplitTag(std::string_view serverUser, std::string& tag, std::string& name, std::string& why);

// The door the terminal string names as "xtrn=NAME" (up to a "/" and its
// speed); "" when it names none.
std::string DoorOfTerminal(std::string_view terminal);

// The line speed of "TYPE/SPEED"; 0 when there is none.
long SpeedOfTerminal(std::string_view terminal);

}  // namespace doord
