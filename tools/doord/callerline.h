// The caller's line while the server talks to the caller itself (the rlogin
// handshake, the name prompt, the menu), and its hand-over to the door.
//
// Reading looks at what has arrived without taking it: the reader says how
// many bytes it took, and the rest stays for the next reader, the door
// included. Writes go out in order; HandOver waits until they have, then
// gives the door its end of the line as a descriptor. A TCP caller's own
// socket is handed over as it is; other lines (the browser's) give a socket
// the server goes on carrying for them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace doord {

class CallerLine {
 public:
  virtual ~CallerLine() = default;
  // Queues bytes for the caller.
  virtual void Send(std::string bytes) = 0;
  // Calls took(data) once bytes wait (it returns how many it takes), or
  // gone() when the caller has hung up. One read at a time.
  virtual void Read(std::function<size_t(std::string_view)> took, std::function<void()> gone) = 0;
  // After what was sent has gone out: ready(fd), the descriptor the door
  // gets (the caller owns it), or ready(-1) when the caller has gone.
  virtual void HandOver(std::function<void(int)> ready) = 0;
  // Sends what is queued (as far as the caller takes it at once) and hangs up.
  virtual void Close() = 0;
};

// A TCP caller.
class TcpLine : public CallerLine, public std::enable_shared_from_this<TcpLine> {
 public:
  explicit TcpLine(boost::asio::ip::tcp::socket socket);
  void Send(std::string bytes) override;
  void Read(std::function<size_t(std::string_view)> took, std::function<void()> gone) override;
  void HandOver(std::function<void(int)> ready) override;
  void Close() override;

 private:
  void Write();
  void Wait();
  // Looks at what has arrived now; false when nothing has (wait for it).
  bool TryNow();

  boost::asio::ip::tcp::socket socket_;
  std::deque<std::string> out_;
  bool writing_ = false, closed_ = false, inTook_ = false;
  std::function<void()> drained_;
  std::function<size_t(std::string_view)> took_;
  std::function<void()> gone_;
};

}  // namespace doord
