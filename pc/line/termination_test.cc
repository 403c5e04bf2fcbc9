// A line whose caller stopped reading, once the host has asked the program
// to end: output waits for no room, so the program reaches its end.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

}  // namespace
}  // namespace pc
