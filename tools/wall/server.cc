// The wall's web server on Boost.Beast: one thread, the board's io_context.
#include "tools/wall/server.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <cctype>
#include <optional>
#include <vector>

#include "tools/wall/keys.h"
#include "tools/wall/page.h"

namespace wall {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

// Changes within this time go out together, so there are at most about 50 rounds of pushes a
// second.
constexpr auto kPushEvery = std::chrono::milliseconds(20);
// Counted in bytes of UTF-8, not characters; text beyond it in one message is dropped.
constexpr size_t kMaxTextKeys = 1024;
// Limits both the parser's header and the connection's read buffer.
constexpr size_t kMaxHeader = 8192;

// What every answer carries: nothing from elsewhere, no framing, no caching.
void Harden(http::response<http::string_body>& res) {
  res.set(http::field::server, "molvan-wall");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Frame-Options", "DENY");
  // Inline scripts and styles do not run under this policy, so the page's code and styling must
  // stay in the separate files that Handle serves.
  res.set("Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
          "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

// The value of a query parameter of target ("" when absent).
std::string QueryValue(std::string_view target, std::string_view name) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    // The character after the name must be '=', so "nodes=3" does not match "node". The first
    // match wins and its value is returned as it stands, without percent-decoding:
    // "/ws?node=3&x=1" gives "3".
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

// The node of "/node/<n>" or "/ws?node=<n>"; 0 for none, -1 when malformed.
int NodeOf(std::string_view digits) {
  // At most three digits, so std::stoi below can neither throw nor overflow. Leading zeros are
  // accepted: "007" is node 7, while "0" is out of range and gives -1.
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  const int n = std::stoi(std::string(digits));
  return n >= 1 && n <= kMaxNodes ? n : -1;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, which a char above 127 may be; hence the cast.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A string of a JSON object's field, or nullopt.
std::optional<std::string> StringField(const json& msg, const char* name) {
  // The order matters: operator[] on a const json must not be used with a key that is absent.
  if (!msg.contains(name) || !msg[name].is_string()) return std::nullopt;
  return msg[name].get<std::string>();
}

}  // namespace

// A connection that has shown no credential yet: it may be made to go when
// a newer one needs its place.
class Visitor {
 public:
  virtual ~Visitor() = default;
  // Called once the visitor's entry is out of visitors_, so an implementation may call
  // LeaveVisitor again without harm.
  virtual void Evict() = 0;
  // Still waiting for its request's headers (the slow part of a flood).
  virtual bool Waiting() const = 0;
};

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8023" gives "[::1]"
// and "8023", and then the brackets go. host and port are written only on success.
bool ParseListen(const std::string& text, std::string& host, unsigned short& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  std::string h = text.substr(0, colon), p = text.substr(colon + 1);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // Five digits at most keep std::stol in range; the check below then rejects 65536 to 99999. Port
  // 0 passes, and Server::Start reads back the port the system chose.
  if (h.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
  const long value = std::stol(p);
  if (value > 65535) return false;
  if (Lower(h) == "localhost") h = "127.0.0.1";
  error_code ec;
  const net::ip::address address = net::ip::make_address(h, ec);
  if (ec) return false;
  // The address is stored as Boost writes it, not as typed, because main and HostAllowed compare
  // it as a string.
  host = address.to_string();
  port = static_cast<unsigned short>(value);
  return true;
}

// One page watching: the whole board (node 0) or one node. A visitor
// until its first message shows a credential, a page of a session after.
class WsSession : public Visitor, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket&& socket, Server& server, int node)
      : ws_(std::move(socket)),
        server_(server),
        alive_(server.Alive()),
        node_(node),
        hello_(ws_.get_executor()),
        seenRows_(kMaxNodes + 1) {
    // Zero stands for "nothing sent yet", so a screen or row with a version above 0 goes out on
    // the first push. Nodes count from 1, and entry 0 is unused.
    for (auto& rows : seenRows_) rows.fill(0);
  }
  ~WsSession() {
    // A pending handler can keep this page alive after the server is gone; alive_ tells whether
    // server_ may still be touched.
    if (*alive_ && visitorId_) server_.LeaveVisitor(visitorId_);
  }

  void Run(http::request<http::string_body> req) {
    visitorId_ = server_.AdmitVisitor(shared_from_this());
    // The WebSocket stream has its own timeouts, set below, and Beast wants the TCP stream's timer
    // off when those are used.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(kHelloSeconds);
    t.idle_timeout = std::chrono::seconds(60);
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.read_message_max(kMaxPageMessage);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "molvan-wall"); }));
    auto self = shared_from_this();
    // Started before the handshake, so it covers the upgrade and the wait for the first message
    // together. Hello cancels it.
    hello_.expires_after(std::chrono::seconds(kHelloSeconds));
    hello_.async_wait([self](const error_code& ec) {
      if (!ec && !self->authed_) self->Close();  // no credential in time
    });
    ws_.async_accept(req, [self](const error_code& ec) {
      if (ec || self->closed_) return self->Close();
      // Next sends nothing until this is set, so no message can start before the handshake is
      // done.
      self->open_ = true;
      self->Read();
    });
  }

  void Evict() override { Close(); }
  bool Waiting() const override { return false; }

  void Push() { Next(); }

  // A reader that has not taken its last message for too long goes, and a
  // page whose session has ended is told so.
  void Check(Clock::time_point now) {
    // A stalled page is closed without a word, because a denial would have to wait behind the very
    // write that is stuck.
    if (writing_ && now - writeSince_ > std::chrono::seconds(server_.Options().stallSeconds)) return Close();
    // closing_ keeps a page that is already being denied from being denied anew on each second's
    // check.
    if (authed_ && !closing_ && !server_.TheCredentials().Check(session_, now))
      Deny("This page's session has ended: open a new link (molvan-wall --link prints one).");
  }

  void Close() {
    if (closed_) return;
    // Set before anything else: closing the socket makes pending operations fail, and their
    // handlers call Close again, which must then do nothing.
    closed_ = true;
    open_ = false;
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    hello_.cancel();
    if (!*alive_) return;
    // The id is zeroed as it is given up, so the destructor does not leave a second time.
    if (visitorId_) server_.LeaveVisitor(std::exchange(visitorId_, 0));
    // RemovePage drops the reference that pages_ holds; this one keeps the object alive until
    // Close returns.
    auto self = shared_from_this();
    if (node_ && server_.Holder(node_) == self) server_.SetHolder(node_, nullptr);
    if (authed_) server_.RemovePage(self);
  }

  bool IsOpen() const { return open_ && !closed_; }
  // The order of the pages, by when each showed its session.
  uint64_t Opened() const { return opened_; }
  void SetOpened(uint64_t n) { opened_ = n; }
  size_t QueuedBytes() const { return out_.size() + control_.size() + (keyboard_ ? keyboard_->size() : 0); }

  // This page's keyboard, as the page is told it (the latest word only).
  void Tell(bool taken, bool held, const std::string& why) {
    // Overwrites news that has not gone out yet, so however often the keyboard changes hands at
    // most one such message waits.
    keyboard_ = json{{"t", "keyboard"}, {"taken", taken}, {"held", held}, {"why", why}}.dump();
    Next();
  }
  void Dispossess() { Tell(false, false, "Another page took this node's keyboard."); }

 private:
  std::string Facts() const {
    const Board& board = server_.TheBoard();
    json nodes = json::array();
    for (int n = 1; n <= kMaxNodes; ++n) {
      const Node& node = board.At(n);
      if (!node.seen) continue;
      nodes.push_back({{"n", n}, {"live", node.live}, {"name", node.name}, {"doing", node.doing}});
    }
    // watchOnly is this page's own state: true on a watch-only wall, and also for a page whose
    // link only watches.
    json msg = {{"t", "nodes"}, {"watchOnly", watch_}, {"nodes", nodes}};
    // Names come from the nodes and may not be valid UTF-8, on which dump would throw by default;
    // here bad bytes are replaced.
    return msg.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  std::string Screens() {
    Board& board = server_.TheBoard();
    std::string out;
    const int first = node_ ? node_ : 1, last = node_ ? node_ : kMaxNodes;
    uint8_t row[kColumns * 2];
    for (int n = first; n <= last; ++n) {
      const Node& node = board.At(n);
      const NodeScreen& s = node.screen;
      auto& seen = seenRows_[size_t(n)];
      // The screen's version covers rows, cursor and modes, so one comparison skips an unchanged
      // node. When only the cursor moved, the six header bytes go out with a row count of 0.
      if (!node.seen || s.Version() <= seen[kMaxRows]) continue;
      seen[kMaxRows] = s.Version();
      const size_t header = out.size();
      // Each node's part is six bytes (node, rows, cursor row, cursor column, flags, count of rows
      // that follow), then for each changed row its number and its cells. With 80 columns one
      // changed row makes 6 + 1 + 160 = 167 bytes.
      out += char(n);
      out += char(s.Rows());
      out += char(s.CursorRow());
      out += char(s.CursorCol());
      out += char((s.CursorVisible() ? 1 : 0) | (s.Blinking() ? 2 : 0));
      // Holds the place of the row count, which is known only after the loop and is written at
      // header + 5.
      out += char(0);
      int count = 0;
      for (int r = 0; r < s.Rows(); ++r) {
        // A change in the number of rows stamps every row anew, so going from 25 to 50 rows sends
        // all 50 without a special case here.
        if (s.RowVersion(r) <= seen[size_t(r)]) continue;
        // Marked as sent before the write has succeeded. That holds because a failed write closes
        // the page, and a new connection starts again from zeros.
        seen[size_t(r)] = s.RowVersion(r);
        // Cells must go out through ShownRow, which blanks a screen with refresh off and masks
        // passwords; Char and Attr give the raw cells.
        s.ShownRow(r, row);
        out += char(r);
        out.append(reinterpret_cast<const char*>(row), sizeof row);
        ++count;
      }
      out[header + 5] = char(count);
    }
    return out;
  }

  // Sends what is next, when nothing is on its way: the answer to the first
  // message, the keyboard's news, the node list when it changed, the
  // screens that changed. Each is made when it can go, so nothing piles up.
  void Next() {
    // Beast allows one write at a time on a stream. Whoever calls while one is running can simply
    // return, as its completion calls Next again.
    if (!open_ || writing_) return;
    std::string msg;
    bool text = true;
    // The order of these branches is a rule: the answer to the hello goes first, nothing follows a
    // denial, and a page without a session gets neither the node list nor screens.
    if (!control_.empty()) {
      msg.swap(control_);
    } else if (closing_) {
      return;
    } else if (keyboard_) {
      msg = std::move(*keyboard_);
      keyboard_.reset();
    } else if (!authed_) {
      return;
    } else if (server_.TheBoard().FactsVersion() > seenFacts_) {
      seenFacts_ = server_.TheBoard().FactsVersion();
      msg = Facts();
    } else {
      msg = Screens();
      text = false;
      if (msg.empty()) return;
    }
    // The buffer handed to async_write does not own its bytes, so they live in out_, which must
    // stay untouched while writing_ is set.
    out_ = std::move(msg);
    writing_ = true;
    writeSince_ = Clock::now();
    ws_.text(text);
    auto self = shared_from_this();
    ws_.async_write(net::buffer(out_), [self](const error_code& ec, size_t) {
      self->writing_ = false;
      // Swapping with an empty string gives the memory back, which clear() need not do; a page of
      // the whole board may just have been sent many full screens.
      std::string().swap(self->out_);
      // A denial made during another write is still in control_ at this point: Next sends it, and
      // the completion after that closes the page.
      if (ec || (self->closing_ && self->control_.empty())) return self->Close();
      self->Next();
    });
  }

  void Read() {
    auto self = shared_from_this();
    ws_.async_read(in_, [self](const error_code& ec, size_t) {
      if (ec) return self->Close();  // closed, too big or malformed: the page goes
      const std::string text = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      // The first message goes to Hello and later ones to Handle; false from either, or a binary
      // message, closes the page. authed_ is read anew each time, so Hello's success switches the
      // path.
      if (!self->ws_.got_text() || !(self->authed_ ? self->Handle(text) : self->Hello(text))) return self->Close();
      if (!self->closing_ && !self->closed_) self->Read();
    });
  }

  // The page goes with the reason, once it has been sent.
  bool Deny(const std::string& why) {
    // Replaces whatever answer was waiting. Returning true matters: with false, Read would close
    // the socket before the reason was sent.
    control_ = json{{"t", "denied"}, {"why", why}}.dump();
    closing_ = true;
    keyboard_.reset();
    Next();
    return true;
  }

  // The first message: a link's secret or a session's; false when it is
  // not one of ours.
  bool Hello(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing out
    // of the read handler.
    const json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object() || StringField(msg, "t") != "hello") return false;
    const auto now = Clock::now();
    Credentials& credentials = server_.TheCredentials();
    Access access = Access::kWatch;
    // A link takes precedence: when a message has both fields, the session is ignored, even if the
    // link turns out to be used.
    if (const auto link = StringField(msg, "link")) {
      const auto session = credentials.Exchange(*link, now, access);
      if (!session) return Deny("This link has been used or is too old: molvan-wall --link prints a new one.");
      session_ = *session;
      // The page needs this secret to open further sockets. A page that showed a session already
      // has it, so the other branch sends no answer.
      control_ = json{{"t", "session"}, {"session", session_}, {"watch", access == Access::kWatch}}.dump();
    } else if (const auto session = StringField(msg, "session")) {
      const auto held = credentials.Check(*session, now);
      if (!held)
        return Deny("This page's session has ended (the wall restarted, or it was left too long): open a new "
                    "link (molvan-wall --link prints one).");
      session_ = *session;
      access = *held;
    } else {
      return false;
    }
    // A watch-only wall overrides the access of the session, here and in the node list the page is
    // sent.
    watch_ = access == Access::kWatch || server_.Options().watchOnly;
    authed_ = true;
    hello_.cancel();
    // From here on the page no longer counts as a visitor and cannot be evicted to make room;
    // AddPage's limit per session applies instead.
    server_.LeaveVisitor(std::exchange(visitorId_, 0));
    server_.AddPage(shared_from_this(), session_);
    Next();
    return true;
  }

  void Take(bool over) {
    // Refusals are sent as keyboard news, not as errors, so the connection stays open and the page
    // goes on watching.
    if (watch_)
      return Tell(false, false,
                  server_.Options().watchOnly ? "This wall is watch-only." : "This link only watches: it takes no keyboard.");
    if (node_ == 0) return Tell(false, false, "Keys go to one node, from its own page.");
    if (!server_.TheBoard().At(node_).live) return Tell(false, false, "The node is not running.");
    auto self = shared_from_this();
    const std::shared_ptr<WsSession> holder = server_.Holder(node_);
    if (holder && holder != self) {
      if (!over) {
        // Without "over" nothing changes hands: the holder hears that it is being asked, and the
        // asker hears held = true. Only a second request, with "over", moves the keyboard.
        holder->Tell(true, false, "Another page asks for this node's keyboard.");
        return Tell(false, true, "Another page has this node's keyboard: take it again to take it over.");
      }
      holder->Dispossess();
    }
    server_.SetHolder(node_, self);
    Tell(true, false, "");
  }

  // One message from a page of a session; false when it is not one of ours.
  bool Handle(const std::string& text) {
    const json msg = json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return false;
    const auto t = StringField(msg, "t");
    if (!t) return false;
    if (*t == "take") {
      // An "over" that is missing or not a boolean counts as false, so a malformed request can ask
      // for the keyboard but not take it over.
      Take(msg.contains("over") && msg["over"].is_boolean() && msg["over"].get<bool>());
    } else if (*t == "release") {
      // A release from a page that is not the holder leaves the real holder in place, yet is still
      // answered.
      if (server_.Holder(node_) == shared_from_this()) server_.SetHolder(node_, nullptr);
      Tell(false, false, "");
    } else if (*t == "key" || *t == "text") {
      const auto value = StringField(msg, *t == "key" ? "k" : "s");
      if (!value) return false;
      // Keys are taken only from the page that holds the keyboard; others
      // are ignored, not an error.
      if (watch_ || server_.Holder(node_) != shared_from_this()) return true;
      const std::string bytes = *t == "key" ? KeyBytes(*value) : TextBytes(value->substr(0, kMaxTextKeys));
      if (!bytes.empty()) server_.TheBoard().SendKeys(node_, bytes);
    } else {
      return false;
    }
    return true;
  }

  websocket::stream<beast::tcp_stream> ws_;
  Server& server_;
  // Shared with the server, whose destructor sets it to false; it outlives both, unlike the
  // reference above.
  std::shared_ptr<bool> alive_;
  int node_;
  net::steady_timer hello_;
  // A visitorId_ of 0 means the page is not, or no longer, a visitor.
  uint64_t visitorId_ = 0, opened_ = 0;
  bool open_ = false, closed_ = false, writing_ = false, closing_ = false;
  // watch_ starts out true, so the page has no right to a keyboard until Hello has decided on its
  // access.
  bool authed_ = false, watch_ = true;
  std::string session_;
  Clock::time_point writeSince_;
  beast::flat_buffer in_;
  std::string out_;                      // the message on its way
  std::string control_;                  // the answer to the first message
  std::optional<std::string> keyboard_;  // the keyboard's latest news
  uint64_t seenFacts_ = 0;
  // Per node: the version of each row last sent, and at [kMaxRows] the
  // screen's version last sent.
  std::vector<std::array<uint64_t, kMaxRows + 1>> seenRows_;
};

