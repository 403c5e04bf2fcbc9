// A listening Unix-domain socket for its owner only, at a path where a
// program of this user may have left a stale one: the node's console
// socket (server.h) and the wall's own socket are made so.
#pragma once

#include <sys/types.h>

#include <string>

namespace pc {

struct OwnerSocket {
  int fd = -1;  // listening, non-blocking, close-on-exec
  std::string path;
  dev_t dev = 0;  // the socket file made
  ino_t ino = 0;
};

// Listens at path with the backlog given; the file is mode 0600 from the
// start. A socket of this user there that nobody answers is stale and
// replaced. Else 0 is not returned and error says why: EADDRINUSE when a
// program answers there ("... is served by another program"), EEXIST for
// anything else at the name, another user's socket included ("... is in
// the way (not a socket of this user)"), or the errno of a call that
// failed. Nothing here waits: a listener whose queue is full answers.
int ListenOwnerOnly(const std::string& path, int backlog, OwnerSocket& out, std::string& error);

// Removes the socket file when it is still the one made (another program
// may have taken the name since). The descriptor is the caller's.
// Async-signal-safe.
void RemoveOwnerSocket(const OwnerSocket& s);

}  // namespace pc
