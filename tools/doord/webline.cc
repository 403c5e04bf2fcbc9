#include "tools/doord/webline.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace doord {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// The door's offers a telnet client takes, and what it offers itself.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}, {-1, 0, 0}};

// libtelnet takes a plain function, so the object travels as the user pointer given to
// telnet_init.
void TelnetEvent(telnet_t*, telnet_event_t* ev, void* user) { static_cast<WebLine*>(user)->OnTelnet(*ev); }

}  // namespace

// watch_ takes its executor from ws_, which works because ws_ is declared, and so built, before
// it.
WebLine::WebLine(Socket socket) : ws_(std::move(socket)), watch_(ws_.get_executor()) {}

WebLine::~WebLine() {
  if (telnet_) telnet_free(telnet_);
}

void WebLine::Start() {
  ws_.binary(true);
  ws_.read_message_max(kMaxKeyMessage);
  ReadPage();
  Watch();
}

void WebLine::Watch() {
  // The stall is looked for once a second, so a stuck write ends the line between 30 and about 31
  // seconds after it began.
  watch_.expires_after(std::chrono::seconds(1));
  auto self = shared_from_this();
  watch_.async_wait([self](const error_code& ec) {
    if (ec || self->ended_) return;
    // A page that takes nothing holds the door back; it goes.
    if (self->writing_ && Clock::now() - self->writeSince_ > std::chrono::seconds(kStallSeconds))
      return self->End("the page took nothing", true);
    self->Watch();
  });
}

void WebLine::ReadPage() {
  // Both the page's read handler and WriteDoor's handler call this, and a WebSocket stream allows
  // one read at a time; reading_ keeps a second from starting.
  if (reading_ || ended_) return;
  reading_ = true;
  auto self = shared_from_this();
  ws_.async_read(in_, [self](const error_code& ec, size_t) {
    self->reading_ = false;
    if (ec) return self->End("the page went", true);
    std::string bytes = beast::buffers_to_string(self->in_.data());
    self->in_.consume(self->in_.size());
    self->Keys(std::move(bytes));
    // While the door has not taken the last keys, the next wait.
    if (!self->doorWriting_) self->ReadPage();
  });
}

void WebLine::Keys(std::string bytes) {
  // 0xFF is a no-break space to the caller and telnet's escape to a door:
  // it goes as a blank.
  for (char& c : bytes)
    if (static_cast<unsigned char>(c) == 0xFF) c = ' ';
  // With a door the keys go straight on; without one they wait in keys_ until a reader takes them.
  if (door_) return ToDoor(bytes);
  keys_ += bytes;
  if (took_) Offer();
}

void WebLine::Offer() {
  if (!took_ || keys_.empty()) return;
  // The reader is moved out before it is called, since it may call Read from inside and set a new
  // one, which must not be cleared afterwards.
  auto took = std::move(took_);
  took_ = nullptr;
  gone_ = nullptr;  // a reader that wants more reads again
  const size_t taken = took(keys_);
  // What the reader leaves stays for the next one: of "abc" with 1 taken, "bc" remains.
  keys_.erase(0, taken);
}

void WebLine::Read(std::function<size_t(std::string_view)> took, std::function<void()> gone) {
  took_ = std::move(took);
  gone_ = std::move(gone);
  auto self = shared_from_this();
  if (ended_) {
    net::post(ws_.get_executor(), [self] {
      self->took_ = nullptr;
      auto g = std::move(self->gone_);
      self->gone_ = nullptr;
      if (g) g();
    });
  } else if (!keys_.empty()) {
    // Posted, not called: Read may be running inside Offer, before the keys just taken have been
    // erased, and a direct call would offer them twice.
    net::post(ws_.get_executor(), [self] { self->Offer(); });
  }
}

void WebLine::Send(std::string bytes) {
  if ((ended_ && !closing_) || bytes.empty()) return;
  // The write in flight points into out_.front(); adding at the back of a deque does not move that
  // element.
  out_.push_back(std::move(bytes));
  WritePage();
}

void WebLine::WritePage() {
  if (writing_ || out_.empty()) return;
  writing_ = true;
  writeSince_ = Clock::now();
  auto self = shared_from_this();
  ws_.async_write(net::buffer(out_.front()), [self](const error_code& ec, size_t) {
    self->writing_ = false;
    if (!self->out_.empty()) self->out_.pop_front();
    if (ec) {
      self->out_.clear();
      return self->End("the page went", true);
    }
    if (!self->out_.empty()) return self->WritePage();
    if (self->closing_) return self->FinishClose();
    // The page has what the door said: the door may say more.
    self->ReadDoor();
  });
}

