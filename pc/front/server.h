// Inside pc/front: the node's side of the attached console (attach.h).
//
// Everything runs in the kit's own thread: the hub's hooks (the keyboard
// feed, the idle hook, heavy output) accept and read the clients, put their
// keys into the BIOS keyboard and draw a frame for each; the listening
// socket and the clients are registered with the idle wait, so a key from
// a client ends a wait at once. A slow client is never waited for: it gets
// its next frame when it has taken the last, and that frame brings it up
// to date. At the end of the program every client gets the last picture
// and the exit code.
#pragma once

#include <sys/types.h>

#include <string>

namespace pc {

// Listens on path: a stale socket of ours there is removed first; anything
// else there (a file, someone else's socket, a socket that a running node
// serves) is left alone and the start fails. False with the reason.
bool AttachServerStart(const std::string& path, std::string& error);
bool AttachServerRunning();
// Accepts and reads the clients, delivers their keys and draws the frames
// that are due (every frame at once when force).
void AttachServerPoll(bool force);
// Clients that have said hello and are being drawn for.
int AttachServerClients();
// No more clients: closes the listening socket and removes its file (safe
// in a signal handler). The clients already in stay.
void AttachServerStopListening();
// The end: the last picture and the exit code to every client, then all
// connections closed and the socket file removed.
void AttachServerEnd(int exitCode);
// Registers the end with the program's exit (the exit code reaches the
// clients on every exit through pc::Exit or a return from main).
void AttachServerEndAtExit();

// The rule that lets a peer in (PeerAllowed by default); tests replace it.
using PeerRule = bool (*)(uid_t peer, uid_t ours);
void AttachServerSetPeerRule(PeerRule rule);

}  // namespace pc