namespace {

class HttpSession : public Visitor, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, Server& server)
      : stream_(std::move(socket)), server_(server), alive_(server.Alive()) {}
  ~HttpSession() {
    if (*alive_) server_.LeaveVisitor(id_);
  }

  void Start() {
    // Done here and not in the constructor, because shared_from_this needs an owning shared_ptr to
    // exist already.
    id_ = server_.AdmitVisitor(shared_from_this());
    Read();
  }

  void Evict() override { Shut(); }
  bool Waiting() const override { return waiting_; }

 private:
  void Read() {
    // A Beast parser serves one message, so each request on a kept connection gets a new one.
    // buffer_ stays, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    // No request here needs a body; one that brings any fails the read, and the connection is
    // shut.
    parser_->body_limit(0);
    // One deadline for the entire request, not for each piece, so headers that trickle in do not
    // extend it. It also limits how long a kept connection may sit between requests.
    stream_.expires_after(std::chrono::seconds(kHeaderSeconds));
    waiting_ = true;
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](const error_code& ec, size_t) {
      self->waiting_ = false;
      if (ec) return self->Shut();
      self->Handle(self->parser_->release());
    });
  }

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
    // Only a 200 keeps the connection; after any refusal it is shut once the answer has been
    // written.
    res->keep_alive(req.keep_alive() && status == http::status::ok);
    if (req.method() != http::verb::head) res->body() = std::move(body);
    res->prepare_payload();
    stream_.expires_after(std::chrono::seconds(kWriteSeconds));
    auto self = shared_from_this();
    // The handler holds res because async_write works on the response by reference until it
    // completes.
    http::async_write(stream_, *res, [self, res](const error_code& ec, size_t) {
      if (ec || !res->keep_alive()) return self->Shut();
      self->Read();
    });
  }

  void Handle(http::request<http::string_body> req) {
    const std::string target(req.target());
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return Send(req, http::status::method_not_allowed, "GET only.\n");
    // One Host, one name: given twice or as a list, which one a proxy or a
    // check would take is anyone's guess.
    const std::string host(req[http::field::host]);
    if (req.count(http::field::host) != 1 || host.empty() || host.find_first_of(", \t") != std::string::npos)
      return Send(req, http::status::bad_request, "One Host, please.\n");
    // A browser sent here under another site's name puts that name in Host, and is turned away
    // before any page or upgrade is served.
    if (!server_.HostAllowed(host)) return Send(req, http::status::misdirected_request, "Not this wall's address.\n");
    if (websocket::is_upgrade(req)) {
      if (path != "/ws") return Send(req, http::status::not_found, "No such place.\n");
      if (req.count(http::field::origin) != 1 || Lower(std::string(req[http::field::origin])) != "http://" + Lower(host))
        return Send(req, http::status::forbidden, "Not from the wall's own page.\n");
      const std::string nodeArg = QueryValue(target, "node");
      // No node, or an empty one, means the whole board; "node=0" is malformed and gets a 404.
      const int node = nodeArg.empty() ? 0 : NodeOf(nodeArg);
      if (node < 0) return Send(req, http::status::not_found, "No such node.\n");
      // The socket moves to the new session, which takes a visitor's place of its own. This object
      // starts no further read, so it ends with its handler and its destructor gives up the old
      // place.
      std::make_shared<WsSession>(stream_.release_socket(), server_, node)->Run(std::move(req));
      return;
    }
    if (path == "/" || (path.substr(0, 6) == "/node/" && NodeOf(path.substr(6)) > 0))
      return Send(req, http::status::ok, kPageHtml, "text/html; charset=utf-8");
    if (path == "/wall.js") return Send(req, http::status::ok, kPageJs, "text/javascript; charset=utf-8");
    if (path == "/pcscreen.js") return Send(req, http::status::ok, kPageScreenJs, "text/javascript; charset=utf-8");
    if (path == "/wall.css") return Send(req, http::status::ok, kPageCss, "text/css; charset=utf-8");
    Send(req, http::status::not_found, "No such place.\n");
  }

  beast::tcp_stream stream_;
  Server& server_;
  std::shared_ptr<bool> alive_;
  uint64_t id_ = 0;
  bool waiting_ = false;
  beast::flat_buffer buffer_{kMaxHeader};
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// The limits are read from options_, since the parameter has been moved from; options_ must
// therefore be declared before credentials_.
Server::Server(net::io_context& io, Board& board, ServerOptions options)
    : io_(io),
      board_(board),
      options_(std::move(options)),
      credentials_(options_.limits),
      acceptor_(io),
      pushTimer_(io),
      houseTimer_(io) {}

