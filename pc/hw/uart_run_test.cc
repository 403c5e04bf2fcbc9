// The UART's transmit runs on a line with a reader thread: a caller on a
// socket, a driver that polls as the kit's does. Every byte written reaches
// the caller once, in order, promptly when it is alone, and before anything
// that follows it on the chip (a hang-up, a new format, a write the slow way).
#include "pc/hw/uart_run.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/hw/cpu.h"
#include "pc/hw/ports.h"
#include "pc/line/line.h"

namespace pc {
namespace {

constexpr uint16_t kCom1 = 0x3F8;
using Clock = std::chrono::steady_clock;

class UartRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInterruptStepping(false);
    HwReset();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    const std::string value = "fd:" + std::to_string(sv_[0]) + ",raw,nodetect";
    setenv("MOLVAN_COM1", value.c_str(), 1);
    OutPort(kCom1 + hw::kMcr, 0x0B);  // the first access wires the port: DTR, RTS, OUT2
    unsetenv("MOLVAN_COM1");
  }
  void TearDown() override {
    HwReset();
    if (sv_[1] >= 0) close(sv_[1]);
    SetInterruptStepping(true);
  }

  uint8_t In(int reg) { return InPort(uint16_t(kCom1 + reg)); }
  void Out(int reg, uint8_t v) { OutPort(uint16_t(kCom1 + reg), v); }

