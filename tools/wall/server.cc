// The wall's web server on Boost.Beast: one thread, the board's io_context.
#include "tools/wall/server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "tools/wall/keys.h"
#include "tools/wall/page.h"
#include "tools/wall/token.h"

namespace wall {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// Serves the wall's page over HTTP and streams node screens to it over WebSocket. Server accepts a
// connection and gives it to an HttpSession, which answers requests until a permitted upgrade
// moves the socket into a WsSession. A change on the board arms a short timer in Server, and when
// it fires each open WsSession compares the board's versions with those it last sent and writes
// the difference. Keys travel the other way, from the page through WsSession to the board.
// Handlers share the board, the connection count and the set of open sockets without locks, so
// they must run on one thread.
constexpr char kCookie[] = "molvan_wall";
// Changes within this time of the first one share a single push.
constexpr auto kPushEvery = std::chrono::milliseconds(20);
constexpr size_t kMaxTextKeys = 1024;
// Limits both the parser's header and the read buffer of an HttpSession.
constexpr size_t kMaxHeader = 8192;

// What every answer carries: nothing from elsewhere, no framing, no caching.
void Harden(http::response<http::string_body>& res) {
  // The WebSocket handshake does not pass through here: WsSession sets its own server field with a
  // decorator.
  res.set(http::field::server, "molvan-wall");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Frame-Options", "DENY");
  res.set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
          "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

// The value of a query parameter of target ("" when absent).
std::string QueryValue(std::string_view target, std::string_view name) {
  // Values come back as written, with no percent decoding, and the first match wins. "/ws?node=12"
  // leaves "node=12", whose fifth character is the '=' after the name, so the result is "12". A
  // parameter with an empty value gives "", the same as an absent one.
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // The size test comes first because it keeps pair[name.size()] inside the view; the '=' test
    // stops a longer name with the same beginning from matching.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

// Works as QueryValue does, but splits at ';' and drops the spaces that follow it: in "a=1; b=2"
// the second pair is read as " b=2" and matched as "b=2".
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

// The node of "/node/<n>" or "/ws?node=<n>"; 0 for none, -1 when malformed.
int NodeOf(std::string_view digits) {
  // Three digits at most, so std::stoi below cannot overflow and throw. Leading zeros pass: "007"
  // is node 7, while "0" is malformed.
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  const int n = std::stoi(std::string(digits));
  return n >= 1 && n <= kMaxNodes ? n : -1;
}

}  // namespace

// Host and port are written on success alone, so a caller's defaults survive a bad text. Port 0 is
// accepted; Start then learns the real port from the system.
bool ParseListen(const std::string& text, std::string& host, unsigned short& port) {
  // The last colon is the one before the port, since an IPv6 address has colons of its own:
  // "[::1]:8023" splits into "[::1]" and "8023", and the brackets then come off.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  std::string h = text.substr(0, colon), p = text.substr(colon + 1);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // At most five digits keep std::stol in range; 99999 gets through here and is refused by the
  // comparison with 65535.
  if (h.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::stol(p);
  if (value > 65535) return false;
  // make_address reads numeric addresses and resolves no names, so this one name is translated by
  // hand.
  if (h == "localhost") h = "127.0.0.1";
  error_code ec;
  net::ip::make_address(h, ec);
  if (ec) return false;
  host = h;
  port = static_cast<unsigned short>(value);
  return true;
}

// One page watching: the whole board (node 0) or one node.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  // Nodes count from 1, hence the extra element in seenRows_. Versions start at 0, so whatever is
  // stamped higher counts as unseen and the first push carries whole screens.
  WsSession(tcp::socket&& socket, Server& server, int node)
      : ws_(std::move(socket)), server_(server), node_(node), seenRows_(kMaxNodes + 1) {
    ++server_.Connections();
    for (auto& rows : seenRows_) rows.fill(0);
  }
  // The session uses the Server up to its very end, so the Server must outlive it.
  ~WsSession() { --server_.Connections(); }

  void Run(http::request<http::string_body> req) {
    // The websocket layer runs its own timeouts, set next, so the one of the TCP stream below it
    // is switched off.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(kRequestSeconds);
    t.idle_timeout = std::chrono::seconds(60);
    // With pings on, a quiet page that still answers stays connected; one that has vanished is
    // dropped by the idle timeout.
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.read_message_max(kMaxPageMessage);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "molvan-wall"); }));
    auto self = shared_from_this();
    ws_.async_accept(req, [self](const error_code& ec) {
      if (ec) return;
      self->server_.Add(self);
      // Must come before Push, which does nothing while open_ is false. If the handshake fails,
      // the session was never added and ends with this handler.
      self->open_ = true;
      self->Push();
      self->Read();
    });
  }

  void Push() {
    // New state is collected only when nothing is queued or being written. A slow reader therefore
    // builds up no backlog of old screens: changes made meanwhile merge, and the write's handler
    // calls Push again to fetch the latest.
    if (!open_ || writing_ || !queue_.empty()) return;
    Board& board = server_.TheBoard();
    if (board.FactsVersion() > seenFacts_) {
      seenFacts_ = board.FactsVersion();
      queue_.push_back({true, Facts()});
    }
    std::string screens = Screens();
    if (!screens.empty()) queue_.push_back({false, std::move(screens)});
    Write();
  }

  // A reader that has not taken its last message for too long goes.
  void CheckStall(Clock::time_point now) {
    if (writing_ && now - writeSince_ > std::chrono::seconds(server_.Options().stallSeconds)) Close();
  }

  // May run more than once for a session: closing the socket makes a pending read or write fail,
  // and its handler calls Close again. The second close and Remove then have no effect. Callers
  // hold a shared_ptr, so leaving the server's set does not destroy the session under them.
  void Close() {
    open_ = false;
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    server_.Remove(shared_from_this());
  }

 private:
  struct Message {
    // Chooses a text frame for JSON or a binary one for screens.
    bool text;
    std::string bytes;
  };

  std::string Facts() const {
    const Board& board = server_.TheBoard();
    nlohmann::json nodes = nlohmann::json::array();
    for (int n = 1; n <= kMaxNodes; ++n) {
      const Node& node = board.At(n);
      if (!node.seen) continue;
      nodes.push_back({{"n", n}, {"live", node.live}, {"name", node.name}, {"doing", node.doing}});
    }
    nlohmann::json msg = {{"t", "nodes"}, {"watchOnly", server_.Options().watchOnly}, {"nodes", nodes}};
    // Names that are not valid UTF-8 would make a plain dump throw; here the bad bytes become
    // replacement characters.
    return msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // Builds the binary message and marks what it holds as sent at once. That holds up because a
  // failed write closes the session. The comparisons rely on versions that never go back: a lower
  // one would look already sent.
  std::string Screens() {
    Board& board = server_.TheBoard();
    std::string out;
    const int first = node_ ? node_ : 1, last = node_ ? node_ : kMaxNodes;
    uint8_t row[kColumns * 2];
    for (int n = first; n <= last; ++n) {
      const Node& node = board.At(n);
      const NodeScreen& s = node.screen;
      auto& seen = seenRows_[size_t(n)];
      // The screen's own version is tested first, so an unchanged node costs no walk over its
      // rows.
      if (!node.seen || s.Version() <= seen[kMaxRows]) continue;
      seen[kMaxRows] = s.Version();
      // An offset, not a pointer, since out may reallocate as it grows.
      const size_t header = out.size();
      out += char(n);
      out += char(s.Rows());
      out += char(s.CursorRow());
      out += char(s.CursorCol());
      out += char((s.CursorVisible() ? 1 : 0) | (s.Blinking() ? 2 : 0));
      // A place for the row count, filled in after the loop. A moved cursor alone sends these 6
      // bytes with a count of 0; one changed row of 80 cells adds 1 + 160, making 167.
      out += char(0);
      int count = 0;
      for (int r = 0; r < s.Rows(); ++r) {
        if (s.RowVersion(r) <= seen[size_t(r)]) continue;
        seen[size_t(r)] = s.RowVersion(r);
        // Masking and blanking happen here, before the bytes leave the wall, so the page gets the
        // row as ShownRow gives it and not the raw cells.
        s.ShownRow(r, row);
        out += char(r);
        out.append(reinterpret_cast<const char*>(row), sizeof row);
        ++count;
      }
      out[header + 5] = char(count);
    }
    return out;
  }

  void Write() {
    // A websocket stream allows one write at a time. Calls made during a write return here, and
    // the handler below continues with the queue.
    if (writing_ || queue_.empty() || !open_) return;
    writing_ = true;
    writeSince_ = Clock::now();
    ws_.text(queue_.front().text);
    auto self = shared_from_this();
    // The buffer points into the queue's front element, which must stay until the handler pops it.
    // Adding to the back of a deque leaves that element where it is.
    ws_.async_write(net::buffer(queue_.front().bytes), [self](const error_code& ec, size_t) {
      self->writing_ = false;
      if (!self->queue_.empty()) self->queue_.pop_front();
      if (ec) return self->Close();
      // With the queue empty it asks the board for news; otherwise it sends what is waiting, such
      // as a Reply queued during the write.
      if (self->queue_.empty()) self->Push();
      else self->Write();
    });
  }

  void Reply(bool taken, std::string why) {
    nlohmann::json msg = {{"t", "keyboard"}, {"taken", taken}, {"why", why}};
    queue_.push_back({true, msg.dump()});
    Write();
  }

  void Read() {
    auto self = shared_from_this();
    ws_.async_read(in_, [self](const error_code& ec, size_t) {
      if (ec) return self->Close();  // closed, too big or malformed: the page goes
      const std::string text = beast::buffers_to_string(self->in_.data());
      // async_read appends to the buffer, so the old message must go or the next would be joined
      // to it.
      self->in_.consume(self->in_.size());
      if (!self->ws_.got_text() || !self->Handle(text)) return self->Close();
      self->Read();
    });
  }

  // One message from the page; false when it is not one of ours.
  bool Handle(const std::string& text) {
    // The false makes bad JSON a discarded value instead of an exception.
    const nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("t") || !msg["t"].is_string()) return false;
    const std::string t = msg["t"];
    const bool watchOnly = server_.Options().watchOnly;
    if (t == "take") {
      if (watchOnly) Reply(false, "this wall is watch-only");
      else if (node_ == 0) Reply(false, "keys go to one node, from its own page");
      else if (!server_.TheBoard().At(node_).live) Reply(false, "the node is not running");
      else Reply(taken_ = true, "");
    } else if (t == "release") {
      // taken_ belongs to this session, so a release affects no other page.
      taken_ = false;
      Reply(false, "");
    } else if (t == "key" || t == "text") {
      const char* field = t == "key" ? "k" : "s";
      if (!msg.contains(field) || !msg[field].is_string()) return false;
      const std::string value = msg[field];
      // Keys are taken only from a page that holds the keyboard of a wall
      // that may send them; others are ignored, not an error.
      if (!taken_ || watchOnly) return true;
      const std::string bytes = t == "key" ? KeyBytes(value) : TextBytes(value.substr(0, kMaxTextKeys));
      if (!bytes.empty()) server_.TheBoard().SendKeys(node_, bytes);
    } else {
      return false;
    }
    return true;
  }

  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
  int node_;
  bool open_ = false, writing_ = false, taken_ = false;
  Clock::time_point writeSince_;
  beast::flat_buffer in_;
  std::deque<Message> queue_;
  uint64_t seenFacts_ = 0;
  // Per node: the version of each row last sent, and at [kMaxRows] the
  // screen's version last sent.
  std::vector<std::array<uint64_t, kMaxRows + 1>> seenRows_;
};

