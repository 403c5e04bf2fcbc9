// Wiring: MOLVAN_COM<n> read into a line for port n, the table of lines,
// and their end with the program.
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/line/internal.h"

namespace pc {
namespace {

constexpr int kPorts = 8;

// Written under the lock; the lines and the looked flags are also read
// without it, since the port looks its line up for every character.
struct Registry {
  std::mutex mu;
  std::atomic<Line*> lines[kPorts + 1] = {};
  std::atomic<bool> looked[kPorts + 1] = {};
  bool exitProc = false;
};

// Never destroyed: reader threads may still look at it while the process ends.
Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

void CloseAllAtExit() { LinesCloseAll(); }

// REQUIRES: r.mu held.
void EnsureExitProc(Registry& r) {
  if (r.exitProc) return;
  r.exitProc = true;
  AddExitProc(CloseAllAtExit);
  std::atexit(CloseAllAtExit);
  // A caller who went away shows as carrier loss, not as a signal.
  signal(SIGPIPE, SIG_IGN);
}

bool SplitHostPort(std::string_view s, Wiring& w, std::string* error) {
  size_t colon = s.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == s.size()) {
    if (error) *error = "HOST:PORT expected";
    return false;
  }
  std::string_view host = s.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  w.host = std::string(host);
  w.service = std::string(s.substr(colon + 1));
  return true;
}

// The line that a wiring value describes, not connected; nullptr when the
// value cannot be used (error says why).
Line* LineFromValue(int port, std::string_view value, std::string& error) {
  Wiring w;
  if (!ParseWiring(value, w, &error)) return nullptr;
  std::unique_ptr<Transport> t;
  if (w.kind == "stdio") {
    t = MakeStdioTransport(0, 1);
  } else if (w.kind == "tty") {
    t = MakeTtyTransport(w.device);
  } else {
    t = MakeSocketTransport(w);
  }
  return NewLine(port, w, std::move(t));
}

// The line that MOLVAN_COM<port> describes, not connected; nullptr when
// the port is unwired or its value cannot be used (said on standard error).
Line* LineFromEnvironment(int port) {
  std::string name = "MOLVAN_COM" + std::to_string(port);
  std::string value = GetEnv(name);
  if (value.empty()) return nullptr;
  std::string error;
  Line* line = LineFromValue(port, value, error);
  if (!line) std::fprintf(stderr, "%s=%s: %s\n", name.c_str(), value.c_str(), error.c_str());
  return line;
}

}  // namespace

bool ParseWiring(std::string_view value, Wiring& w, std::string* error) {
  w = Wiring{};
  size_t comma = value.find(',');
  std::string_view what = value.substr(0, comma);  // what is wired, before the options
  while (comma != std::string_view::npos) {
    size_t next = value.find(',', comma + 1);
    std::string_view opt = value.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
    if (opt == "raw") {
      w.raw = true;
    } else if (opt == "telnet") {
      w.telnet = true;
    } else if (opt == "passive") {
      w.passive = true;
    } else if (opt == "nodetect") {
      w.detect = false;
    } else if (opt == "utf8") {
      w.utf8 = true;
    } else if (opt == "cp437") {
      w.cp437 = true;
    } else if (opt == "detect") {
      // The default now; kept so that older setups still start.
    } else if (opt == "naws") {
      w.naws = true;
    } else {
      if (error) *error = "unknown option \"" + std::string(opt) + "\"";
      return false;
    }
    comma = next;
  }
  if (w.utf8 && w.cp437) {
    if (error) *error = "options \"utf8\" and \"cp437\" exclude each other";
    return false;
  }
  if (w.raw && (w.telnet || w.passive)) {
    if (error) {
      *error = std::string("options \"raw\" and \"") + (w.telnet ? "telnet" : "passive") + "\" exclude each other";
    }
    return false;
  }
  size_t colon = what.find(':');
  std::string_view kind = what.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? std::string_view() : what.substr(colon + 1);
  w.kind = std::string(kind);
  if (kind == "stdio" && colon == std::string_view::npos) return true;
  if ((kind == "listen" || kind == "connect") && colon != std::string_view::npos) {
    return SplitHostPort(rest, w, error);
  }
  if (kind == "fd" && !rest.empty()) {
    int fd = 0;
    for (char c : rest) {
      if (c < '0' || c > '9' || fd > 100000) {
        if (error) *error = "fd:N expected";
        return false;
      }
      fd = fd * 10 + (c - '0');
    }
    w.fd = fd;
    return true;
  }
  if (kind == "tty" && !rest.empty()) {
    w.device = std::string(rest);
    return true;
  }
  if (error) *error = "unknown wiring \"" + std::string(what) + "\"";
  return false;
}

Line* WiredLine(int port) {
  if (port < 1 || port > kPorts) return nullptr;
  Registry& r = Reg();
  if (Line* known = r.lines[port].load(std::memory_order_acquire)) return known;
  if (r.looked[port].load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> g(r.mu);
  if (r.lines[port] || r.looked[port]) return r.lines[port];
  Line* line = LineFromEnvironment(port);
  // The line first: a reader that sees the port looked at sees its line.
  r.lines[port].store(line, std::memory_order_release);
  r.looked[port].store(true, std::memory_order_release);
  if (line) EnsureExitProc(r);
  return line;
}

bool WirePort(int port, std::string_view value, std::string_view namedBy, std::string& error) {
  if (port < 1 || port > kPorts) {
    error = "no port " + std::to_string(port);
    return false;
  }
  Line* line = LineFromValue(port, value, error);
  if (!line) return false;
  line->namedBy = std::string(namedBy);
  RegisterLine(port, line);
  return true;
}

bool DescriptorIsSocket(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

void RegisterLine(int port, Line* line) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> g(r.mu);
  r.lines[port] = line;
  r.looked[port] = true;
  EnsureExitProc(r);
}

void LinesCloseAll() {
  Line* lines[kPorts + 1];
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.mu);
    std::copy(std::begin(r.lines), std::end(r.lines), lines);
  }
  for (Line* l : lines) {
    if (l) CloseLine(l);
  }
}

void LinesReset() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> g(r.mu);
  for (int p = 1; p <= kPorts; ++p) {
    if (Line* l = r.lines[p]) {
      if (l->idleWatch) IdleRemoveWatch(l);
      CloseLine(l);
      // A reader thread left running still uses the record.
      if (!l->readerLeft) {
        if (l->telnet) telnet_free(l->telnet);
        delete l;
      }
    }
    r.lines[p] = nullptr;
    r.looked[p] = false;
  }
}

}  // namespace pc