Server::~Server() { *alive_ = false; }

bool Server::Start(std::string& error) {
  error_code ec;
  const tcp::endpoint at(net::ip::make_address(options_.host, ec), options_.port);
  if (ec) {
    error = "not an address to listen on: " + options_.host;
    return false;
  }
  acceptor_.open(at.protocol(), ec);
  // Each step runs only if the one before succeeded, so the message below names the first failure.
  // Reusing the address lets a restarted wall bind while old connections linger.
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + ": " + ec.message();
    return false;
  }
  // Asked of the socket because port 0 lets the system choose; NewLink puts this number in its
  // links.
  port_ = acceptor_.local_endpoint().port();
  board_.onChange = [this] { Push(); };
  Accept();
  Housekeep();
  return true;
}

void Server::Stop() {
  // Handlers already queued when the timers are cancelled may still run without an error; they
  // check this flag and do not arm themselves again.
  stopped_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  pushTimer_.cancel();
  houseTimer_.cancel();
  // Works on a copy, since Close takes the page out of pages_ and would upset a loop over the map
  // itself.
  std::vector<std::shared_ptr<WsSession>> pages;
  for (const auto& [page, session] : pages_) pages.push_back(page);
  for (const auto& page : pages) page->Close();
  while (!visitors_.empty()) {
    const auto v = visitors_.begin()->second.lock();
    // Erased before the eviction, which calls back into LeaveVisitor; this also guarantees that
    // the loop ends.
    visitors_.erase(visitors_.begin());
    if (v) v->Evict();
  }
}