void WebLine::HandOver(std::function<void(int)> ready) {
  auto self = shared_from_this();
  int pair[2];
  // An ended line makes no pair at all, since the test stops at ended_. The answer is posted in
  // every case, so ready never runs inside HandOver.
  if (ended_ || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    net::post(ws_.get_executor(), [ready] { ready(-1); });
    return;
  }
  door_ = std::make_unique<net::posix::stream_descriptor>(ws_.get_executor(), pair[0]);
  error_code ignored;
  door_->non_blocking(true, ignored);
  took_ = nullptr;
  gone_ = nullptr;
  std::string typed;
  // Keys typed ahead of the door are the first bytes it gets.
  typed.swap(keys_);
  if (!typed.empty()) ToDoor(typed);
  ReadDoor();
  const int doorEnd = pair[1];
  // pair[0] belongs to door_ from here on; pair[1] passes to ready, and this class neither keeps
  // nor closes it.
  net::post(ws_.get_executor(), [ready, doorEnd] { ready(doorEnd); });
}

void WebLine::ReadDoor() {
  // Nothing is read while any piece for the page is queued or being written. WritePage's handler
  // calls this again once out_ is empty.
  if (!door_ || ended_ || doorReading_ || !door_->is_open() || writing_ || !out_.empty()) return;
  doorReading_ = true;
  auto self = shared_from_this();
  door_->async_read_some(net::buffer(fromDoor_), [self](const error_code& ec, size_t n) {
    self->doorReading_ = false;
    // Closing door_ in End aborts this read, and the end has then been dealt with. Other errors,
    // end of file included, mean the door closed its side.
    if (ec == net::error::operation_aborted) return;
    if (ec) return self->End("the door has ended", false);
    self->FromDoor(self->fromDoor_, n);
    // Goes on at once only if the piece gave the page nothing, as with pure telnet negotiation;
    // otherwise the pending write makes it return.
    self->ReadDoor();
  });
}

void WebLine::FromDoor(const char* data, size_t size) {
  // Decided once, on the first byte of the first read. A read without an error brings at least one
  // byte, so data[0] exists.
  if (!telnetDecided_) {
    telnetDecided_ = true;
    // A door that speaks telnet begins with its offers.
    if (static_cast<unsigned char>(data[0]) == 0xFF) telnet_ = telnet_init(kOptions, TelnetEvent, 0, this);
  }
  if (telnet_) telnet_recv(telnet_, data, size);
  else Send(std::string(data, size));
}

void WebLine::OnTelnet(const telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_DATA:
      Send(std::string(ev.data.buffer, ev.data.size));
      break;
    case TELNET_EV_SEND:
      toDoor_.append(ev.data.buffer, ev.data.size);
      WriteDoor();
      break;
    case TELNET_EV_DO:
      if (ev.neg.telopt == TELNET_TELOPT_NAWS) {
        // Width and height as two bytes each, high byte first: 0, 80 is 80 columns and 0, 25 is 25
        // rows.
        const char size[4] = {0, 80, 0, 25};
        telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
      }
      break;
    case TELNET_EV_TTYPE:
      if (ev.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet_, "ANSI");
      break;
    case TELNET_EV_ERROR:
      End("the door's telnet could not be read", false);
      break;
    default:
      break;
  }
}

void WebLine::ToDoor(std::string_view bytes) {
  if (!door_ || ended_) return;
  if (telnet_) telnet_send(telnet_, bytes.data(), bytes.size());
  else toDoor_.append(bytes);
  WriteDoor();
}

void WebLine::WriteDoor() {
  if (doorWriting_ || toDoor_.empty() || !door_ || ended_) return;
  doorWriting_ = true;
  auto bytes = std::make_shared<std::string>();
  bytes->swap(toDoor_);
  auto self = shared_from_this();
  net::async_write(*door_, net::buffer(*bytes), [self, bytes](const error_code& ec, size_t) {
    self->doorWriting_ = false;
    if (ec == net::error::operation_aborted) return;
    if (ec) return self->End("the door has ended", false);
    if (!self->toDoor_.empty()) return self->WriteDoor();
    // The door has taken the keys: the page's next ones.
    self->ReadPage();
  });
}

void WebLine::End(const char* why, bool pageGone) {
  // The first reason wins; the failures that closing the door and the page sets off come back here
  // and change nothing.
  if (ended_) return;
  ended_ = true;
  watch_.cancel();
  error_code ignored;
  if (door_) door_->close(ignored);  // to the door: its caller has hung up
  if (gone_) {
    auto gone = std::move(gone_);
    gone_ = nullptr;
    took_ = nullptr;
    net::post(ws_.get_executor(), [gone] { gone(); });
  }
  closeWhy_ = why;
  if (pageGone) {
    beast::get_lowest_layer(ws_).socket().close(ignored);
    return;
  }
  // What was said last goes first, then the page is told why.
  if (writing_ || !out_.empty()) {
    // WritePage's handler calls FinishClose when the queue has run empty. Until then Send still
    // accepts bytes.
    closing_ = true;
    return;
  }
  FinishClose();
}

void WebLine::FinishClose() {
  if (!ws_.is_open()) return;
  auto self = shared_from_this();
  ws_.async_close(websocket::close_reason(websocket::close_code::normal, closeWhy_), [self](const error_code&) {
    error_code e;
    beast::get_lowest_layer(self->ws_).socket().close(e);
  });
}

void WebLine::Close() { End("the door server hung up", false); }

}  // namespace doord
