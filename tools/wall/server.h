// The wall's web server: the page, and the board's screens over
// WebSocket, for the sysop's browser alone.
//
// Who. The page's own files (its HTML, script and style, the same for
// everyone and holding nothing of the board) are served to any request;
// everything of the board goes over the WebSocket, whose first message
// must show a credential (credentials.h): the secret of a one-time link,
// which the wall trades for a session, or a session's. The link's address
// carries its secret after "#", which the browser never sends; the page
// takes it out of the address bar. Requests are GET only, with one Host
// that is the wall's own address (or a loopback name, as an SSH tunnel has
// it), names compared without regard to case, so that another site's page
// can neither read the wall nor rebind a name to it; a WebSocket upgrade
// must come from the wall's own page (its Origin is the wall's address).
//
// How much. A connection that has shown no credential yet (every HTTP
// request, and a WebSocket before its first message) is a visitor: it has
// kHeaderSeconds for its request's headers and kHelloSeconds for the
// first message, and visitors share kMaxVisitors places; a new one takes
// the place of the oldest still waiting for its headers (or of the oldest,
// when none waits), so a flood of slow connections cannot keep out a
// page, whose requests come whole at once. A page with a session has places of its own (kPagesPerSession;
// a session's oldest page makes room for its newest). Every queue the wall
// keeps for a page is bounded: what it sends is made from the board's
// state when the page can take it, and its answers to the page's own
// messages coalesce to the latest. A page that takes nothing it is sent for
// stallSeconds, an oversized or malformed frame, and a first message that
// shows no valid credential end its connection; no node ever waits for a
// browser.
//
// The keyboard. One page at a time holds a node's keyboard. Taking it while
// another page holds it tells both pages so and gives nothing; taking it
// again (with "over") moves it, and the page that had it is told.
//
// WebSocket messages, server to page:
//   text  {"t":"session","session":"...","watch":b}  the answer to a link
//   text  {"t":"denied","why":"..."}  the credential holds no more; the
//         wall closes after it
//   text  {"t":"nodes","watchOnly":b,"nodes":[{"n":1,"live":b,"name":"","doing":""},...]}
//         every node that has run while the wall watched, on each change
//   text  {"t":"keyboard","taken":b,"held":b,"why":""}  this page's keyboard:
//         the answer to take/release, or news of another page (held: another
//         page holds it)
//   binary  screens: for each node that changed, 6 bytes (node, rows,
//         cursor row, cursor column from 0, flags: 1 cursor shown,
//         2 blinking, count of rows), then per row its number and 80 cells
//         of (code page 437 character, PC attribute)
// page to server, first: {"t":"hello","link":"..."} or {"t":"hello","session":"..."};
// then (on /ws?node=N, the node's page, only):
//   {"t":"take"} {"t":"take","over":true} {"t":"release"}  the keyboard;
//         refused to a watching session and on a watch-only wall
//   {"t":"key","k":"Alt+h"}  a named key (keys.h), {"t":"text","s":"abc"}
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tools/wall/board.h"
#include "tools/wall/credentials.h"

namespace wall {

constexpr int kMaxVisitors = 16;
constexpr int kPagesPerSession = 8;
constexpr int kHeaderSeconds = 3;
constexpr int kHelloSeconds = 5;
constexpr int kWriteSeconds = 10;
constexpr int kStallSeconds = 10;
constexpr size_t kMaxPageMessage = 4096;

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8023;
  bool watchOnly = false;                // every link watches
  int stallSeconds = kStallSeconds;      // tests take less
  Credentials::Limits limits;            // tests take less
};

// Splits "HOST:PORT" ("[::1]:8023" for IPv6); false when it is not one.
bool ParseListen(const std::string& text, std::string& host, unsigned short& port);

class Visitor;
class WsSession;

class Server {
 public:
  Server(boost::asio::io_context& io, Board& board, ServerOptions options);
  ~Server();
  // Binds and listens; false with the reason.
  bool Start(std::string& error);
  // Closes every connection and stops listening.
  void Stop();
  unsigned short Port() const { return port_; }
  // The address of a new one-time link of this access (a watch-only wall
  // makes watching ones whatever is asked: `given` says which); "" when no
  // random bytes could be had.
  std::string NewLink(Access asked, Access& given);

  // Used by the connections.
  const ServerOptions& Options() const { return options_; }
  Board& TheBoard() { return board_; }
  Credentials& TheCredentials() { return credentials_; }
  bool HostAllowed(std::string_view host) const;
  // A visitor comes (the oldest goes when all places are taken) and goes.
  uint64_t AdmitVisitor(const std::shared_ptr<Visitor>& v);
  void LeaveVisitor(uint64_t id);
  // A page has shown a valid session: a visitor no more.
  void AddPage(const std::shared_ptr<WsSession>& s, const std::string& session);
  void RemovePage(const std::shared_ptr<WsSession>& s);
  // The keyboard of node n: which page holds it (null for none).
  std::shared_ptr<WsSession> Holder(int n) const;
  void SetHolder(int n, const std::shared_ptr<WsSession>& s);
  void Push();  // the board changed: every page gets what is new
  // False once the server is gone: for connections that outlive it (their
  // last handlers go with the io_context).
  const std::shared_ptr<bool>& Alive() const { return alive_; }

  // For tests: pages with a session, visitors, and the bytes all pages'
  // queues hold.
  size_t Watchers() const { return pages_.size(); }
  size_t Visitors() const { return visitors_.size(); }
  size_t QueuedBytes() const;

 private:
  void Accept();
  void Housekeep();

  boost::asio::io_context& io_;
  Board& board_;
  ServerOptions options_;
  Credentials credentials_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pushTimer_, houseTimer_;
  bool pushArmed_ = false, stopped_ = false;
  unsigned short port_ = 0;
  uint64_t nextVisitor_ = 1, nextPage_ = 0;
  std::map<uint64_t, std::weak_ptr<Visitor>> visitors_;  // oldest first
  std::map<std::shared_ptr<WsSession>, std::string> pages_;  // each page's session
  struct Holding {
    std::weak_ptr<WsSession> page;
    uint64_t run = 0;  // the node's run it was taken in
  };
  std::array<Holding, kMaxNodes + 1> holders_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wall
