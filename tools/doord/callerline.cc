#include "tools/doord/callerline.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>

namespace doord {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

constexpr size_t kPeek = 4096;
constexpr auto kCloseWait = std::chrono::seconds(2);  // a caller who reads nothing of the last words

}  // namespace

TcpLine::TcpLine(net::ip::tcp::socket socket) : socket_(std::move(socket)) {
  error_code ignored;
  socket_.set_option(net::ip::tcp::no_delay(true), ignored);
}

void TcpLine::Send(std::string bytes) {
  if (closed_ || bytes.empty()) return;
  out_.push_back(std::move(bytes));
  Write();
}

void TcpLine::Write() {
  if (writing_ || out_.empty() || closed_) return;
  writing_ = true;
  auto self = shared_from_this();
  net::async_write(socket_, net::buffer(out_.front()), [self](const error_code& ec, size_t) {
    self->writing_ = false;
    if (ec) {
      self->out_.clear();
    } else {
      self->out_.pop_front();
    }
    if (self->out_.empty() && self->drained_) {
      auto drained = std::move(self->drained_);
      self->drained_ = nullptr;
      drained();
      return;
    }
    self->Write();
  });
}

void TcpLine::Read(std::function<size_t(std::string_view)> took, std::function<void()> gone) {
  took_ = std::move(took);
  gone_ = std::move(gone);
  // What has come already is answered at once (a board sends its rlogin
  // handshake with the connection), without a turn of the event loop; but
  // a reader that reads again from inside its own call waits until the
  // bytes it took are gone.
  if (inTook_) {
    auto self = shared_from_this();
    net::post(socket_.get_executor(), [self] {
      if (self->took_ && !self->TryNow()) self->Wait();
    });
    return;
  }
  if (!TryNow()) Wait();
}

bool TcpLine::TryNow() {
  auto self = shared_from_this();
  auto gone = [&] {
    took_ = nullptr;
    auto g = std::move(gone_);
    gone_ = nullptr;
    if (g) g();
    return true;
  };
  if (closed_) return gone();
  char buf[kPeek];
  const ssize_t n = recv(socket_.native_handle(), buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return gone();
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? false : gone();
  // Both go with this read (a reader that wants more reads again), so that
  // no reader is held here once it is done.
  auto took = std::move(took_);
  took_ = nullptr;
  gone_ = nullptr;
  inTook_ = true;
  const size_t taken = took(std::string_view(buf, size_t(n)));
  inTook_ = false;
  if (taken > 0 && !closed_) {
    char sink[kPeek];
    (void)!recv(socket_.native_handle(), sink, taken, MSG_DONTWAIT);
  }
  return true;
}

void TcpLine::Wait() {
  auto self = shared_from_this();
  socket_.async_wait(net::socket_base::wait_read, [self](const error_code& ec) {
    if (!self->took_) return;
    if (ec) {
      self->took_ = nullptr;
      auto g = std::move(self->gone_);
      self->gone_ = nullptr;
      if (g) g();
      return;
    }
    if (!self->TryNow()) self->Wait();
  });
}

void TcpLine::HandOver(std::function<void(int)> ready) {
  auto self = shared_from_this();
  drained_ = [self, ready] {
    if (self->closed_ || !self->socket_.is_open()) return ready(-1);
    self->closed_ = true;
    ready(self->socket_.release());
  };
  if (!writing_ && out_.empty()) {
    auto drained = std::move(drained_);
    drained_ = nullptr;
    net::post(socket_.get_executor(), drained);
  }
}

void TcpLine::Close() {
  if (closed_) return;
  auto self = shared_from_this();
  auto finish = [self] {
    if (self->closed_) return;
    self->closed_ = true;
    error_code ignored;
    self->socket_.shutdown(net::socket_base::shutdown_both, ignored);
    self->socket_.close(ignored);
  };
  if (!writing_ && out_.empty()) return finish();
  drained_ = finish;
  auto timer = std::make_shared<net::steady_timer>(socket_.get_executor(), kCloseWait);
  timer->async_wait([timer, finish](const error_code&) { finish(); });
}

}  // namespace doord
