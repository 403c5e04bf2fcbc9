// The attached console: a node's local console offered on a Unix-domain
// socket, so that the sysop can watch and drive a node, headless or not,
// from any terminal of the machine (molvan-console). Every client sees the
// PC screen as the local terminal front end draws it and types as if at
// the node's own keyboard; several may watch at once.
//
// Where. MOLVAN_CONSOLE=socket:PATH names the socket. Otherwise it lies in
// the board's home beside the node's files, NODE<n>.SCREEN, the home being
// the DOS path in MOLVAN mapped to the host (drive letters through
// MOLVAN_DRIVE_<letter>) and n the node number as the kit reads it
// (kit/core/nodenumber.h), which the kit offers the console with
// (front.h, OfferNodeConsole).
//
// Who. The socket file is made for its owner only (mode 0600), and every
// peer is checked (SO_PEERCRED): the node's own user and root are let in,
// anyone else is refused with a short line and the node carries on. What
// crosses the socket is what the local screen shows and the keys typed.
//
// Protocol, version 2. The server's first line is the greeting:
//   "MOLVAN-CONSOLE 2\n"     the client is let in; records follow
//   "REFUSED <reason>\n"     the client is not; the server closes
// After it, both ways, every message is a record: one byte of type (an
// ASCII letter), the payload's length as 4 bytes little-endian, the
// payload.
// Client to server (after the greeting):
//   'H' hello, first: rows and columns of the client's terminal (2 bytes
//       little-endian each), then its terminal type (TERM), by which the
//       keys are decoded. Screens follow the hello.
//   'K' keys: raw bytes from the client's terminal, decoded by the same
//       decoder as the local terminal's (keys.h) into BIOS keys.
//   'W' size: rows and columns as in the hello (the client redraws its
//       own picture for the new size).
//   'Q' detach: the server answers 'D' and closes; the node runs on.
// Server to client:
//   'S' screen: the PC screen's cells, cursor, modes and bell count, as
//       what changed since the last screen sent (screenmodel.h). The
//       client draws its copy of the screen with its own renderer: no byte
//       the server sends is written to the client's terminal as it is.
//   'D' detached: the answer to 'Q', after a last screen; the client
//       leaves its terminal for the shell (the picture stays, the cursor
//       goes below it).
//   'X' end: the node has ended; the payload is its exit code, 4 bytes
//       little-endian. The screen before it is the last picture with the
//       closing lines; the client leaves its terminal as for 'D'. The
//       server closes after it.
// A connection that ends without 'X' or 'D' has lost the node (killed by
// a signal). A client record of an unknown type or longer than
// kMaxClientRecord ends that client's connection; a client ignores server
// records of types it does not know, and a screen that is not one ends
// the connection.
//
// The client, for its part, attaches only to a server of its own user or
// root (SO_PEERCRED, before it sends anything): a socket planted by
// someone else gets neither keys nor a say on the terminal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

constexpr char kAttachGreeting[] = "MOLVAN-CONSOLE 2\n";
constexpr char kAttachRefused[] = "REFUSED ";

enum AttachRecord : char {
  kRecordHello = 'H',
  kRecordKeys = 'K',
  kRecordSize = 'W',
  kRecordQuit = 'Q',
  kRecordScreen = 'S',
  kRecordDetached = 'D',
  kRecordEnd = 'X',
};

constexpr size_t kRecordHeader = 5;
constexpr size_t kMaxClientRecord = 64 * 1024;
constexpr size_t kMaxServerRecord = 4 * 1024 * 1024;

// Appends one record to out.
void AppendRecord(std::string& out, char type, std::string_view payload);

// Takes the record at the front of buf: kTaken with its type and payload
// (removed from buf), kIncomplete when more bytes are needed, kTooLong when
// its length is over maxPayload.
enum class TakeResult { kTaken, kIncomplete, kTooLong };
TakeResult TakeRecord(std::string& buf, size_t maxPayload, char& type, std::string& payload);

// The payload of a hello or size record, and its reading.
std::string SizePayload(int rows, int cols, std::string_view term = {});
bool ParseSizePayload(std::string_view payload, int& rows, int& cols, std::string* term = nullptr);

// 4 bytes little-endian, for the end record.
std::string CodePayload(int code);
int ParseCodePayload(std::string_view payload);

// Whether a peer of user id `peer` may attach to a node run by `ours`: the
// same user, or root.
bool PeerAllowed(uid_t peer, uid_t ours);

// The host path of node n's default socket (MOLVAN's home, NODE<n>.SCREEN);
// empty when MOLVAN is unset or its drive is not mapped, or n is out of
// range.
std::string NodeSocketPath(int node);
// The same in the DOS directory home; empty when its drive is not mapped or
// n is out of range.
std::string NodeSocketPathIn(std::string_view home, int node);

}  // namespace pc
