/*
 * Accepts browser connections, answers a few fixed paths with text built into the program, and
 * turns a WebSocket upgrade into a caller's line. WebListener keeps one accept pending and gives
 * each connection the server admits its own HttpSession, which goes round read, handle and send
 * until an error, an answer that ends the connection, or an upgrade. The Caller passed to Admit
 * stays with the connection and ends up in either Server::Left or Server::Welcome.
 */
#include "tools/doord/web.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>

#include "tools/doord/server.h"
#include "tools/doord/webline.h"

namespace doord {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

void Harden(http::response<http::string_body>& res) {
  res.set(http::field::server, "molvan-doord");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Frame-Options", "DENY");
  // 'self' does not cover inline code, so the page's script and style must come from their own
  // paths. Anything loaded from another host needs its source added here.
  res.set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
          "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

// Lives by the shared pointers its pending callbacks hold: once no read or write is outstanding,
// it is destroyed. It must therefore be made with make_shared before Read is called.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, Server& server, const ListenConfig& listen, Caller caller)
      : stream_(std::move(socket)), server_(server), listen_(listen), caller_(std::move(caller)) {}

  void Read() {
    // A parser takes one message only, so each request on a kept connection gets a new one;
    // buffer_ stays, as it may already hold the next request's first bytes.
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    // A request that announces a body fails the read and is closed without an answer.
    parser_->body_limit(0);
    // The deadline also covers the answer's write, since Send sets none of its own.
    stream_.expires_after(std::chrono::seconds(served_ ? kIdleSeconds : kRequestSeconds));
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](const error_code& ec, size_t) {
      if (ec) return self->Shut();
      self->Handle(self->parser_->release());
    });
  }

 private:
  // The connection ends (it counted against the limits until now).
  void Shut() {
    // left_ keeps the server from being told twice; after an upgrade the accept callback does the
    // telling.
    if (!upgraded_ && !left_) {
      left_ = true;
      server_.Left(caller_, served_ ? "page served" : "no request");
    }
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void Send(const http::request<http::string_body>& req, http::status status, std::string body,
            std::string_view type = "text/plain; charset=utf-8") {
    // Shared with the callback because the response must outlive this call until the write is
    // done.
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    Harden(*res);
    res->set(http::field::content_type, std::string(type));
    // Anything but a 200 closes the connection once it is written.
    res->keep_alive(req.keep_alive() && status == http::status::ok);
    if (req.method() != http::verb::head) res->body() = std::move(body);
    res->prepare_payload();
    served_ = true;
    auto self = shared_from_this();
    http::async_write(stream_, *res, [self, res](const error_code& ec, size_t) {
      if (ec || !res->keep_alive()) return self->Shut();
      self->Read();
    });
  }

  void Handle(http::request<http::string_body> req) {
    const std::string target(req.target());
    // "/door.js?v=2" gives "/door.js"; with no '?', find returns npos and the whole target is
    // kept. The view points into target, which must outlive it.
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return Send(req, http::status::method_not_allowed, "GET only.\n");
    if (websocket::is_upgrade(req)) {
      if (path != "/ws") return Send(req, http::status::not_found, "No such place.\n");
      // Only the page this server gave may open a caller's line.
      const std::string host(req[http::field::host]), origin(req[http::field::origin]);
      // Browsers let any site's page open a WebSocket here, so the Origin is what tells them
      // apart. The port counts: a Host of "door:8080" does not match an Origin that ends in
      // "door".
      if (host.empty() || (origin != "http://" + host && origin != "https://" + host))
        return Send(req, http::status::forbidden, "Not from this door server's page.\n");
      upgraded_ = true;
      // The HTTP deadline must not run on into the WebSocket, which gets its own timeouts below.
      stream_.expires_never();
      auto ws = std::make_shared<WebLine::Socket>(stream_.release_socket());
      websocket::stream_base::timeout t{};
      t.handshake_timeout = std::chrono::seconds(kRequestSeconds);
      t.idle_timeout = std::chrono::seconds(60);
      // Pings go out when the line has been quiet for half the idle timeout, 30 s, so a silent
      // caller whose browser still answers stays connected.
      t.keep_alive_pings = true;
      ws->set_option(t);
      ws->set_option(websocket::stream_base::decorator(
          [](websocket::response_type& res) { res.set(http::field::server, "molvan-doord"); }));
      // The callback takes these instead of self, as the session may be gone when the handshake
      // ends.
      Server& server = server_;
      const ListenConfig& listen = listen_;
      Caller caller = caller_;
      ws->async_accept(req, [ws, &server, &listen, caller](const error_code& ec) {
        if (ec) return server.Left(caller, "no WebSocket: " + ec.message());
        auto line = std::make_shared<WebLine>(std::move(*ws));
        line->Start();
        server.Welcome(line, listen, caller);
      });
      return;
    }
    if (path == "/") return Send(req, http::status::ok, kDoorHtml, "text/html; charset=utf-8");
    if (path == "/door.js") return Send(req, http::status::ok, kDoorJs, "text/javascript; charset=utf-8");
    if (path == "/pcscreen.js") return Send(req, http::status::ok, kPcScreenJs, "text/javascript; charset=utf-8");
    if (path == "/door.css") return Send(req, http::status::ok, kDoorCss, "text/css; charset=utf-8");
    Send(req, http::status::not_found, "No such place.\n");
  }

  beast::tcp_stream stream_;
  Server& server_;
  const ListenConfig& listen_;
  Caller caller_;
  beast::flat_buffer buffer_{kMaxHeader};
  std::optional<http::request_parser<http::string_body>> parser_;
  bool served_ = false, upgraded_ = false, left_ = false;
};

}  // namespace

