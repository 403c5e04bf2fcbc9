// The browser listener: molvan-doord's page, a caller's terminal in the
// browser, and the WebSocket behind it that is the caller's line
// (webline.h). Off unless a [[listen]] of kind "web" is configured.
//
// Every connection is admitted by the server's limits as a telnet one is
// (it counts from its accept until it closes, or, once it is a caller's
// line, until the caller's door ends) and logged. It serves GET and HEAD
// only: "/" the page, "/door.js", "/pcscreen.js" (the PC screen's drawing
// that molvan-wall's page uses too) and "/door.css", each with headers
// that keep other sites' pages from framing it or reaching into it; and
// "/ws", the WebSocket, which only the page's own origin may open (its
// Origin the Host it was served from, over http or https). A request that
// is not whole within kRequestSeconds, or larger than kMaxHeader, ends its
// connection; an idle one goes after kIdleSeconds.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/doord/config.h"

namespace doord {

constexpr int kRequestSeconds = 10;
constexpr int kIdleSeconds = 20;
constexpr size_t kMaxHeader = 8192;

class Server;

class WebListener {
 public:
  WebListener(boost::asio::io_context& io, Server& server, const ListenConfig& listen);
  ~WebListener();
  // Binds and listens; false with the reason.
  bool Start(std::string& error);
  void Stop();
  uint16_t Port() const { return port_; }

 private:
  void Accept();

  boost::asio::io_context& io_;
  Server& server_;
  const ListenConfig& listen_;
  boost::asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  bool stopped_ = false;
};

// The page's files, built into the program (tools/doord/page, and the
// wall's pcscreen.js).
extern const char kDoorHtml[];
extern const char kDoorJs[];
extern const char kDoorCss[];
extern const char kPcScreenJs[];

}  // namespace doord