  // A character as the kit's driver sends it: MCR, CTS, the transmitter,
  // the carrier, then the holding register with interrupts disabled.
  // Counts the reads that found the transmitter busy.
  void Send(uint8_t c) {
    Out(hw::kMcr, 0x0B);
    while (!(In(hw::kMsr) & hw::kMsrCts)) std::this_thread::yield();
    while (!(In(hw::kLsr) & hw::kLsrThrEmpty)) {
      ++busy_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(In(hw::kMsr) & hw::kMsrCarrier) << "carrier";
    Disable();
    Out(hw::kRbrThr, c);
    Enable();
  }
  void Send(std::string_view s) {
    for (char c : s) Send(uint8_t(c));
  }

  // What the caller reads until it has `size` bytes, the connection ends,
  // or the deadline passes.
  std::string Read(size_t size, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    while (got.size() < size && Clock::now() < deadline) {
      pollfd p{sv_[1], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t n = read(sv_[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }

  int sv_[2] = {-1, -1};
  std::atomic<int> busy_{0};
};

TEST_F(UartRunTest, EveryByteArrivesOnceAndInOrderThroughAFullLine) {
  // Far more than the line holds, with a caller who starts reading once
  // the transmitter showed busy: runs fill, wrap and go over meanwhile.
  std::string text;
  for (size_t i = 0; i < 600000; ++i) text += char((i * 7 + i / 4093) & 0xFF);
  std::string got;
  std::thread caller([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (busy_.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    got = Read(text.size());
  });
  Send(text);
  caller.join();
  EXPECT_GT(busy_, 0) << "the line filled while the caller read nothing";
  ASSERT_EQ(got.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) ASSERT_EQ(got[i], text[i]) << "at byte " << i;
}

TEST_F(UartRunTest, ALoneByteGoesOutWithoutAnythingAfterIt) {
  // An echo: one byte, and then the driver only waits.
  Send("x");
  EXPECT_EQ(Read(1, std::chrono::milliseconds(5000)), "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Send("yz");
  EXPECT_EQ(Read(2, std::chrono::milliseconds(5000)), "yz");
}

TEST_F(UartRunTest, AHangUpFollowsTheOutputWrittenBeforeIt) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += char('a' + i % 26);
  Send(text);
  Out(hw::kMcr, 0x00);  // DTR down: the goodbye text goes first, then the call ends
  const std::string got = Read(text.size() + 1);
  EXPECT_EQ(got, text);
  EXPECT_EQ(Read(1, std::chrono::milliseconds(2000)), "") << "the connection ended after it";
}

TEST_F(UartRunTest, NothingOvertakesTheRun) {
  Send("ab");
  // A new speed between two texts: the divisor bytes are no data.
  Out(hw::kLcr, hw::kLcrDlab | hw::kLcr8Bits);
  Out(hw::kDivisorLow, 12);
  Out(hw::kDivisorHigh, 0);
  Out(hw::kLcr, hw::kLcr8Bits);
  Send("cd");
  // A write with interrupts enabled goes the slow way, after the run.
  Out(hw::kRbrThr, 'e');
  Send("f");
  EXPECT_EQ(Read(6, std::chrono::milliseconds(5000)), "abcdef");
  EXPECT_EQ(LineGetFormat(WiredLine(1)).speed, 9600);
}

TEST_F(UartRunTest, TheTraceSeesTheAccessesThatTakeNoLock) {
  Send("j");
  PortTraceStart();
  Send("k");
  const std::vector<PortAccess> t = PortTrace();
  PortTraceStop();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0], (PortAccess{true, kCom1 + 4, 0x0B}));
  EXPECT_EQ(t[1], (PortAccess{false, kCom1 + 6, 0xB0}));
  EXPECT_EQ(t[2], (PortAccess{false, kCom1 + 5, 0x60}));
  EXPECT_EQ(t[3], (PortAccess{false, kCom1 + 6, 0xB0}));
  EXPECT_EQ(t[4], (PortAccess{true, kCom1, 'k'}));
  EXPECT_EQ(Read(2, std::chrono::milliseconds(5000)), "jk");
}

// A block of ports reaches the registers of base + offset, the lock-free
// way or not, as the ports one by one do.
TEST_F(UartRunTest, APortBlockReachesTheRegistersItsPortsDo) {
  const PortBlock com1 = PortBlockAt(kCom1);
  auto SendThroughBlock = [&](std::string_view text) {
    for (char c : text) {
      OutPort(com1, hw::kMcr, 0x0B);
      ASSERT_TRUE(InPort(com1, hw::kMsr) & hw::kMsrCts);
      ASSERT_TRUE(InPort(com1, hw::kLsr) & hw::kLsrThrEmpty);
      Disable();
      OutPort(com1, hw::kRbrThr, uint8_t(c));
      Enable();
    }
  };
  Send("ab");
  SendThroughBlock("cd");
  EXPECT_EQ(InPort(com1, hw::kMsr), In(hw::kMsr)) << "while a run gathers";
  EXPECT_EQ(InPort(com1, hw::kLsr), In(hw::kLsr));
  Send("ef");
  SendThroughBlock("gh");
  EXPECT_EQ(Read(8, std::chrono::milliseconds(5000)), "abcdefgh");
  EXPECT_EQ(InPort(com1, hw::kMsr), In(hw::kMsr)) << "with no run";
  // The registers that go the slow way: a new speed.
  OutPort(com1, hw::kLcr, hw::kLcrDlab | hw::kLcr8Bits);
  OutPort(com1, hw::kDivisorLow, 12);
  OutPort(com1, hw::kDivisorHigh, 0);
  OutPort(com1, hw::kLcr, hw::kLcr8Bits);
  EXPECT_EQ(LineGetFormat(WiredLine(1)).speed, 9600);
  EXPECT_EQ(InPort(com1, hw::kLcr), hw::kLcr8Bits);
  // A block that does not begin at a UART's first register reaches the
  // ports one by one: base + offset, whatever device is there.
  const PortBlock odd = PortBlockAt(kCom1 + 1);
  Send("j");  // a run gathers
  EXPECT_EQ(InPort(odd, hw::kLsr), In(hw::kMsr)) << "offset 5 from COM1 + 1 is its MSR";
  EXPECT_EQ(InPort(odd, hw::kMcr), In(hw::kLsr)) << "offset 4, its LSR";
  OutPort(odd, hw::kMsr, 0x55);
  EXPECT_EQ(In(hw::kScr), 0x55) << "offset 6, its scratch register";
  EXPECT_EQ(InPort(PortBlockAt(0x300), hw::kLsr), 0x00) << "nothing decodes 0x305";
  // Traced, the accesses show as the ports'.
  PortTraceStart();
  SendThroughBlock("i");
  const std::vector<PortAccess> t = PortTrace();
  PortTraceStop();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], (PortAccess{true, kCom1 + 4, 0x0B}));
  EXPECT_EQ(t[1].port, kCom1 + 6);
  EXPECT_EQ(t[2].port, kCom1 + 5);
  EXPECT_EQ(t[3], (PortAccess{true, kCom1, 'i'}));
  EXPECT_EQ(Read(2, std::chrono::milliseconds(5000)), "ji");
}

TEST_F(UartRunTest, ACallerWhoHangsUpShowsWhileARunGathers) {
  Send("hello");
  EXPECT_EQ(Read(5, std::chrono::milliseconds(5000)), "hello");
  close(sv_[1]);
  sv_[1] = -1;
  // The driver goes on writing, a run gathering all the while.
  bool lost = false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!lost && Clock::now() < deadline) {
    Out(hw::kMcr, 0x0B);
    lost = !(In(hw::kMsr) & hw::kMsrCarrier);
    Disable();
    Out(hw::kRbrThr, '.');
    Enable();
  }
  EXPECT_TRUE(lost) << "the carrier drop shows in MSR";
}

}  // namespace
}  // namespace pc