std::string Server::NewLink(Access asked, Access& given) {
  given = options_.watchOnly ? Access::kWatch : asked;
  const std::string secret = credentials_.NewLink(given, Clock::now());
  if (secret.empty()) return {};
  // On every address: the link that works on this machine.
  const std::string listen = options_.host == "0.0.0.0" ? "127.0.0.1" : options_.host == "::" ? "::1" : options_.host;
  const bool v6 = listen.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + listen + "]" : listen;
  return "http://" + host + ":" + std::to_string(port_) + "/#link=" + secret;
}

bool Server::HostAllowed(std::string_view host) const {
  std::string name = Lower(host);
  // Takes off the port, which is not compared: "[::1]:8023" becomes "::1" and "localhost:8023"
  // becomes "localhost". A bracketed address may be followed by a colon or by nothing.
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string::npos || (close + 1 < name.size() && name[close + 1] != ':')) return false;
    name = name.substr(1, close - 1);
  } else {
    name = name.substr(0, name.rfind(':'));
  }
  if (name == "localhost" || name == "127.0.0.1" || name == "::1") return true;
  if (options_.host == "0.0.0.0" || options_.host == "::") return !name.empty();
  return name == Lower(options_.host);
}

uint64_t Server::AdmitVisitor(const std::shared_ptr<Visitor>& v) {
  // The oldest visitor still waiting for its headers makes room (or the
  // oldest of all, when none waits): a slow one has had its time, while a
  // page's request comes whole at once, and its WebSocket, which has sent
  // its request, waits only for the page's first message.
  while (visitors_.size() >= size_t(kMaxVisitors)) {
    auto out = visitors_.begin();
    for (auto it = visitors_.begin(); it != visitors_.end(); ++it) {
      const auto v = it->second.lock();
      // An entry whose visitor is already gone is as good a choice as a waiting one.
      if (!v || v->Waiting()) {
        out = it;
        break;
      }
    }
    const auto v = out->second.lock();
    visitors_.erase(out);
    if (v) v->Evict();
  }
  const uint64_t id = nextVisitor_++;
  visitors_[id] = v;
  return id;
}

