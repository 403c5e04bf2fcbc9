// The console client's loop: the terminal on one side, the node's socket on
// the other.
#include "tools/console/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kit/core/nodenumber.h"
#include "pc/front/attach.h"
#include "pc/front/hostterm.h"
#include "pc/front/render.h"
#include "pc/front/screenmodel.h"
#include "pc/video/cp437.h"

using namespace molvan;

namespace console {

namespace {

// How long the node has to greet, and to confirm a detach.
constexpr int kGreetMs = 5000;
constexpr int kDetachMs = 1000;

// The terminal as it was, for every way out (the signal path too).
std::atomic<bool> rawOn{false};
// Both hold meaningful values only once rawOn is true; RestoreTerminal reads them on the strength
// of that flag.
int rawFd = -1;
termios saved;

int64_t NowMs() { return pc::HostNowMs(); }

bool WriteAll(int fd, const char* p, size_t n) { return pc::HostWriteAll(fd, p, n); }

bool WriteAll(int fd, std::string_view s) { return WriteAll(fd, s.data(), s.size()); }

// Ends the line with a bare newline, which raw mode would not turn into a carriage return and line
// feed. RunClient therefore calls it before MakeRaw or after RestoreTerminal.
void Say(int err, const std::string& line) { WriteAll(err, "molvan-console: " + line + "\n"); }

void MakeRaw(int fd) {
  // Piped input is not a terminal: it is left alone, rawOn stays false and the later restore does
  // nothing.
  if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return;
  termios raw = saved;
  pc::HostMakeRaw(raw);
  raw.c_oflag &= ~tcflag_t(OPOST);
  rawFd = fd;
  // Set after the saved state is complete and before the terminal changes, so a signal in between
  // finds something valid to restore.
  rawOn.store(true);
  tcsetattr(fd, TCSANOW, &raw);
}

void TerminalSize(const ClientIo& io, int& rows, int& cols) { pc::HostTerminalSize(io.out, io.in, rows, cols); }

bool Send(int sock, char type, std::string_view payload) {
  std::string record;
  pc::AppendRecord(record, type, payload);
  const char* p = record.data();
  size_t n = record.size();
  while (n > 0) {
    // A send may take part of the record: if 4 of 10 bytes go, the loop carries on with the other
    // 6. MSG_NOSIGNAL turns a vanished node into a false return; SIGPIPE could otherwise end the
    // client with the terminal still raw.
    const ssize_t w = send(sock, p, n, MSG_NOSIGNAL);
    if (w > 0) {
      p += w;
      n -= size_t(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

int Connect(const std::string& path, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= keeps one byte of sun_path free for the terminating zero, which the zeroed addr
  // supplies.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    error = "the socket path is empty or too long: " + path;
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Kept first because close may change errno.
    const int e = errno;
    close(fd);
    error = e == ENOENT || e == ECONNREFUSED ? "no node serves " + path + " (is it running?)"
                                             : "cannot attach to " + path + ": " + std::strerror(e);
    return -1;
  }
  return fd;
}

// Reads the greeting line; what came after it stays in buf.
bool Greeting(int sock, std::string& buf, std::string& line) {
  // The deadline is fixed once, so a peer that trickles bytes cannot stretch the wait. The newline
  // stays in line, which the comparison with the greeting relies on.
  const int64_t deadline = NowMs() + kGreetMs;
  for (;;) {
    const size_t nl = buf.find('\n');
    if (nl != std::string::npos) {
      line = buf.substr(0, nl + 1);
      buf.erase(0, nl + 1);
      return true;
    }
    if (buf.size() > 256) return false;
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd pfd{sock, POLLIN, 0};
    // A timeout and an interrupted poll both go round again; the check of the time left ends the
    // loop.
    if (poll(&pfd, 1, int(left)) <= 0) continue;
    char chunk[512];
    const ssize_t n = read(sock, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(chunk, size_t(n));
  }
}

// Text from the server for a line of ours (a refusal's reason): printable
// ASCII as it is, every other byte as its PC glyph, at most 200 bytes, so
// that no control sequence of the server's reaches the terminal.
std::string Shown(std::string_view text) {
  std::string out;
  for (char ch : text.substr(0, 200)) {
    const uint8_t b = uint8_t(ch);
    if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else {
      // An escape byte, 0x1B, comes out as a left arrow. The limit of 200 counts bytes read, so
      // the result can be longer where glyphs take several UTF-8 bytes.
      out += pc::Cp437Glyph(b);
    }
  }
  return out;
}

// The user id of the process serving the socket; false when it cannot be
// told.
bool ServerUid(int sock, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  uid = cred.uid;
  return true;
}

// The terminal handed back when the node did not: colours, autowrap and
// the cursor, on a fresh line.
void LeaveTerminal(int out) { WriteAll(out, "\x1b[0m\x1b[?7h\x1b[?25h\r\n"); }

}  // namespace

// An argument made of digits alone is a node number, so a socket file named "2" has to be given as
// "./2". Anything else is returned unchanged as a path, even an empty one, which Connect then
// refuses.
std::string SocketFor(std::string_view arg, std::string& error) {
  const bool digits = !arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits) return std::string(arg);
  const int node = NodeNumberFrom(Text(arg));
  if (node == 0) {
    error = "node numbers are 1 to 225";
    return {};
  }
  std::string path = pc::NodeSocketPath(node);
  if (path.empty()) error = "set MOLVAN to the board's home (and MOLVAN_DRIVE_<letter> for its drive)";
  return path;
}

void RestoreTerminal() {
  // The exchange lets just one caller restore, so calling this again, or from a signal path as
  // well, does no harm.
  if (rawOn.exchange(false)) tcsetattr(rawFd, TCSANOW, &saved);
}

// Returns the node's exit code when one arrives, 0 after a detach, 128 plus the signal number
// after a signal, and kClientFailed otherwise. The peer's user and the greeting are checked before
// anything is sent.
int RunClient(const std::string& path, const ClientIo& io) {
  std::string error;
  const int sock = Connect(path, error);
  if (sock < 0) {
    Say(io.err, error);
    return kClientFailed;
  }
  // Whoever serves the socket sees the keys typed and decides what the
  // terminal shows: only this user or root may, as for the node's side.
  uid_t server = 0;
  if (!ServerUid(sock, server) || !pc::PeerAllowed(server, geteuid())) {
    close(sock);
    Say(io.err, "refused to attach: " + path + " is served by user " + std::to_string(server) +
                    ", not by this user or root");
    return kClientFailed;
  }
  int rows, cols;
  TerminalSize(io, rows, cols);
  const char* term = std::getenv("TERM");
  std::string fromNode, line;
  if (!Greeting(sock, fromNode, line)) {
    close(sock);
    Say(io.err, "no greeting from " + path + ": not a node's console");
    return kClientFailed;
  }
  // A match at position 0 is a prefix test. The newline is dropped and the prefix skipped, leaving
  // the reason; sizeof counts the terminating zero, hence the minus one.
  if (line.rfind(pc::kAttachRefused, 0) == 0) {
    close(sock);
    line.pop_back();
    Say(io.err, "refused: " + Shown(line.substr(sizeof pc::kAttachRefused - 1)));
    return kClientFailed;
  }
  if (line != pc::kAttachGreeting) {
    close(sock);
    Say(io.err, "not a console of this version at " + path);
    return kClientFailed;
  }

  if (!Send(sock, pc::kRecordHello, pc::SizePayload(rows, cols, term && *term ? term : "xterm"))) {
    close(sock);
    Say(io.err, "lost the node's console (the node ended without an exit code)");
    return kClientFailed;
  }
  MakeRaw(io.in);
  const bool inIsTerminal = isatty(io.in);
  bool inOpen = true, detaching = false;
  int64_t detachDeadline = 0;
  int result = -1;
  // The screen as the node sent it, drawn here by our own renderer.
  auto model = std::make_unique<pc::ScreenModel>();
  auto renderer = std::make_unique<pc::Renderer>();
  pc::RendererReset(*renderer, rows, cols);
  std::string drawn;
  const auto draw = [&] {
    drawn.clear();
    pc::RenderFrame(*renderer, pc::ViewOf(*model), drawn);
    WriteAll(io.out, drawn);
  };
  const auto leave = [&] {
    char bytes[pc::kLeaveBytes];
    WriteAll(io.out, bytes, size_t(pc::RenderLeave(pc::RenderedLastRow(*renderer), bytes)));
  };
  enum class End { kNone, kCode, kDetached, kLost, kSignal } end = End::kNone;
  std::string payload;
  while (end == End::kNone) {
    pollfd fds[3];
    int n = 0;
    fds[n++] = pollfd{sock, POLLIN, 0};
    // Keys are no longer polled once input has ended or a detach is under way. The signal
    // descriptor then moves from slot 2 to slot 1, which is why positions are remembered and -1
    // means not polled.
    const int inAt = inOpen && !detaching ? n : -1;
    if (inAt >= 0) fds[n++] = pollfd{io.in, POLLIN, 0};
    const int sigAt = io.signals >= 0 ? n : -1;
    if (sigAt >= 0) fds[n++] = pollfd{io.signals, POLLIN, 0};
    int timeout = -1;
    if (detaching) {
      // Clamped at 0 because poll takes a negative timeout as waiting without end.
      timeout = int(std::max<int64_t>(detachDeadline - NowMs(), 0));
      if (timeout == 0) {
        end = End::kDetached;  // the node did not answer in time: leave all the same
        LeaveTerminal(io.out);
        break;
      }
    }
    if (poll(fds, nfds_t(n), timeout) < 0 && errno != EINTR) {
      end = End::kLost;
      LeaveTerminal(io.out);
      break;
    }
    if (sigAt >= 0 && (fds[sigAt].revents & POLLIN)) {
      unsigned char sig = 0;
      if (read(io.signals, &sig, 1) == 1) {
        if (sig == SIGWINCH) {
          TerminalSize(io, rows, cols);
          Send(sock, pc::kRecordSize, pc::SizePayload(rows, cols));
          // The renderer starts afresh at the new size and the model is drawn again at once,
          // without waiting for the node. Before the first screen there are no rows to draw.
          pc::RendererReset(*renderer, rows, cols);
          if (model->rows > 0) draw();
        } else {
          Send(sock, pc::kRecordQuit, {});
          LeaveTerminal(io.out);
          // SIGTERM, 15, gives 143, as shells report it.
          result = 128 + sig;
          end = End::kSignal;
          break;
        }
      }
    }
    // Tests for any event, since a hangup may come without POLLIN and the read is what reveals the
    // end of input.
    if (inAt >= 0 && fds[inAt].revents) {
      char keys[1024];
      const ssize_t got = read(io.in, keys, sizeof keys);
      if (got > 0) {
        const std::string_view typed(keys, size_t(got));
        const size_t detach = typed.find(kDetachKey);
        // Keys before the detach key still reach the node and those after it are dropped; with no
        // detach key, substr takes them all.
        if (!Send(sock, pc::kRecordKeys, typed.substr(0, detach))) {
          end = End::kLost;
          break;
        }
        if (detach != std::string_view::npos) {
          Send(sock, pc::kRecordQuit, {});
          detaching = true;
          detachDeadline = NowMs() + kDetachMs;
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A terminal that hangs up takes the client with it; piped keys
        // that end leave it watching.
        inOpen = false;
        if (inIsTerminal) {
          Send(sock, pc::kRecordQuit, {});
          detaching = true;
          detachDeadline = NowMs() + kDetachMs;
        }
      }
    }
    if (fds[0].revents) {
      char chunk[16384];
      const ssize_t got = read(sock, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // Once a detach was asked for, a closed socket counts as its answer.
        end = detaching ? End::kDetached : End::kLost;
        LeaveTerminal(io.out);
        break;
      }
      fromNode.append(chunk, size_t(got));
    }
    char type;
    for (;;) {
      // One read may bring several records or part of one. Complete ones are taken in turn, and
      // the rest waits in fromNode for more bytes.
      const pc::TakeResult r = pc::TakeRecord(fromNode, pc::kMaxServerRecord, type, payload);
      if (r == pc::TakeResult::kIncomplete) break;
      if (r == pc::TakeResult::kTooLong) {
        end = End::kLost;
        LeaveTerminal(io.out);
        break;
      }
      if (type == pc::kRecordScreen) {
        // The count is taken before the new screen overwrites it. The first screen brings bells
        // from before the attach, so it stays silent; later a rise from 5 to 8 beeps once.
        const uint32_t bells = model->bells;
        const bool first = model->rows == 0;
        if (!pc::ApplyScreenPayload(payload, *model)) {
          end = End::kLost;
          LeaveTerminal(io.out);
          break;
        }
        draw();
        if (!first && model->bells != bells) WriteAll(io.out, "\a");
      } else if (type == pc::kRecordEnd) {
        result = pc::ParseCodePayload(payload);
        end = End::kCode;
        leave();
        break;
      } else if (type == pc::kRecordDetached) {
        end = End::kDetached;
        leave();
        break;
      }
    }
  }
  close(sock);
  RestoreTerminal();
  switch (end) {
    case End::kCode:
      // A code outside 0 to 255 does not fit an exit status and is reported as a failure.
      return result >= 0 && result <= 255 ? result : kClientFailed;
    case End::kDetached:
      Say(io.err, "detached; the node runs on");
      return 0;
    case End::kSignal:
      return result;
    default:
      Say(io.err, "lost the node's console (the node ended without an exit code)");
      return kClientFailed;
  }
}

}  // namespace console
