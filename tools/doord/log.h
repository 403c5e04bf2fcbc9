// The server's log: one line for each connection, each door start and
// each door end (with its exit code), and for what goes wrong. Each line
// begins with the local date and time and goes to the file in one write
// (appended, so several writers never mix lines), or to standard error
// when no file is configured (under systemd, the journal). Texts from
// callers reach it only as CallerName made them: no control characters.
#pragma once

#include <string>

namespace doord {

class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Opens the file for appending ("" for standard error); false with the
  // reason. Called again, it reopens the file (after a log rotation).
  bool Open(const std::string& path, std::string& error);
  void Line(const std::string& text);

 private:
  std::string path_;
  int fd_ = 2;
};

}  // namespace doord
