// A caller in a browser: the WebSocket of molvan-doord's page as the
// caller's line (callerline.h).
//
// The page sends the caller's keys as binary messages of code page 437
// bytes; the server sends the page what the caller's screen gets, bytes as
// a door sends them (the page's own terminal draws them). Before the door
// the lobby talks over it; at the hand-over the door gets one end of a
// socket pair, and the line carries the bytes between the page and the
// other end until either side closes: the door's end of the line is the
// caller hanging up, the page is told when the door has ended.
//
// A door that speaks telnet on its line (its first byte an IAC) is
// answered as a telnet client would: binary, echo and suppress-go-ahead
// agreed, an 80 by 25 window (NAWS) and the terminal type ANSI given, the
// rest refused, so the door sends code page 437; one that does not gets
// every byte as it is. Keys never carry 0xFF, so they need no escape.
//
// Each direction carries one piece at a time: what the page does not take
// holds the door back, and what the door does not take holds the page's
// keys back; nothing grows without bound. A message of more than
// kMaxKeyMessage bytes, or a page that takes nothing for kStallSeconds,
// ends the line.
#pragma once

#include <stddef.h>

#include <libtelnet.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <memory>
#include <string>

#include "tools/doord/callerline.h"

namespace doord {

constexpr size_t kMaxKeyMessage = 4096;
constexpr int kStallSeconds = 30;

class WebLine : public CallerLine, public std::enable_shared_from_this<WebLine> {
 public:
  using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  explicit WebLine(Socket socket);
  ~WebLine() override;

  // Starts reading the page's keys (after the WebSocket is accepted).
  void Start();

  void Send(std::string bytes) override;
  void Read(std::function<size_t(std::string_view)> took, std::function<void()> gone) override;
  void HandOver(std::function<void(int)> ready) override;
  void Close() override;

  // Internal: libtelnet's events.
  void OnTelnet(const telnet_event_t& ev);

 private:
  void ReadPage();
  void Keys(std::string bytes);
  void WritePage();
  void Offer();
  void ReadDoor();
  void FromDoor(const char* data, size_t size);
  void WriteDoor();
  void ToDoor(std::string_view bytes);
  // The line ends: the door's end closed, the lobby told, the page told
  // why (or, when the page itself failed, its connection closed at once).
  void End(const char* why, bool pageGone);
  void FinishClose();
  void Watch();

  Socket ws_;
  boost::beast::flat_buffer in_;
  std::deque<std::string> out_;  // to the page
  bool writing_ = false, reading_ = false, ended_ = false, closing_ = false;
  std::string closeWhy_;
  std::chrono::steady_clock::time_point writeSince_;
  boost::asio::steady_timer watch_;
  // Before the hand-over: the keys the lobby has not taken.
  std::string keys_;
  std::function<size_t(std::string_view)> took_;
  std::function<void()> gone_;
  // After it: the door's end of the socket pair.
  std::unique_ptr<boost::asio::posix::stream_descriptor> door_;
  char fromDoor_[16384];
  std::string toDoor_;
  bool doorReading_ = false, doorWriting_ = false, telnetDecided_ = false;
  telnet_t* telnet_ = nullptr;
};

}  // namespace doord