WebListener::WebListener(net::io_context& io, Server& server, const ListenConfig& listen)
    : io_(io), server_(server), listen_(listen), acceptor_(io) {}

WebListener::~WebListener() { Stop(); }

bool WebListener::Start(std::string& error) {
  error_code ec;
  const tcp::endpoint at(net::ip::make_address(listen_.address, ec), listen_.port);
  if (!ec) acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  // Each step above runs only if those before it succeeded, so ec holds the first failure.
  if (ec) {
    error = ec.message();
    return false;
  }
  // Asked of the socket, so a configured port of 0 gives the one the system chose.
  port_ = acceptor_.local_endpoint().port();
  Accept();
  return true;
}

void WebListener::Stop() {
  stopped_ = true;
  error_code ignored;
  acceptor_.close(ignored);
}

void WebListener::Accept() {
  acceptor_.async_accept([this](const error_code& ec, tcp::socket socket) {
    // Returning without a new Accept ends the loop; other errors only skip this connection.
    if (stopped_ || ec == net::error::operation_aborted) return;
    if (!ec) {
      error_code e;
      const tcp::endpoint peer = socket.remote_endpoint(e);
      Address from;
      if (!e && ParseAddress(peer.address().to_string(), from)) {
        Caller caller;
        const int fd = socket.native_handle();
        const std::string where = from.Text() + " port " + std::to_string(peer.port());
        // The refusal goes straight to the descriptor, as no session exists yet. A text of "full"
        // becomes "full\n" with Content-Length 5. The flags keep a full send buffer from blocking
        // the listener and a closed peer from raising SIGPIPE. A refused socket closes when this
        // handler returns.
        if (server_.Admit(from, where, ListenKind::Web, caller, [fd](const char* text) {
              const std::string body = std::string(text) + "\n";
              const std::string res = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                      "Content-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\nRetry-After: 10\r\n\r\n" + body;
              (void)!::send(fd, res.data(), res.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            }))
          std::make_shared<HttpSession>(std::move(socket), server_, listen_, std::move(caller))->Read();
      }
    }
    Accept();
  });
}

}  // namespace doord
