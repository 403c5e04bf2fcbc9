// The server's log: one line for each connection, each door start and
// each door end (with its exit code), and for what goes wrong. Each line
// begins with the local date and time and goes to the file whole
// (appended, so several writers never mix lines), or to standard error
// when no file is configured (under systemd, the journal). Texts from
// callers reach it only as CallerName made them: no control characters.
#pragma once

#include <boost/asio/io_context.hpp>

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
  // From now on lines written while the event loop has other work ready
  // are gathered and written in one go after it (callers waiting for the
  // server's answer come first); Flush writes what is gathered.
  void Defer(boost::asio::io_context& io);
  void Flush();

 private:
  void Write(const std::string& bytes);

  std::string path_;
  int fd_ = 2;
  boost::asio::io_context* io_ = nullptr;
  std::string pending_;
  bool flushPosted_ = false;
};

}  // namespace doord