namespace {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, Server& server) : stream_(std::move(socket)), server_(server) {
    ++server_.Connections();
  }
  ~HttpSession() { --server_.Connections(); }

  void Read() {
    // A parser serves one message, so each request on a kept connection gets a new one. buffer_
    // stays, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    // A request that announces a body fails the read, and the connection is shut without an
    // answer.
    parser_->body_limit(0);
    // The deadline is not renewed before the answer is written, so it covers both, and also ends a
    // kept connection that stays idle.
    stream_.expires_after(std::chrono::seconds(kRequestSeconds));
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](const error_code& ec, size_t) {
      if (ec) return self->Shut();
      self->Handle(self->parser_->release());
    });
  }

 private:
  void Shut() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void Send(http::request<http::string_body>& req, http::status status, std::string body,
            std::string_view type = "text/plain; charset=utf-8") {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    Harden(*res);
    res->set(http::field::content_type, std::string(type));
    // Any answer but 200 ends the connection.
    res->keep_alive(req.keep_alive() && status == http::status::ok);
    if (req.method() != http::verb::head) res->body() = std::move(body);
    res->prepare_payload();
    Write(res);
  }

  void Write(const std::shared_ptr<http::response<http::string_body>>& res) {
    auto self = shared_from_this();
    // The handler holds res because async_write needs the message alive until it finishes.
    http::async_write(stream_, *res, [self, res](const error_code& ec, size_t) {
      if (ec || !res->keep_alive()) return self->Shut();
      self->Read();
    });
  }

  void Handle(http::request<http::string_body> req) {
    const std::string target(req.target());
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    const std::string host(req[http::field::host]);
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return Send(req, http::status::method_not_allowed, "GET only.\n");
    if (!server_.HostAllowed(host)) return Send(req, http::status::misdirected_request, "Not this wall's address.\n");
    const std::string& token = server_.Options().token;
    const std::string given = QueryValue(target, "token");
    // A token in the address counts for these pages alone; elsewhere it is ignored and the cookie
    // decides. As path is "/" or starts with "/node/", the redirect below stays on this wall.
    const bool page = path == "/" || path.substr(0, 6) == "/node/";
    if (!given.empty() && page) {
      if (!SameToken(given, token)) return Send(req, http::status::forbidden, "Wrong token.\n");
      // The token goes into the session cookie and out of the address.
      auto res = std::make_shared<http::response<http::string_body>>(http::status::see_other, req.version());
      Harden(*res);
      res->set(http::field::location, std::string(path));
      res->set(http::field::set_cookie,
               std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res->keep_alive(false);
      res->prepare_payload();
      return Write(res);
    }
    // The cookie's value is the token itself, so no table of sessions is kept, and a wall started
    // with another token refuses old cookies.
    if (!SameToken(CookieValue(std::string(req[http::field::cookie]), kCookie), token))
      return Send(req, http::status::forbidden,
                  "This wall needs its address with the token, as molvan-wall printed it when it started.\n");
    if (websocket::is_upgrade(req)) {
      if (path != "/ws") return Send(req, http::status::not_found, "No such place.\n");
      // The origin must match the request's own Host, port included; a missing one reads as "" and
      // is refused.
      if (std::string(req[http::field::origin]) != "http://" + host)
        return Send(req, http::status::forbidden, "Not from the wall's own page.\n");
      const std::string nodeArg = QueryValue(target, "node");
      // No node argument, or an empty one, means the whole board.
      const int node = nodeArg.empty() ? 0 : NodeOf(nodeArg);
      if (node < 0) return Send(req, http::status::not_found, "No such node.\n");
      // The socket moves out, and with no further Read this HttpSession ends when its handler
      // returns. Until then the connection is counted twice.
      std::make_shared<WsSession>(stream_.release_socket(), server_, node)->Run(std::move(req));
      return;
    }
    if (path == "/") return Send(req, http::status::ok, kPageHtml, "text/html; charset=utf-8");
    if (path.substr(0, 6) == "/node/" && NodeOf(path.substr(6)) > 0)
      return Send(req, http::status::ok, kPageHtml, "text/html; charset=utf-8");
    if (path == "/wall.js") return Send(req, http::status::ok, kPageJs, "text/javascript; charset=utf-8");
    if (path == "/wall.css") return Send(req, http::status::ok, kPageCss, "text/css; charset=utf-8");
    Send(req, http::status::not_found, "No such place.\n");
  }

  beast::tcp_stream stream_;
  Server& server_;
  beast::flat_buffer buffer_{kMaxHeader};
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// The accept and timer handlers capture a bare this, so the Server must outlive them.
Server::Server(net::io_context& io, Board& board, ServerOptions options)
    : io_(io), board_(board), options_(std::move(options)), acceptor_(io), pushTimer_(io), houseTimer_(io) {}

bool Server::Start(std::string& error) {
  error_code ec;
  const tcp::endpoint at(net::ip::make_address(options_.host, ec), options_.port);
  if (ec) {
    error = "not an address to listen on: " + options_.host;
    return false;
  }
  acceptor_.open(at.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec keeps the first failure for the
  // message.
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " + ec.message();
    return false;
  }
  // Differs from options_.port when that is 0 and the system chose one.
  port_ = acceptor_.local_endpoint().port();
  board_.onChange = [this] { Push(); };
  Accept();
  Housekeep();
  return true;
}

void Server::Stop() {
  // Set first, so that handlers still to run see it and do not arm themselves again.
  stopped_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  pushTimer_.cancel();
  houseTimer_.cancel();
  // Walks a copy, because Close erases from sockets_.
  for (auto s : std::set<std::shared_ptr<WsSession>>(sockets_)) s->Close();
}

std::string Server::Link() const {
  // On every address: the link that works on this machine.
  const std::string listen = options_.host == "0.0.0.0" ? "127.0.0.1" : options_.host == "::" ? "::1" : options_.host;
  // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" becomes
  // "[::1]".
  const bool v6 = listen.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + listen + "]" : listen;
  return "http://" + host + ":" + std::to_string(port_) + "/?token=" + options_.token;
}

// The port is not compared, so a tunnel may use another one: "localhost:9000" is cut to
// "localhost" and passes.
bool Server::HostAllowed(std::string_view host) const {
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    name = name.substr(1, close - 1);
  } else {
    name = name.substr(0, name.rfind(':'));
  }
  if (name == "localhost" || name == "127.0.0.1" || name == "::1") return true;
  if (options_.host == "0.0.0.0" || options_.host == "::") return !name.empty();
  return name == options_.host;
}

