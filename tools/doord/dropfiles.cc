#include "tools/doord/dropfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace doord {

namespace {

constexpr long kSocketSpeed = 115200;  // what a board writes for a telnet line
constexpr int kSecurity = 10;
constexpr int kPageLength = 24;

void Line(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

std::string Stamp(std::time_t now, const char* format) {
  struct tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

std::string Door32Sys(const DropFacts& f) {
  std::string out;
  Line(out, "2");
  Line(out, std::to_string(f.handle));
  Line(out, std::to_string(f.speed > 0 ? f.speed : kSocketSpeed));
  Line(out, f.board.empty() ? "molvan-doord" : f.board);
  Line(out, "1");
  Line(out, f.name);
  Line(out, f.name);
  Line(out, std::to_string(kSecurity));
  Line(out, std::to_string(f.minutes));
  Line(out, "1");
  Line(out, std::to_string(f.node));
  return out;
}

std::string DoorSys(const DropFacts& f, std::time_t now) {
  const std::string speed = std::to_string(f.speed > 0 ? f.speed : kSocketSpeed);
  const std::string today = Stamp(now, "%m-%d-%y");
  const std::string clock = Stamp(now, "%H:%M");
  const std::string dir = f.nodeDir + "/";
  std::string out;
  Line(out, "COM1:");                             // 1 the caller is remote
  Line(out, speed);                               // 2
  Line(out, "8");                                 // 3 data bits
  Line(out, std::to_string(f.node));              // 4
  Line(out, speed);                               // 5 DTE rate
  Line(out, "Y");                                 // 6 screen display
  Line(out, "N");                                 // 7 printer
  Line(out, "N");                                 // 8 page bell
  Line(out, "N");                                 // 9 caller alarm
  Line(out, f.name);                              // 10 full name
  Line(out, f.board);                             // 11 calling from: the board
  Line(out, "");                                  // 12 home phone
  Line(out, "");                                  // 13 work phone
  Line(out, "");                                  // 14 password: never written
  Line(out, std::to_string(kSecurity));           // 15
  Line(out, "1");                                 // 16 total calls
  Line(out, today);                               // 17 last call
  Line(out, std::to_string(f.minutes * 60));      // 18 seconds left
  Line(out, std::to_string(f.minutes));           // 19 minutes left
  Line(out, "GR");                                // 20 ANSI
  Line(out, std::to_string(kPageLength));         // 21
  Line(out, "N");                                 // 22 expert
  Line(out, "");                                  // 23 conferences
  Line(out, "0");                                 // 24 conference
  Line(out, "12-31-99");                          // 25 expiration
  Line(out, "1");                                 // 26 user record
  Line(out, "Z");                                 // 27 protocol
  Line(out, "0");                                 // 28 uploads
  Line(out, "0");                                 // 29 downloads
  Line(out, "0");                                 // 30 KB today
  Line(out, "0");                                 // 31 daily limit
  Line(out, "");                                  // 32 birth date
  Line(out, dir);                                 // 33 main files
  Line(out, dir);                                 // 34 general files
  Line(out, f.sysop);                             // 35 sysop
  Line(out, f.name);                              // 36 alias
  Line(out, "none");                              // 37 next event
  Line(out, "Y");                                 // 38 error-correcting
  Line(out, "Y");                                 // 39 ANSI in plain mode
  Line(out, "Y");                                 // 40 record locking
  Line(out, "7");                                 // 41 default colour
  Line(out, "0");                                 // 42 time credits
  Line(out, today);                               // 43 new-files scan
  Line(out, clock);                               // 44 this call
  Line(out, clock);                               // 45 last call
  Line(out, "0");                                 // 46 daily files
  Line(out, "0");                                 // 47 files today
  Line(out, "0");                                 // 48 KB up
  Line(out, "0");                                 // 49 KB down
  Line(out, "");                                  // 50 comment
  Line(out, "0");                                 // 51 doors opened
  Line(out, "0");                                 // 52 messages left
  return out;
}

bool WriteNewFile(const std::string& path, const std::string& content, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    done += size_t(n);
  }
  if (close(fd) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace doord
