// The wall's web server: the page, and the board's screens over
// WebSocket, for the sysop's browser alone.
//
// Every request must carry the token: the address printed at the start
// has it as ?token=..., which the server trades for a session cookie
// (HttpOnly, SameSite=Strict) and a redirect to the same page without it,
// so the token leaves the address bar and never reaches a log. Requests
// are GET only, with a Host of the wall's own address (or a loopback name,
// as an SSH tunnel has it), so another site's page can neither read the
// wall nor rebind a name to it. A WebSocket upgrade must come from the
// wall's own page: its Origin is the wall's address. The server holds at
// most kMaxConnections connections and closes new ones past it at once;
// a request that does not arrive in whole within kRequestSeconds, an
// oversized or malformed frame, and a reader that takes no data for
// kStallSeconds are dropped, and no node ever waits for a browser.
//
// WebSocket messages, server to page:
//   text  {"t":"nodes","watchOnly":b,"nodes":[{"n":1,"live":b,"name":"","doing":""},...]}
//         every node that has run while the wall watched, on each change
//   text  {"t":"keyboard","taken":b,"why":""}  the answer to take/release
//   binary  screens: for each node that changed, 6 bytes (node, rows,
//         cursor row, cursor column from 0, flags: 1 cursor shown,
//         2 blinking, count of rows), then per row its number and 80 cells
//         of (code page 437 character, PC attribute)
// page to server (on /ws?node=N, the node's page, only):
//   {"t":"take"} {"t":"release"}  the keyboard; refused in watch-only mode
//   {"t":"key","k":"Alt+h"}  a named key (keys.h), {"t":"text","s":"abc"}
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <set>
#include <string>

#include "tools/wall/board.h"

namespace wall {

constexpr int kMaxConnections = 64;
constexpr int kRequestSeconds = 10;
constexpr int kStallSeconds = 10;
constexpr size_t kMaxPageMessage = 4096;

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8023;
  std::string token;
  bool watchOnly = false;
  int stallSeconds = kStallSeconds;  // tests take less
};

// Splits "HOST:PORT" ("[::1]:8023" for IPv6); false when it is not one.
bool ParseListen(const std::string& text, std::string& host, unsigned short& port);

class WsSession;

class Server {
 public:
  Server(boost::asio::io_context& io, Board& board, ServerOptions options);
  // Binds and listens; false with the reason.
  bool Start(std::string& error);
  void Stop();
  unsigned short Port() const { return port_; }
  // The address to open, with the token.
  std::string Link() const;

  // Used by the sessions.
  const ServerOptions& Options() const { return options_; }
  Board& TheBoard() { return board_; }
  bool HostAllowed(std::string_view host) const;
  int& Connections() { return connections_; }
  void Add(const std::shared_ptr<WsSession>& s) { sockets_.insert(s); }
  void Remove(const std::shared_ptr<WsSession>& s) { sockets_.erase(s); }
  void Push();  // the board changed: every watcher gets what is new
  size_t Watchers() const { return sockets_.size(); }

 private:
  void Accept();
  void Housekeep();

  boost::asio::io_context& io_;
  Board& board_;
  ServerOptions options_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pushTimer_, houseTimer_;
  bool pushArmed_ = false, stopped_ = false;
  unsigned short port_ = 0;
  int connections_ = 0;
  std::set<std::shared_ptr<WsSession>> sockets_;
};

}  // namespace wall
