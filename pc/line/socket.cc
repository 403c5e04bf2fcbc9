// Socket back ends: listen (answer one caller), connect (dial out) and fd
// (a connected socket passed in). Carrier is the connection being up; ring
// is another caller waiting on the listening socket. There is no DTR wire:
// dropping DTR ends the connection.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/dos/system.h"
#include "pc/line/internal.h"

namespace pc {
namespace {

std::string Describe(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Why a wait for the connection gave up on the host's request to end.
constexpr const char kStopped[] = "stopped by the host before the line was connected";

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly on non-TCP sockets
}

// The connected sockets, for a fatal signal to shut: a socket the board
// passed in stays open in the board, and the caller would otherwise wait on
// a door that is gone.
// Each slot holds a descriptor plus one; 0 is free.
constexpr int kWatched = 8;
std::atomic<int> gConnected[kWatched];

void ShutFromSignal() {
  for (std::atomic<int>& slot : gConnected) {
    const int held = slot.exchange(0);
    if (held > 0) shutdown(held - 1, SHUT_RDWR);
  }
}

void WatchConnected(int fd) {
  AddSignalSafeExitProc(ShutFromSignal);
  for (std::atomic<int>& slot : gConnected) {
    int free = 0;
    if (slot.compare_exchange_strong(free, fd + 1)) return;
  }
}

void UnwatchConnected(int fd) {
  for (std::atomic<int>& slot : gConnected) {
    int mine = fd + 1;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

struct SocketTransport : Transport {
  Wiring wiring;
  int fd = -1;
  int listenFd = -1;
  // The port samples the modem lines before every character it sends; the
  // listening socket is looked at no more often than this.
  static constexpr auto kRingEvery = std::chrono::milliseconds(100);
  std::chrono::steady_clock::time_point ringSeen;
  bool ring = false;

  explicit SocketTransport(const Wiring& w) : wiring(w) {}
  ~SocketTransport() override { Close(); }

  bool Resolve(bool passive, addrinfo** result, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    const char* host = wiring.host.empty() ? nullptr : wiring.host.c_str();
    int rc = getaddrinfo(host, wiring.service.c_str(), &hints, result);
    if (rc != 0) {
      error = wiring.host + ":" + wiring.service + ": " + gai_strerror(rc);
      return false;
    }
    return true;
  }

  bool Listen(std::string& error) {
    addrinfo* ai = nullptr;
    if (!Resolve(true, &ai, error)) return false;
    int err = 0;
    for (addrinfo* a = ai; a && listenFd < 0; a = a->ai_next) {
      int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (s < 0) {
        err = errno;
        continue;
      }
      int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (bind(s, a->ai_addr, a->ai_addrlen) == 0 && listen(s, 4) == 0) {
        listenFd = s;
      } else {
        err = errno;
        close(s);
      }
    }
    freeaddrinfo(ai);
    if (listenFd < 0) {
      error = Describe("listen " + wiring.host + ":" + wiring.service, err);
      return false;
    }
    // However long the caller is in coming, the host's request to end is
    // not kept waiting.
    for (;;) {
      if (PendingTerminationRequest() != 0) {
        error = kStopped;
        return false;
      }
      int s = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (s >= 0) {
        fd = s;
        NoDelay(fd);
        return true;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitUnlessTerminated(listenFd, POLLIN, -1);
      } else if (errno != EINTR && errno != ECONNABORTED) {
        error = Describe("accept", errno);
        return false;
      }
    }
  }

  // connect(2) on a socket that does not wait, then the wait for its
  // outcome, which the host's request to end cuts short. 0 or the error.
  static int ConnectUnlessTerminated(int s, const addrinfo* a) {
    if (connect(s, a->ai_addr, a->ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    for (;;) {
      const short ready = WaitUnlessTerminated(s, POLLOUT, -1);
      if (PendingTerminationRequest() != 0) return ECANCELED;
      if (ready == 0) continue;
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
      return err;
    }
  }

  bool Dial(std::string& error) {
    if (PendingTerminationRequest() != 0) {
      error = kStopped;
      return false;
    }
    addrinfo* ai = nullptr;
    if (!Resolve(false, &ai, error)) return false;
    int err = 0;
    for (addrinfo* a = ai; a && fd < 0 && err != ECANCELED; a = a->ai_next) {
      int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (s < 0) {
        err = errno;
        continue;
      }
      err = ConnectUnlessTerminated(s, a);
      if (err == 0) {
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
        fd = s;
      } else {
        close(s);
      }
    }
    freeaddrinfo(ai);
    if (fd < 0) {
      error = err == ECANCELED ? kStopped : Describe("connect " + wiring.host + ":" + wiring.service, err);
      return false;
    }
    NoDelay(fd);
    return true;
  }

  bool Adopt(std::string& error) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(wiring.fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) {
      error = Describe("fd:" + std::to_string(wiring.fd), errno);
      return false;
    }
    fd = wiring.fd;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
  }

  bool Connect(std::string& error) override {
    const bool ok = wiring.kind == "listen" ? Listen(error) : wiring.kind == "connect" ? Dial(error) : Adopt(error);
    if (ok && fd >= 0) WatchConnected(fd);
    return ok;
  }

  int ReadFd() const override { return fd; }
  int WriteFd() const override { return fd; }

  long Read(uint8_t* buffer, size_t size) override {
    if (fd < 0) return -1;
    ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) return long(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;  // the caller went away (0: orderly close) or the socket failed
  }

  long Send(const uint8_t* buffer, size_t size) override {
    if (fd < 0) return -1;
    ssize_t n = send(fd, buffer, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return long(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
  }

  ModemLines Modem(bool connected) override {
    ModemLines m;
    m.carrier = connected;
    m.dsr = true;
    m.cts = true;
    if (listenFd >= 0) {
      // The clock is read only here: the port asks before every character.
      auto now = std::chrono::steady_clock::now();
      if (now - ringSeen >= kRingEvery) {
        pollfd p{listenFd, POLLIN, 0};
        ring = poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
        ringSeen = now;
      }
    }
    m.ring = listenFd >= 0 && ring;
    return m;
  }

  bool SetDtr(bool) override { return true; }

  void HangUp() override {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }

  // A close with unread input resets the connection, and a reset costs the
  // caller what it has not read yet (the goodbye text, the last screen).
  // So: the end of the sending side, then what the caller still sends is
  // read and dropped until it closes or is quiet for kQuietMs (kFinishMs
  // at most).
  static constexpr int kQuietMs = 50;
  static constexpr int kFinishMs = 500;
  void Finish() override {
    // A socket the board passed in stays the board's, open both ways.
    if (wiring.kind == "fd") return;
    if (fd < 0 || shutdown(fd, SHUT_WR) != 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishMs);
    char buf[4096];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, int(std::min<long>(left, kQuietMs))) <= 0) return;
      if (recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return;
    }
  }

  void Close() override {
    if (fd >= 0) UnwatchConnected(fd);
    if (fd >= 0) close(fd);
    if (listenFd >= 0) close(listenFd);
    fd = -1;
    listenFd = -1;
  }

  bool SpeaksTelnet() const override { return !wiring.raw; }
};

}  // namespace

bool DescriptorIsConnectedSocket(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return DescriptorIsSocket(fd) && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

std::unique_ptr<Transport> MakeSocketTransport(const Wiring& wiring) {
  return std::make_unique<SocketTransport>(wiring);
}

}  // namespace pc