void Server::LeaveVisitor(uint64_t id) { visitors_.erase(id); }

void Server::AddPage(const std::shared_ptr<WsSession>& s, const std::string& session) {
  std::shared_ptr<WsSession> oldest;
  int count = 0;
  for (const auto& [page, of] : pages_) {
    if (of != session) continue;
    ++count;
    if (!oldest || page->Opened() < oldest->Opened()) oldest = page;
  }
  // Done after the loop because Close removes the page from pages_. The oldest page makes way, so
  // a new tab is never refused.
  if (count >= kPagesPerSession && oldest) oldest->Close();
  s->SetOpened(++nextPage_);
  pages_[s] = session;
  // Each PageOpened is matched by one PageClosed in RemovePage; the session's idling depends on
  // the two staying in balance.
  credentials_.PageOpened(session);
}

void Server::RemovePage(const std::shared_ptr<WsSession>& s) {
  const auto it = pages_.find(s);
  // A page already removed is not counted as closed again. Below, the session's secret is used
  // before the erase that destroys it.
  if (it == pages_.end()) return;
  credentials_.PageClosed(it->second, Clock::now());
  pages_.erase(it);
}

std::shared_ptr<WsSession> Server::Holder(int n) const {
  if (n < 1 || n > kMaxNodes) return nullptr;
  // A node that ended took its keyboard with it: its next run is taken anew.
  const Node& node = board_.At(n);
  // The run is compared as well as live: a keyboard taken in run 4 is nobody's in run 5, even if
  // no one looked while the node was down.
  if (!node.live || holders_[size_t(n)].run != node.run) return nullptr;
  std::shared_ptr<WsSession> s = holders_[size_t(n)].page.lock();
  return s && s->IsOpen() ? s : nullptr;
}

