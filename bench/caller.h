// A lean telnet caller for the benchmarks: the far end of a door's line,
// which keeps and counts the data bytes it receives and notes when each
// read brought them, without a terminal emulator in the way.
//
// It listens on 127.0.0.1 at a port of its own; a door wired with Wiring()
// dials it when it opens the port. The telnet protocol (libtelnet) is
// answered as a telnet client would (binary, echo and suppress-go-ahead)
// and stripped from what is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bench/harness.h"

namespace bench {

class LineCaller {
 public:
  LineCaller();
  ~LineCaller();
  LineCaller(const LineCaller&) = delete;
  LineCaller& operator=(const LineCaller&) = delete;

  // The MOLVAN_COM<n> value that makes a door dial this caller.
  std::string Wiring() const;
  // Waits until the door has connected.
  bool Accept(int timeoutMs);
  // Reads what has arrived, waiting up to timeoutMs for it; false after
  // the time or when the door hung up.
  bool ReadSome(int timeoutMs);
  // Reads until `text` stands in what was received from offset `from` on;
  // true when it does within the time.
  bool WaitFor(std::string_view text, size_t from, int timeoutMs);
  // Reads until the door hangs up; true when it did within the time.
  bool WaitForHangUp(int timeoutMs);
  // Sends bytes to the door as telnet data.
  void Send(std::string_view bytes);
  void Close();

  // Every data byte received so far, as the door sent it.
  const std::string& Received() const { return received_; }
  // When the last read that brought data bytes returned.
  Clock::time_point LastDataAt() const { return lastDataAt_; }
  bool HungUp() const { return hungUp_; }

  // Internal: the telnet event handler's ends.
  void OnData(const char* data, size_t size);
  void OnSend(const char* data, size_t size);

 private:
  int listenFd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  bool hungUp_ = false;
  std::string received_;
  Clock::time_point lastDataAt_{};
  struct Impl;
  Impl* impl_;
};

}  // namespace bench
