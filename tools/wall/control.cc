// The wall's control socket and its asker.
#include "tools/wall/control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "pc/front/attach.h"
#include "pc/front/ownersocket.h"

namespace wall {

namespace net = boost::asio;
using boost::system::error_code;
using local = net::local::stream_protocol;

namespace {

// Used at both ends: the life of one asker in the wall, and the whole time AskForLink spends
// waiting.
constexpr auto kAskerSeconds = std::chrono::seconds(5);
constexpr int kMaxAskers = 4;
constexpr size_t kMaxLine = 4096;

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path must leave room for the closing zero that memset put there: with a sun_path of 108
  // bytes the longest path is 107.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

bool PeerOk(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         pc::PeerAllowed(cred.uid, geteuid());
}

// A connection to path, made without waiting (a listener whose queue is
// full counts as there); -1 with errno when nobody answers.
int Dial(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN) return fd;
  // close may change errno, and AskForLink puts the connect's error in its message.
  const int err = errno;
  close(fd);
  errno = err;
  return -1;
}

// These words serve both for writing the lines and for recognising them, so the two ends agree
// through this function.
const char* Word(Access a) { return a == Access::kWatch ? "WATCH" : "FULL"; }

// One asker: its line in, the answer out, within kAskerSeconds.
class Asker : public std::enable_shared_from_this<Asker> {
 public:
  Asker(local::socket&& socket, ControlServer::MakeLink makeLink, std::shared_ptr<int> count)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), makeLink_(std::move(makeLink)),
        count_(std::move(count)) {
    // The place counts as taken until the last handler lets go of the asker, not merely until its
    // socket closes.
    ++*count_;
  }
  ~Asker() { --*count_; }

  void Run() {
    auto self = shared_from_this();
    // Set before the user check, so that even a refusal nobody reads is cut off in time. The
    // handler holds the asker, and Close cancels it to let the asker go.
    timer_.expires_after(kAskerSeconds);
    timer_.async_wait([self](const error_code& ec) {
      if (!ec) self->Close();
    });
    if (!PeerOk(socket_.native_handle())) return Answer("REFUSED this wall belongs to another user\n");
    Read();
  }

 private:
  void Read() {
    auto self = shared_from_this();
    socket_.async_read_some(net::buffer(chunk_), [self](const error_code& ec, size_t n) {
      if (ec) return self->Close();
      self->in_.append(self->chunk_, n);
      const size_t nl = self->in_.find('\n');
      if (nl == std::string::npos) {
        // Applies only while no line end has come. The longest valid question, "LINK WATCH" with
        // its line end, is 11 bytes.
        if (self->in_.size() > 64) return self->Close();
        return self->Read();
      }
      const std::string line = self->in_.substr(0, nl);
      // The line must match exactly, so "LINK FULL" followed by a carriage return is refused.
      // Bytes after the first line end are ignored.
      if (line != "LINK FULL" && line != "LINK WATCH") return self->Answer("REFUSED not a question of ours\n");
      // Starts as the lesser access, so a makeLink_ that leaves it alone is reported as giving a
      // watching link.
      Access given = Access::kWatch;
      const std::string link = self->makeLink_(line == "LINK WATCH" ? Access::kWatch : Access::kFull, given);
      if (link.empty()) return self->Answer("REFUSED no link could be made (no random bytes)\n");
      self->Answer(std::string("LINK ") + Word(given) + " " + link + "\n");
    });
  }

  void Answer(std::string line) {
    // Kept in a member because the buffer must last until the asynchronous write is done.
    out_ = std::move(line);
    auto self = shared_from_this();
    net::async_write(socket_, net::buffer(out_), [self](const error_code&, size_t) { self->Close(); });
  }

  void Close() {
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

  local::socket socket_;
  net::steady_timer timer_;
  ControlServer::MakeLink makeLink_;
  std::shared_ptr<int> count_;
  char chunk_[128];
  std::string in_, out_;
};

}  // namespace