void Server::Accept() {
  acceptor_.async_accept([this](const error_code& ec, tcp::socket socket) {
    if (stopped_) return;
    if (!ec) {
      // An upgrade is not tested here, as it takes over a connection already let in.
      if (connections_ >= kMaxConnections) {
        error_code ignored;
        socket.close(ignored);  // a flood: the ones in keep their place
      } else {
        std::make_shared<HttpSession>(std::move(socket), *this)->Read();
      }
    }
    Accept();
  });
}

void Server::Push() {
  // The running timer is left alone, not restarted, so steady changes still go out at each
  // interval instead of being put off.
  if (pushArmed_ || stopped_) return;
  pushArmed_ = true;
  pushTimer_.expires_after(kPushEvery);
  pushTimer_.async_wait([this](const error_code& ec) {
    pushArmed_ = false;
    if (ec || stopped_) return;
    for (auto s : std::set<std::shared_ptr<WsSession>>(sockets_)) s->Push();
  });
}

// Ticks once a second and rearms itself, so a stalled reader goes up to about a second after its
// limit. A cancelled timer ends the chain.
void Server::Housekeep() {
  houseTimer_.expires_after(std::chrono::seconds(1));
  houseTimer_.async_wait([this](const error_code& ec) {
    if (ec || stopped_) return;
    const auto now = Clock::now();
    for (auto s : std::set<std::shared_ptr<WsSession>>(sockets_)) s->CheckStall(now);
    Housekeep();
  });
}

}  // namespace wall
