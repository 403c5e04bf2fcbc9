/*
 * Wraps the system calls for time, terminal output, window size and input mode, and keeps no state
 * between calls. HostMakeRaw only edits the settings it is given; applying them is left to the
 * caller.
 */
#include "pc/front/hostterm.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace pc {

int64_t HostNowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool HostWriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      // Waits at most 100 ms for room and ignores poll's answer: the next write tells whether the
      // terminal is gone.
      pollfd pfd{fd, POLLOUT, 0};
      poll(&pfd, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

void HostTerminalSize(int out, int in, int& rows, int& cols) {
  winsize ws{};
  // A size of zero counts as unknown and gives the default.
  if ((ioctl(out, TIOCGWINSZ, &ws) == 0 || ioctl(in, TIOCGWINSZ, &ws) == 0) && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  } else {
    rows = 25;
    cols = 80;
  }
}

void HostMakeRaw(termios& t) {
  t.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace pc