ControlServer::ControlServer(net::io_context& io, MakeLink makeLink)
    : io_(io), makeLink_(std::move(makeLink)), acceptor_(io) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& path, std::string& error) {
  const int err = pc::ListenOwnerOnly(path, 16, socket_, error);
  if (err == EADDRINUSE) error = "a wall of this board runs already (molvan-wall --link asks it for a link)";
  if (err != 0) return false;
  error_code ec;
  // On success the acceptor owns the descriptor, while socket_.fd keeps the number as the sign
  // that the server runs.
  acceptor_.assign(local(), socket_.fd, ec);
  if (ec) {
    Stop();
    error = "cannot serve " + path + ": " + ec.message();
    return false;
  }
  Accept();
  return true;
}

void ControlServer::Stop() {
  // Makes a second call do nothing, as when the destructor follows an explicit Stop.
  if (socket_.fd < 0) return;
  error_code ignored;
  // An open acceptor closes the descriptor itself. The plain close is for a Start whose assign
  // failed; doing both would close the same number twice.
  if (acceptor_.is_open()) acceptor_.close(ignored);
  else close(socket_.fd);
  socket_.fd = -1;
  pc::RemoveOwnerSocket(socket_);
}

void ControlServer::Accept() {
  acceptor_.async_accept([this](const error_code& ec, local::socket socket) {
    // The abort is tested first: after the destructor this handler may still run, and it must not
    // touch the server's members then.
    if (ec == net::error::operation_aborted || socket_.fd < 0) return;
    if (!ec) {
      // With four askers present the fifth is closed without a word, which AskForLink reports as
      // no answer.
      if (*askers_ >= kMaxAskers) {
        error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Asker>(std::move(socket), makeLink_, askers_)->Run();
      }
    }
    // Runs after a failed accept and a turned-away asker too, so neither stops the serving.
    Accept();
  });
}

bool AskForLink(const std::string& path, Access access, std::string& link, Access& given, std::string& error) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) {
    error = "the socket path is empty or too long: " + path;
    return false;
  }
  const int fd = Dial(addr);
  if (fd < 0) {
    error = "no wall runs for this board (" + path + ": " + std::strerror(errno) + ")";
    return false;
  }
  // One deadline covers the question and the answer together, not each wait by itself.
  const auto deadline = std::chrono::steady_clock::now() + kAskerSeconds;
  auto left = [&] {
    // Held at zero or more, since poll takes a negative time as waiting for ever.
    return int(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
  // A wall of another user gets nothing, not even the question.
  if (!PeerOk(fd)) {
    close(fd);
    error = path + " is served by another user";
    return false;
  }
  const std::string question = std::string("LINK ") + Word(access) + "\n";
  size_t sent = 0;
  std::string answer;
  char buf[512];
  while (answer.find('\n') == std::string::npos) {
    // Waits to write until the whole question is out, and only then to read.
    pollfd p{fd, short(sent < question.size() ? POLLOUT : POLLIN), 0};
    const int ready = poll(&p, 1, left());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      close(fd);
      error = "the wall did not answer";
      return false;
    }
    if (sent < question.size()) {
      // MSG_NOSIGNAL turns a wall that has hung up into an error here; otherwise SIGPIPE could end
      // the process.
      const ssize_t n = send(fd, question.data() + sent, question.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += size_t(n);
      else if (n < 0 && errno != EINTR && errno != EAGAIN) break;
      continue;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The size is checked before the piece is added, so an answer without a line end can reach
    // 4096 + 512 = 4608 bytes at most.
    if (n <= 0 || answer.size() > kMaxLine) break;
    answer.append(buf, size_t(n));
  }
  close(fd);
  const size_t nl = answer.find('\n');
  if (nl == std::string::npos) {
    error = "the wall gave no answer";
    return false;
  }
  const std::string line = answer.substr(0, nl);
  // Both words are tried whatever was asked, because a request for full access may be answered
  // with a watching link. The caller must look at given.
  for (Access a : {Access::kFull, Access::kWatch}) {
    const std::string head = std::string("LINK ") + Word(a) + " ";
    if (line.compare(0, head.size(), head) == 0 && line.size() > head.size()) {
      link = line.substr(head.size());
      given = a;
      return true;
    }
  }
  // The 8 is the length of "REFUSED " with its blank; what follows is the wall's reason.
  error = line.compare(0, 8, "REFUSED ") == 0 ? "the wall refused: " + line.substr(8) : "the wall gave no link";
  return false;
}

}  // namespace wall
