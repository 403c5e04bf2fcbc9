// A line whose caller stopped reading, once the host has asked the program
// to end: output waits for no room, so the program reaches its end. And the
// waits of a connection (for a caller, for the caller's terminal to answer)
// give up on the request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pc/dos/system.h"
#include "pc/line/line.h"

namespace pc {
namespace {

class StalledLineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    LinesReset();
    SetLineStepping(GetParam());
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer_ = sv[1];
    const std::string value = "fd:" + std::to_string(sv[0]) + ",raw,nodetect";
    setenv("MOLVAN_COM1", value.c_str(), 1);
    line_ = WiredLine(1);
    unsetenv("MOLVAN_COM1");
    ASSERT_NE(line_, nullptr);
    ASSERT_TRUE(LineConnect(line_));
    // The caller's side is full and nobody reads it.
    const std::string block(65536, 'f');
    while (send(sv[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
  }
  void TearDown() override {
    ResetTerminationRequests();
    LinesReset();
    SetLineStepping(false);
    if (peer_ >= 0) close(peer_);
  }
  Line* line_ = nullptr;
  int peer_ = -1;
};

TEST_P(StalledLineTest, ATerminationRequestEndsTheWaitForRoom) {
  AcceptTerminationRequests();
  // The signal comes to the program's thread, as the host sends it.
  const pthread_t program = pthread_self();
  std::thread host([program] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(program, SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  LineWrite(line_, std::string(8192, 'x'));  // more than the line keeps: it waits for room
  LineFlush(line_);
  host.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(LinePendingOutput(line_), 0u) << "what the caller would not take is dropped";
  EXPECT_EQ(PendingTerminationRequest(), SIGTERM);
  EXPECT_TRUE(LineModem(line_).carrier) << "the line itself stays up";
}

INSTANTIATE_TEST_SUITE_P(Reader, StalledLineTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Stepped" : "Threaded"; });

// The request is noted on another thread, as a front end's handler may
// note it, so that nothing interrupts the wait but the request itself.
struct ConnectWaitCase {
  const char* name;
  bool dial;  // connect: to a peer that takes the call and says nothing; else listen: with no caller
};
void PrintTo(const ConnectWaitCase& c, std::ostream* os) { *os << c.name; }

class ConnectWaitTest : public ::testing::TestWithParam<ConnectWaitCase> {
 protected:
  void SetUp() override { LinesReset(); }
  void TearDown() override {
    ResetTerminationRequests();
    LinesReset();
    if (peer_ >= 0) close(peer_);
  }
  // A socket listening on 127.0.0.1; its port.
  int Listening() {
    peer_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(peer_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(peer_, 1) != 0 ||
        getsockname(peer_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return 0;
    return ntohs(addr.sin_port);
  }
  int peer_ = -1;
};

TEST_P(ConnectWaitTest, ARequestEndsTheWait) {
  const ConnectWaitCase& c = GetParam();
  int port = Listening();
  ASSERT_NE(port, 0);
  if (!c.dial) {
    // The port is free once the peer's socket has gone.
    close(peer_);
    peer_ = -1;
  }
  const std::string value = std::string(c.dial ? "connect" : "listen") + ":127.0.0.1:" + std::to_string(port);
  setenv("MOLVAN_COM1", value.c_str(), 1);
  Line* line = WiredLine(1);
  unsetenv("MOLVAN_COM1");
  ASSERT_NE(line, nullptr);
  AcceptTerminationRequests();
  std::thread host([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    NoteTerminationRequest(SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  const bool connected = LineConnect(line);
  const auto took = std::chrono::steady_clock::now() - start;
  host.join();
  // The terminal's fitting would take a second; a listen, for ever.
  EXPECT_LT(took, std::chrono::milliseconds(700));
  EXPECT_EQ(connected, c.dial);
  if (c.dial) {
    EXPECT_TRUE(LineModem(line).carrier) << "the dial got through; only the fitting gave up";
  } else {
    EXPECT_EQ(LineConnectError(line), "MOLVAN_COM1: stopped by the host before the line was connected");
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, ConnectWaitTest,
                         ::testing::Values(ConnectWaitCase{"ListenWithNoCaller", false},
                                           ConnectWaitCase{"FittingASilentPeer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
