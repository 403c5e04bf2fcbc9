// molvan-console's client: attaches a terminal to a node's console socket
// (pc/front/attach.h has the protocol). It draws what the node sends,
// sends every key typed to the node, and ends in one of three ways:
//   - Ctrl-] (a key the kit does not use) detaches: the node runs on, and
//     the client ends with 0;
//   - the node ends: its last picture with the closing lines stays on the
//     terminal and the client ends with the node's exit code;
//   - it cannot attach or loses the node: a line on standard error says
//     why, and it ends with kClientFailed.
// The terminal is put into raw mode while attached (when it is one) and
// back on every way out.
#pragma once

#include <string>
#include <string_view>

namespace console {

constexpr int kClientFailed = 255;
constexpr char kDetachKey = 0x1D;  // Ctrl-]

// The socket for a command-line argument: digits are a node number, read
// as the kit reads its own (kit/core/nodenumber.h), and name the node's
// default socket in the board's home (MOLVAN and the drive mapping as the
// node has them); anything else is a socket path. Empty, with the reason,
// when the digits name no node or the node's place is unknown.
std::string SocketFor(std::string_view arg, std::string& error);

struct ClientIo {
  int in, out, err;
  // Readable when a signal wants the loop: one byte each, the signal's
  // number (SIGWINCH: send the new size; a termination signal: detach and
  // end with 128 + the number). -1 for none.
  int signals = -1;
};

// Attaches to the console at path and runs until one of the ends above.
int RunClient(const std::string& path, const ClientIo& io);

// Puts the terminal back as RunClient found it; safe in a signal handler.
void RestoreTerminal();

}  // namespace console
