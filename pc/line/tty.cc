// The tty back end: a serial device with a modem. Speed and character
// format go to termios as the port programs them; carrier, ring, DSR and CTS
// are read and DTR and RTS set through the modem-control lines. A device
// without modem lines (a pseudo-terminal) has carrier while it is open, and
// dropping DTR closes it, since there is no wire to drop.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/line/internal.h"

namespace pc {
namespace {

struct SpeedCode {
  long speed;
  speed_t code;
};

const SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
};

}  // namespace

// The termios speed for a line speed: the fastest standard speed that does
// not exceed it (the slowest for anything below 50).
unsigned int TermiosSpeed(long speed) {
  speed_t code = kSpeeds[0].code;
  for (const SpeedCode& s : kSpeeds) {
    if (s.speed <= speed) code = s.code;
  }
  return code;
}

namespace {

struct TtyTransport : Transport {
  std::string device;
  int fd = -1;
  bool modemLines = false;
  // The port samples the modem lines before every character it sends; the
  // device is asked no more often than this.
  static constexpr auto kModemEvery = std::chrono::milliseconds(5);
  std::chrono::steady_clock::time_point modemSeen;
  int modemBits = 0;

  explicit TtyTransport(const std::string& d) : device(d) {}
  ~TtyTransport() override { Close(); }

  bool Connect(std::string& error) override {
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = "tty:" + device + ": " + std::strerror(errno);
      return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
      error = "tty:" + device + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
      return false;
    }
    cfmakeraw(&t);
    // CLOCAL: carrier is watched through the modem lines, not by the driver;
    // HUPCL: closing the device drops DTR.
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
    int bits = 0;
    modemLines = ioctl(fd, TIOCMGET, &bits) == 0;
    return true;
  }

  int ReadFd() const override { return fd; }
  int WriteFd() const override { return fd; }

  long Read(uint8_t* buffer, size_t size) override {
    if (fd < 0) return -1;
    ssize_t n = read(fd, buffer, size);
    if (n > 0) return long(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // EIO or end: the device hung up
  }

  long Send(const uint8_t* buffer, size_t size) override {
    if (fd < 0) return -1;
    ssize_t n = write(fd, buffer, size);
    if (n >= 0) return long(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
  }

  ModemLines Modem(bool connected) override {
    ModemLines m;
    if (!connected || fd < 0) return m;
    auto now = std::chrono::steady_clock::now();
    if (modemLines && now - modemSeen >= kModemEvery) {
      if (ioctl(fd, TIOCMGET, &modemBits) != 0) modemBits = 0;
      modemSeen = now;
    }
    if (modemLines) {
      int bits = modemBits;
      m.carrier = bits & TIOCM_CAR;
      m.ring = bits & TIOCM_RNG;
      m.dsr = bits & TIOCM_DSR;
      m.cts = bits & TIOCM_CTS;
    } else {
      m.carrier = true;
      m.dsr = true;
      m.cts = true;
    }
    return m;
  }

  void SetLine(int line, bool on) {
    if (fd >= 0 && modemLines) ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
    modemSeen = {};  // the modem answers a change of DTR: look again
  }

  bool SetDtr(bool on) override {
    if (!modemLines) return true;
    SetLine(TIOCM_DTR, on);
    return false;
  }

  void SetRts(bool on) override { SetLine(TIOCM_RTS, on); }

  void ApplyFormat(const LineFormat& f) override {
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return;
    speed_t code = TermiosSpeed(f.speed);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    switch (f.dataBits) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      default: t.c_cflag |= CS8; break;
    }
    if (f.parity == 'E') t.c_cflag |= PARENB;
    if (f.parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (f.stopBits == 2) t.c_cflag |= CSTOPB;
    tcsetattr(fd, TCSANOW, &t);
  }

  // A pseudo-terminal's window (a serial device has none: 0 by 0).
  bool WindowSize(int& columns, int& rows) override {
    winsize ws{};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0) return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
  }

  void Close() override {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

}  // namespace

std::unique_ptr<Transport> MakeTtyTransport(const std::string& device) {
  return std::make_unique<TtyTransport>(device);
}

}  // namespace pc