void Server::SetHolder(int n, const std::shared_ptr<WsSession>& s) {
  // Passing nullptr clears the holder. Node 0, the page of the whole board, is ignored, so callers
  // need not check for it.
  if (n >= 1 && n <= kMaxNodes) holders_[size_t(n)] = {s, board_.At(n).run};
}

size_t Server::QueuedBytes() const {
  size_t bytes = 0;
  for (const auto& [page, session] : pages_) bytes += page->QueuedBytes();
  return bytes;
}

void Server::Accept() {
  acceptor_.async_accept([this](const error_code& ec, tcp::socket socket) {
    // Closing the acceptor completes this wait with an error, and without this check it would
    // start over. Other errors are skipped and accepting goes on.
    if (stopped_) return;
    if (!ec) std::make_shared<HttpSession>(std::move(socket), *this)->Start();
    Accept();
  });
}

void Server::Push() {
  // A timer already running is left alone and not restarted, so a node that changes constantly
  // cannot put the push off.
  if (pushArmed_ || stopped_) return;
  pushArmed_ = true;
  pushTimer_.expires_after(kPushEvery);
  pushTimer_.async_wait([this](const error_code& ec) {
    pushArmed_ = false;
    if (ec || stopped_) return;
    std::vector<std::shared_ptr<WsSession>> pages;
    for (const auto& [page, session] : pages_) pages.push_back(page);
    for (const auto& page : pages) page->Push();
  });
}

void Server::Housekeep() {
  houseTimer_.expires_after(std::chrono::seconds(1));
  houseTimer_.async_wait([this](const error_code& ec) {
    if (ec || stopped_) return;
    const auto now = Clock::now();
    std::vector<std::shared_ptr<WsSession>> pages;
    for (const auto& [page, session] : pages_) pages.push_back(page);
    // Pages are checked before Expire forgets the ended sessions; those whose session has ended
    // are told so and then closed.
    for (const auto& page : pages) page->Check(now);
    credentials_.Expire(now);
    Housekeep();
  });
}

}  // namespace wall
