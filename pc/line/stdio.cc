// The stdio back end: the caller on standard input and output, raw bytes,
// as Linux boards run native doors. Carrier is input not at its end and no
// hang-up signal; a terminal on standard input is put in raw mode while the
// line is open, and its size is the caller's window. Dropping DTR ends the
// line (the descriptors stay open).
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "pc/dos/system.h"
#include "pc/line/internal.h"

namespace pc {
namespace {

std::atomic<bool> gHangUpSignal{false};
std::atomic<int> gSignalWakeFd{-1};

// The terminal made raw and its settings as they were, for a fatal signal
// to put back.
std::atomic<int> gRawFd{-1};
termios gCookedCopy{};

void PutBackFromSignal() {
  const int fd = gRawFd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gCookedCopy);
}

void OnSighup(int) {
  gHangUpSignal = true;
  int fd = gSignalWakeFd;
  if (fd >= 0) {
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;
  }
}

struct StdioTransport : Transport {
  int in;
  int out;
  bool rawSet = false;
  termios saved{};

  StdioTransport(int inFd, int outFd) : in(inFd), out(outFd) {}
  ~StdioTransport() override { Close(); }

  bool Connect(std::string&) override {
    struct sigaction sa{};
    sa.sa_handler = OnSighup;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    if (isatty(in) && tcgetattr(in, &saved) == 0) {
      termios raw = saved;
      cfmakeraw(&raw);
      gRawFd.store(-1);
      gCookedCopy = saved;
      AddSignalSafeExitProc(PutBackFromSignal);
      rawSet = tcsetattr(in, TCSANOW, &raw) == 0;
      if (rawSet) gRawFd.store(in);
    }
    return true;
  }

  int ReadFd() const override { return in; }
  int WriteFd() const override { return out; }

  long Read(uint8_t* buffer, size_t size) override {
    if (gHangUpSignal) return -1;
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    ssize_t n = read(in, buffer, size);
    if (n > 0) return long(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // end of input
  }

  long Send(const uint8_t* buffer, size_t size) override {
    pollfd p{out, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
    // A writable pipe takes PIPE_BUF bytes without blocking.
    ssize_t n = write(out, buffer, size < PIPE_BUF ? size : PIPE_BUF);
    if (n >= 0) return long(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;  // EPIPE: the reader went away
  }

  ModemLines Modem(bool connected) override {
    ModemLines m;
    m.carrier = connected && !gHangUpSignal;
    m.dsr = true;
    m.cts = true;
    return m;
  }

  bool SetDtr(bool) override { return true; }

  void SetWakeFd(int fd) override { gSignalWakeFd = fd; }

  // The caller's window on a pty (an ssh caller's, a board's).
  bool WindowSize(int& columns, int& rows) override {
    winsize ws{};
    if (ioctl(in, TIOCGWINSZ, &ws) != 0 && ioctl(out, TIOCGWINSZ, &ws) != 0) return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
  }

  void Close() override {
    if (rawSet) {
      gRawFd.store(-1);
      tcsetattr(in, TCSANOW, &saved);
    }
    rawSet = false;
  }
};

}  // namespace

std::unique_ptr<Transport> MakeStdioTransport(int inFd, int outFd) {
  return std::make_unique<StdioTransport>(inFd, outFd);
}

}  // namespace pc
