// Hanging up a line without a DTR wire: what the port sent before the
// hang-up reaches the caller, then the connection ends.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "pc/line/line.h"

namespace pc {
namespace {

class HangUpTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    LinesReset();
    SetLineStepping(GetParam());
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    lineFd_ = sv[0];
    peer_ = sv[1];
    std::string value = "fd:" + std::to_string(sv[0]) + ",raw,nodetect";
    setenv("MOLVAN_COM1", value.c_str(), 1);
    line_ = WiredLine(1);
    unsetenv("MOLVAN_COM1");
    ASSERT_NE(line_, nullptr);
    ASSERT_TRUE(LineConnect(line_));
  }
  void TearDown() override {
    LinesReset();
    SetLineStepping(false);
    if (peer_ >= 0) close(peer_);
  }
  // Everything the peer gets until the connection ends (or 5 s pass).
  std::string ReadToEnd() {
    std::string s;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(peer_, buf, sizeof buf);
      if (n <= 0) return s;
      s.append(buf, size_t(n));
    }
    return s + "<still connected>";
  }

  Line* line_ = nullptr;
  int lineFd_ = -1;  // the line's end of the pair, owned by the line
  int peer_ = -1;
};

TEST_P(HangUpTest, TheGoodbyeTextReachesTheCallerBeforeTheLineDrops) {
  LineWrite(line_, "Thank you for calling!\r\r");
  LineSetDtr(line_, false);
  EXPECT_FALSE(LineModem(line_).carrier);
  EXPECT_EQ(ReadToEnd(), "Thank you for calling!\r\r");
}

TEST_P(HangUpTest, ACallerWhoStopsReadingDoesNotHoldUpTheHangUp) {
  // The caller's side is full and nobody reads it.
  std::string block(65536, 'f');
  while (send(lineFd_, block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  LineWrite(line_, "last words");
  auto start = std::chrono::steady_clock::now();
  LineSetDtr(line_, false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(LineModem(line_).carrier);
}

INSTANTIATE_TEST_SUITE_P(Reader, HangUpTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Stepped" : "Threaded"; });

}  // namespace
}  // namespace pc
