/*
 * Plays the answering end of a telnet line over a loopback TCP socket. The constructor listens on
 * a free port, Wiring names that port for the program that dials it, and Accept takes the
 * connection, which must happen before bytes can flow. ReadSome hands raw bytes to libtelnet,
 * which calls back through OnTelnetEvent: data is appended to received_, and replies or sent text
 * go out through OnSend. Both waits are loops around ReadSome, so input is taken in only while one
 * of these runs.
 */
#include "bench/caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>

namespace bench {

struct LineCaller::Impl {
  telnet_t* telnet = nullptr;
};

namespace {

// Each row gives the option, this side's answer and what is asked of the peer; for ECHO this side
// refuses to echo and asks the peer to do it. The -1 row ends the table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void OnTelnetEvent(telnet_t*, telnet_event_t* ev, void* user) {
  auto* caller = static_cast<LineCaller*>(user);
  if (ev->type == TELNET_EV_DATA) caller->OnData(ev->data.buffer, ev->data.size);
  if (ev->type == TELNET_EV_SEND) caller->OnSend(ev->data.buffer, ev->data.size);
}

}  // namespace

LineCaller::LineCaller() : impl_(new Impl) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 4) != 0)
    Fail("the caller cannot listen on 127.0.0.1");
  // The port was left 0 in addr, so the kernel picked one at bind; it has to be read back here.
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  impl_->telnet = telnet_init(kOptions, OnTelnetEvent, 0, this);
  received_.reserve(4 << 20);
}

LineCaller::~LineCaller() {
  Close();
  if (listenFd_ >= 0) close(listenFd_);
  telnet_free(impl_->telnet);
  delete impl_;
}

std::string LineCaller::Wiring() const { return "connect:127.0.0.1:" + std::to_string(port_); }

bool LineCaller::Accept(int timeoutMs) {
  pollfd p{listenFd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd_ < 0) return false;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

// True means bytes were read, not that data came: a read holding only telnet negotiation leaves
// received_ and lastDataAt_ as they were. End of stream and a read error both set hungUp_.
bool LineCaller::ReadSome(int timeoutMs) {
  if (fd_ < 0 || hungUp_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[65536];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) {
    hungUp_ = true;
    return false;
  }
  // Taken before libtelnet parses, so that parsing time does not count in the arrival time.
  Clock::time_point at = Clock::now();
  size_t before = received_.size();
  telnet_recv(impl_->telnet, buf, size_t(n));
  if (received_.size() != before) lastDataAt_ = at;
  return true;
}

bool LineCaller::WaitFor(std::string_view text, size_t from, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t searched = from;
  for (;;) {
    if (received_.size() >= searched + text.size()) {
      if (received_.find(text, searched) != std::string::npos) return true;
      // Keeps the last text.size() - 1 bytes in the next search, since a match may be split
      // between reads: with 10 bytes received and a text of 3, it resumes at 8.
      searched = received_.size() - text.size() + 1;
    }
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0 || hungUp_) return false;
    ReadSome(left);
  }
}

bool LineCaller::WaitForHangUp(int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!hungUp_) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    ReadSome(left);
  }
  return true;
}

void LineCaller::Send(std::string_view bytes) { telnet_send(impl_->telnet, bytes.data(), bytes.size()); }

void LineCaller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void LineCaller::OnData(const char* data, size_t size) { received_.append(data, size); }

// send may take only part of the bytes, hence the loop. Without a connection nothing is sent and
// the bytes are dropped.
void LineCaller::OnSend(const char* data, size_t size) {
  size_t done = 0;
  while (fd_ >= 0 && done < size) {
    // No SIGPIPE when the door has hung up meanwhile.
    ssize_t w = send(fd_, data + done, size - done, MSG_NOSIGNAL);
    if (w <= 0) break;
    done += size_t(w);
  }
}

}  // namespace bench
