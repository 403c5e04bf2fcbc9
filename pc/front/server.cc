// The attached console's server: a listening Unix-domain socket and up to
// kMaxClients clients, each with its own renderer and key decoder.
#include "pc/front/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/front/attach.h"
#include "pc/front/hostterm.h"
#include "pc/front/hub.h"
#include "pc/front/keys.h"
#include "pc/front/ownersocket.h"
#include "pc/front/render.h"
#include "pc/front/screenmodel.h"
#include "pc/video/console.h"

namespace pc {

namespace {

constexpr int kMaxClients = 8;
// At most one frame this often while the screen changes, as on the local
// terminal.
constexpr int64_t kFrameMs = 15;
// How long the end waits for a client to take its last frame.
constexpr int kEndWaitMs = 1000;
// Keys a client may type ahead of the program (a paste); more are dropped.
constexpr size_t kMaxTypedAhead = 64 * 1024;

struct Client {
  int fd = -1;
  bool greeted = false;  // hello received: drawn for, keys taken
  bool leaving = false;  // detached or refused: close once sent
  KeyDecoder keys{nullptr, -1};
  ScreenModel shown;  // the screen as the client has it
  std::string in;   // received bytes not yet a whole record
  std::string typed;  // key bytes the decoder has no room for yet
  std::string out;  // records not yet sent
};

struct Server {
  OwnerSocket socket;  // listening
  bool ended = false;
  uid_t uid = 0;
  PeerRule rule = PeerAllowed;
  Client clients[kMaxClients];
  uint64_t drawnGeneration = 0;
  int64_t lastCheckMs = 0, lastDrawMs = 0;
  std::string frame;  // scratch for one client's screen payload
};

Server& S() {
  // Never destroyed: the end runs while the program exits.
  static Server* s = new Server;
  return *s;
}

int64_t NowMs() { return HostNowMs(); }

void Drop(Client& c) {
  if (c.fd >= 0) {
    IdleRemoveFd(c.fd);
    close(c.fd);
  }
  KeyDecoderClose(c.keys);
  c.fd = -1;
  c.greeted = c.leaving = false;
  for (std::string* b : {&c.in, &c.out, &c.typed}) {
    b->clear();
    b->shrink_to_fit();
  }
}

// Sends what the client can take now; false when the connection is gone.
bool Flush(Client& c) {
  while (!c.out.empty()) {
    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.out.erase(0, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

// Sends everything, waiting for the client until the deadline.
void FlushUntil(Client& c, int64_t deadlineMs) {
  while (!c.out.empty()) {
    if (!Flush(c)) return;
    if (c.out.empty()) return;
    const int64_t left = deadlineMs - NowMs();
    if (left <= 0) return;
    pollfd pfd{c.fd, POLLOUT, 0};
    poll(&pfd, 1, int(left));
  }
}

void Refuse(int fd, const char* reason) {
  std::string line = kAttachRefused;
  line += reason;
  line += '\n';
  // Best effort: the connection is new and its buffer empty.
  (void)!send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

void Accept() {
  Server& s = S();
  for (;;) {
    const int fd = accept4(s.socket.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: none waits (or a transient error: try at the next poll)
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !s.rule(cred.uid, s.uid)) {
      Refuse(fd, "this console belongs to another user");
      continue;
    }
    Client* slot = nullptr;
    for (Client& c : s.clients)
      if (c.fd < 0 && !slot) slot = &c;
    if (!slot) {
      Refuse(fd, "too many consoles attached");
      continue;
    }
    slot->fd = fd;
    slot->out = kAttachGreeting;
    IdleAddFd(fd);
    if (!Flush(*slot)) Drop(*slot);
  }
}

// The screen record that brings the client to the screen as it is now;
// with `leave`, the picture even while refresh is off (the client hands
// its terminal back below it).
void DrawFor(Client& c, bool leave) {
  std::string& frame = S().frame;
  frame.clear();
  ScreenView v = CurrentScreen();
  if (leave) v.refreshOn = true;
  AppendScreenPayload(frame, v, BellCount(), c.shown);
  if (frame.empty()) return;
  ApplyScreenPayload(frame, c.shown);
  AppendRecord(c.out, kRecordScreen, frame);
}

// Hands the typed keys on as the BIOS keyboard has room for them.
void TakeKeys(Client& c, int64_t now) {
  if (!c.typed.empty()) c.typed.erase(0, KeyDecoderPush(c.keys, c.typed));
  KeyDecoderDeliver(c.keys, now);
}

void Hello(Client& c, const std::string& payload) {
  int rows, cols;
  std::string term;
  // The size is the client's own business: it draws its copy of the screen.
  if (!ParseSizePayload(payload, rows, cols, &term) || term.empty()) term = "xterm";
  c.keys = KeyDecoderOpenAbstract(term.c_str());
  if (!c.keys.tk) c.keys = KeyDecoderOpenAbstract("xterm");
  c.shown.rows = 0;  // the first screen holds every cell
  c.greeted = true;
}

// Takes the client's records; false when the connection is to end.
bool Receive(Client& c) {
  char buf[4096];
  bool open = true;
  for (;;) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      c.in.append(buf, size_t(n));
      if (c.in.size() > kMaxClientRecord + kRecordHeader + sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    open = false;  // closed by the client, or broken: what it sent still counts
    break;
  }
  char type;
  std::string payload;
  for (;;) {
    const TakeResult r = TakeRecord(c.in, kMaxClientRecord, type, payload);
    if (r == TakeResult::kIncomplete) {
      if (!open && c.greeted && !c.leaving) TakeKeys(c, NowMs());
      return open;
    }
    if (r == TakeResult::kTooLong) return false;
    if (c.leaving) continue;
    switch (type) {
      case kRecordHello:
        if (!c.greeted) Hello(c, payload);
        break;
      case kRecordKeys:
        if (c.greeted) c.typed.append(payload, 0, kMaxTypedAhead - std::min(c.typed.size(), kMaxTypedAhead));
        break;
      case kRecordSize:
        break;  // the client redraws its own copy for its new size
      case kRecordQuit:
        if (c.greeted) {
          TakeKeys(c, NowMs());  // what was typed before it counts
          DrawFor(c, true);
        }
        AppendRecord(c.out, kRecordDetached, {});
        c.leaving = true;
        break;
      default:
        return false;
    }
  }
}

void Feed() { AttachServerPoll(false); }

void OnHeavyOutput() {
  if (NowMs() - S().lastDrawMs >= kFrameMs) AttachServerPoll(true);
}

constexpr FrontEndHooks kHooks{Feed, Feed, OnHeavyOutput};

void EndAtExit(int status, void*) { AttachServerEnd(status); }

void StopListeningAtExit() { AttachServerStopListening(); }

// Async-signal-safe: the socket file goes with a node that a signal ends.
void RemoveSocketFromSignal() {
  Server& s = S();
  if (s.socket.fd < 0) return;
  RemoveOwnerSocket(s.socket);
}

}  // namespace

bool AttachServerStart(const std::string& path, std::string& error) {
  Server& s = S();
  if (s.socket.fd >= 0) {
    error = "already serving " + s.socket.path;
    return false;
  }
  if (ListenOwnerOnly(path, kMaxClients, s.socket, error) != 0) return false;
  const int fd = s.socket.fd;
  s.ended = false;
  s.uid = geteuid();
  s.drawnGeneration = ConsoleGeneration() - 1;
  s.lastCheckMs = s.lastDrawMs = NowMs();
  s.frame.reserve(kScreenHeader + size_t(kMaxScreenRows) * (3 + kScreenColumns * 2));
  IdleAddFd(fd);
  HubAdd(&kHooks);
  return true;
}

bool AttachServerRunning() { return S().socket.fd >= 0; }

void AttachServerPoll(bool force) {
  Server& s = S();
  if (s.ended) return;
  // One look at every descriptor tells which need a read.
  pollfd fds[kMaxClients + 1];
  int n = 0;
  if (s.socket.fd >= 0) fds[n++] = pollfd{s.socket.fd, POLLIN, 0};
  for (Client& c : s.clients)
    if (c.fd >= 0) fds[n++] = pollfd{c.fd, POLLIN, 0};
  if (n == 0) return;
  if (poll(fds, nfds_t(n), 0) > 0) {
    int i = 0;
    if (s.socket.fd >= 0 && (fds[i++].revents & POLLIN)) Accept();
    for (Client& c : s.clients) {
      if (c.fd < 0 || i >= n || fds[i].fd != c.fd) continue;
      if (fds[i++].revents && !Receive(c)) Drop(c);
    }
  }
  const int64_t now = NowMs();
  bool firstFrames = false;
  for (Client& c : s.clients) {
    if (c.fd < 0) continue;
    if (c.greeted && !c.leaving) {
      TakeKeys(c, now);
      if (c.shown.rows == 0) firstFrames = true;
    }
  }
  // Writes straight into video memory do not move the generation: look at
  // the memory itself every frame time even when nothing else changed.
  const uint64_t generation = ConsoleGeneration();
  const bool due = force || firstFrames || generation != s.drawnGeneration || now - s.lastCheckMs >= kFrameMs;
  if (due) {
    s.drawnGeneration = generation;
    s.lastCheckMs = now;
  }
  for (Client& c : s.clients) {
    if (c.fd < 0) continue;
    // A client still taking the last frame gets the next one later; it then
    // brings it up to date at once.
    if (due && c.greeted && !c.leaving && c.out.empty()) {
      DrawFor(c, false);
      if (!c.out.empty()) s.lastDrawMs = now;
    }
    if (!Flush(c) || (c.leaving && c.out.empty())) Drop(c);
  }
}

int AttachServerClients() {
  int n = 0;
  for (const Client& c : S().clients)
    if (c.fd >= 0 && c.greeted && !c.leaving) ++n;
  return n;
}

void AttachServerStopListening() {
  Server& s = S();
  if (s.socket.fd < 0) return;
  IdleRemoveFd(s.socket.fd);
  close(s.socket.fd);
  s.socket.fd = -1;
  // Only the file made here: another node may have taken the name since.
  RemoveOwnerSocket(s.socket);
}

void AttachServerEnd(int exitCode) {
  Server& s = S();
  if (s.ended) return;
  AttachServerStopListening();
  s.ended = true;
  HubRemove(&kHooks);
  const int64_t deadline = NowMs() + kEndWaitMs;
  for (Client& c : s.clients) {
    if (c.fd < 0) continue;
    if (!c.leaving) {
      if (c.greeted) DrawFor(c, true);
      AppendRecord(c.out, kRecordEnd, CodePayload(exitCode));
    }
    Flush(c);
  }
  for (Client& c : s.clients) {
    if (c.fd < 0) continue;
    FlushUntil(c, deadline);
    Drop(c);
  }
}

void AttachServerEndAtExit() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The exit procedures run on every way out the program takes, and the
  // signal-safe ones when a signal ends it: there the socket file goes. The
  // clients get the picture and the code from the process's own exit,
  // which knows the code.
  AddExitProc(StopListeningAtExit);
  AddSignalSafeExitProc(RemoveSocketFromSignal);
  on_exit(EndAtExit, nullptr);
}

void AttachServerSetPeerRule(PeerRule rule) { S().rule = rule ? rule : PeerAllowed; }

}  // namespace pc
