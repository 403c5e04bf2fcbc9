#include "kit/serial/uart.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kit/serial/port.h"
#include "kit/serial/serial_fixture.h"
#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/hw/cpu.h"
#include "pc/line/line.h"

namespace molvan {

namespace {

using pc::PortAccess;

constexpr PortAccess R(uint16_t port, uint8_t v) { return {false, port, v}; }
constexpr PortAccess W(uint16_t port, uint8_t v) { return {true, port, v}; }

void Sentinel() {}

class UartTest : public SerialTest {
 protected:
  void OpenCom1(int32_t baud = 2400) { UartOpen(1, baud, 0, 0, 0, 8, 'N', 1); }
  // Characters arriving from the caller, taken by the handler.
  void Arrive(std::string_view s) {
    pc::LoopbackSend(loop, s);
    pc::PumpInterrupts();
  }
  std::string Ring() {
    std::string s;
    while (UartCharReady()) s += UartReadChar();
    return s;
  }
};

TEST(UartDivisor, FractionDropped) {
  const std::pair<int32_t, uint16_t> cases[] = {
      {115200, 1}, {57600, 2}, {38400, 3}, {33600, 3}, {19200, 6}, {9600, 12}, {2400, 48}, {300, 384}, {0, 0},
  };
  for (auto [baud, divisor] : cases) EXPECT_EQ(UartDivisor(baud), divisor) << baud;
}

TEST(UartLineControl, FormatValues) {
  struct Case {
    uint8_t data;
    char parity;
    uint8_t stop;
    uint8_t lcr;
  };
  const Case cases[] = {
      {8, 'N', 1, 0x03}, {7, 'E', 1, 0x1A}, {8, 'O', 2, 0x0F}, {7, 'E', 2, 0x1E},
      {8, 'e', 1, 0x03},  // only capital letters count
      {8, 'o', 1, 0x03}, {5, 'N', 1, 0x03}, {6, 'N', 1, 0x03}, {8, 'N', 0, 0x03},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UartLineControl(c.data, c.parity, c.stop), c.lcr) << int(c.data) << c.parity << int(c.stop);
  }
}

TEST_F(UartTest, OpenProgramsTheRegistersInOrder) {
  pc::SetIntVec(0x0C, Sentinel);
  pc::PortTraceStart();
  UartOpen(1, 9600, 0, 0, 0, 7, 'E', 1);
  std::vector<PortAccess> expected = {
      R(0x3FB, 0x00), W(0x3FB, 0x1A),                  // LCR saved, format
      R(0x3FB, 0x1A), W(0x3FB, 0x1A),                  // DLAB off
      R(0x3FD, 0x60), R(0x3F8, 0x00),                  // line status and data dropped
      R(0x21, 0xB8), W(0x21, 0xA8),                    // IRQ 4 unmasked
      R(0x3F9, 0x00), W(0x3F9, 0x01),                  // IER saved, received data only
      R(0x3FC, 0x03), W(0x3FC, 0x0B),                  // OUT2
      R(0x3FB, 0x1A), W(0x3FB, 0x9A),                  // DLAB on
      W(0x3F8, 12), W(0x3F9, 0),                       // divisor
      W(0x3FB, 0x1A),                                  // DLAB off
  };
  EXPECT_EQ(pc::PortTrace(), expected);
  EXPECT_TRUE(Uart.IsOpen);
  EXPECT_EQ(pc::GetIntVec(0x0C), &UartReceiveHandler);
  EXPECT_EQ(pc::LineGetFormat(loop), (pc::LineFormat{9600, 7, 'E', 1}));

  pc::PortTraceStart();
  UartClose();
  EXPECT_EQ(pc::PortTrace(), (std::vector<PortAccess>{W(0x3F9, 0x00), W(0x3FB, 0x00), W(0x21, 0xB8)}));
  EXPECT_EQ(pc::GetIntVec(0x0C), &Sentinel) << "the vector is given back";
  EXPECT_FALSE(Uart.IsOpen);
  pc::PortTraceStart();
  UartClose();
  EXPECT_TRUE(pc::PortTrace().empty()) << "closing a closed driver does nothing";
  pc::PortTraceStop();
}

TEST_F(UartTest, OpeningAnOpenDriverClosesItFirst) {
  OpenCom1();
  pc::PortTraceStart();
  OpenCom1(57600);
  std::vector<PortAccess> t = pc::PortTrace();
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[0], W(0x3F9, 0x00));
  EXPECT_EQ(t[2], W(0x21, 0xB8)) << "the mask as the first open found it";
  EXPECT_EQ(pc::InPort(0x21), 0xA8);
  pc::PortTraceStop();
}

TEST_F(UartTest, OverridesReplaceTheWholeTableRow) {
  Configure(2, 2400);
  NodeConfig.UartIrq = 5;
  NodeConfig.UartBase = "$2E8";
  NodeConfig.UartVector = "13";
  pc::PortTraceStart();
  PortOpen();
  EXPECT_EQ(Uart.Base, 0x2E8);
  EXPECT_EQ(Uart.Irq, 5);
  EXPECT_EQ(Uart.Vector, 0x0D);
  EXPECT_EQ(pc::GetIntVec(0x0D), &UartReceiveHandler);
  EXPECT_EQ(pc::GetIntVec(0x0C), nullptr) << "COM1's vector is not touched";
  EXPECT_EQ(pc::InPort(0x21), 0x98) << "IRQ 5 unmasked";
  for (const PortAccess& a : pc::PortTrace()) {
    EXPECT_TRUE(a.port == 0x21 || (a.port >= 0x2E8 && a.port < 0x2F0)) << std::hex << a.port;
  }
  pc::PortTraceStop();
}

TEST_F(UartTest, OverrideTextsAreNumbersAsTextToIntReadsThem) {
  const std::pair<const char*, uint16_t> bases[] = {{"$2F8", 0x2F8}, {"760", 0x2F8}, {"2F8", 0}, {" $3e8", 0x3E8}};
  for (auto [text, base] : bases) {
    Configure(2, 2400);
    NodeConfig.UartIrq = 3;
    NodeConfig.UartBase = text;
    NodeConfig.UartVector = "$0B";
    PortOpen();
    EXPECT_EQ(Uart.Base, base) << text;
    EXPECT_EQ(Uart.Vector, 0x0B);
    PortClose();
  }
}

TEST_F(UartTest, WithoutAnOverrideTheTextsAreIgnored) {
  Configure(2, 2400, 2);
  NodeConfig.UartIrq = 0;
  NodeConfig.UartBase = "junk!";
  NodeConfig.UartVector = "";
  PortOpen();
  EXPECT_EQ(Uart.Base, 0x2F8);
  EXPECT_EQ(Uart.Irq, 3);
  EXPECT_EQ(Uart.Vector, 0x0B);
}

TEST_F(UartTest, PortNumbersWithoutATableRowAreRefused) {
  for (int port : {0, 9, 255}) {
    pc::PortTraceStart();
    UartOpen(port, 2400, 0x3F8, 0, 0x0C, 8, 'N', 1);
    EXPECT_TRUE(pc::PortTrace().empty()) << port;
    EXPECT_FALSE(Uart.IsOpen);
    EXPECT_FALSE(UartCarrier()) << "the port stays silent";
    EXPECT_FALSE(UartRing());
    UartSendChar('x');
    UartHangUp();
    EXPECT_TRUE(pc::PortTrace().empty());
  }
  EXPECT_EQ(pc::GetIntVec(0x0C), nullptr);
  EXPECT_EQ(Received(), "");
  pc::PortTraceStop();
}

TEST_F(UartTest, ReceivesThroughTheInterrupt) {
  OpenCom1();
  Arrive("hello");
  EXPECT_EQ(Uart.RxCount, 5);
  EXPECT_EQ(Ring(), "hello");
  EXPECT_FALSE(UartCharReady());
}

TEST_F(UartTest, XoffHoldsAndAnyCharacterReleases) {
  OpenCom1();
  Arrive("\x13");
  EXPECT_TRUE(Uart.TxHeld);
  EXPECT_EQ(Uart.RxCount, 0) << "XOFF is not stored";
  Arrive("a");
  EXPECT_FALSE(Uart.TxHeld) << "the first data character releases";
  Arrive("b");
  EXPECT_EQ(Ring(), "ab");
  Arrive("\x13\x11");
  EXPECT_FALSE(Uart.TxHeld);
  EXPECT_EQ(Uart.RxCount, 0) << "XON is not stored either";
}

TEST_F(UartTest, AFullRingDropsAndRecoversOnceTheReaderMadeRoom) {
  OpenCom1();
  std::string flood;
  for (int i = 0; i < kRxLimit + 1; ++i) flood += char('A' + i % 23);
  Arrive(flood);
  EXPECT_EQ(Uart.RxCount, kRxLimit);
  EXPECT_EQ(Uart.RxHead, 8192);
  EXPECT_EQ(Uart.RxRing[0], 'A');
  EXPECT_EQ(Uart.RxRing[8191], uint8_t(flood[8191]));
  Arrive("\x13");
  EXPECT_FALSE(Uart.TxHeld) << "a full ring does not look at XOFF";
  EXPECT_EQ(UartReadChar(), 'A');
  Arrive("!");
  EXPECT_EQ(Uart.RxCount, kRxLimit) << "reception resumed";
  EXPECT_EQ(Uart.RxRing[8192], '!');
  EXPECT_EQ(Uart.RxHead, 0) << "the head wraps after slot 8,192";
  std::string rest = Ring();
  EXPECT_EQ(rest.size(), size_t(kRxLimit));
  EXPECT_EQ(rest.back(), '!');
  EXPECT_EQ(rest.substr(0, 8190), flood.substr(1, 8190));
  EXPECT_EQ(Uart.RxTail, 0);
}

TEST_F(UartTest, PurgeEmptiesTheRing) {
  OpenCom1();
  UartPurgeInput();
  EXPECT_EQ(Uart.RxTail, 0) << "an empty ring stays as it is";
  Arrive("abc");
  UartPurgeInput();
  EXPECT_EQ(Uart.RxCount, 0);
  EXPECT_EQ(Uart.RxTail, 3);
}

TEST_F(UartTest, CarrierIsSampledUpToAThousandTimes) {
  OpenCom1();
  pc::PortTraceStart();
  EXPECT_TRUE(UartCarrier());
  EXPECT_EQ(pc::PortTrace().size(), 1u);
  pc::LoopbackSetCarrier(loop, false);
  pc::PortTraceStart();
  EXPECT_FALSE(UartCarrier());
  EXPECT_EQ(pc::PortTrace().size(), 1000u);
  pc::PortTraceStop();
  EXPECT_FALSE(UartRing());
  pc::LoopbackSetRing(loop, true);
  EXPECT_TRUE(UartRing());
}

TEST_F(UartTest, SendWritesModemControlThenTheCharacter) {
  OpenCom1();
  pc::PortTraceStart();
  UartSendChar('k');
  std::vector<PortAccess> t = pc::PortTrace();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], W(0x3FC, 0x0B));
  EXPECT_EQ(t[1].port, 0x3FE) << "CTS";
  EXPECT_EQ(t[2].port, 0x3FD) << "transmitter empty";
  EXPECT_EQ(t[3], W(0x3F8, 'k'));
  EXPECT_EQ(Received(), "k");
  pc::PortTraceStop();
}

// A string goes character by character, each with the register accesses
// (and the waits) of a single send, in the same order.
TEST_F(UartTest, AStringIsSentAsItsCharactersOneByOne) {
  // The trace as text: "W3FC=0B" for a write, "R3FD" for a read, "R3FE*5"
  // for five reads in a row.
  auto Steps = [](const std::vector<PortAccess>& trace) {
    std::vector<std::string> steps;
    for (const PortAccess& a : trace) {
      char step[16];
      if (a.write) snprintf(step, sizeof step, "W%X=%02X", a.port, a.value);
      else snprintf(step, sizeof step, "R%X", a.port);
      steps.push_back(step);
    }
    std::string s;
    for (size_t i = 0; i < steps.size();) {
      size_t n = 1;
      while (i + n < steps.size() && steps[i + n] == steps[i]) ++n;
      s += steps[i] + (n > 1 ? "*" + std::to_string(n) : "") + " ";
      i += n;
    }
    return s;
  };
  struct Case {
    const char* name;
    bool ctsFlow, cts, carrier, xoff;
    const char* beforeLsr;  // what a character's send does before the transmitter check
    const char* heldFirst;  // what the first one does after it, while an XOFF holds it
  };
  const Case cases[] = {
      {"a caller on the line", true, true, true, false, "R3FE ", ""},
      {"no CTS flow control", false, true, true, false, "", ""},
      // CTS read, then the carrier sampled a thousand times.
      {"no CTS and no carrier", true, false, false, false, "R3FE*1001 ", ""},
      {"no CTS flow control, no carrier", false, false, false, false, "", ""},
      // The hold ends with the carrier, at the first character.
      {"held by XOFF, no carrier", true, true, false, true, "R3FE ", "R3FE*1000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenCom1();
    Uart.CtsFlow = c.ctsFlow;
    pc::LoopbackSetCts(loop, c.cts);
    pc::LoopbackSetCarrier(loop, c.carrier);
    if (c.xoff) Arrive("\x13");
    ASSERT_EQ(Uart.TxHeld.load(), c.xoff);
    pc::PortTraceStart();
    UartSendString("ok\xFF");
    std::string expected;
    for (char ch : std::string("ok\xFF")) {
      char thr[16];
      snprintf(thr, sizeof thr, "W3F8=%02X ", uint8_t(ch));
      expected += std::string("W3FC=0B ") + c.beforeLsr + "R3FD " + (ch == 'o' ? c.heldFirst : "") + thr;
    }
    EXPECT_EQ(Steps(pc::PortTrace()), expected);
    EXPECT_FALSE(Uart.TxHeld);
    pc::PortTraceStop();
    EXPECT_EQ(Received(), "ok\xFF");
    UartClose();
    pc::LoopbackSetCts(loop, true);
    pc::LoopbackSetCarrier(loop, true);
  }
  pc::PortTraceStart();
  UartSendString("");
  EXPECT_TRUE(pc::PortTrace().empty()) << "an empty string touches nothing";
  pc::PortTraceStop();
}

TEST_F(UartTest, WithNobodyOnTheLineSendingDoesNotWaitForever) {
  OpenCom1();
  pc::LoopbackSetCts(loop, false);
  pc::LoopbackSetCarrier(loop, false);
  UartSendChar('a');  // CTS never comes, but the carrier is gone
  Arrive("\x13");
  UartSendChar('b');  // held by XOFF, but the carrier is gone
  EXPECT_EQ(Received(), "ab");
}

// A base address with no UART behind it (COM1's wiring sits at 0x3F8, the
// driver is told 0x3F0): only silence, no carrier and no ring, and sending
// does not wait for a transmitter that never empties.
TEST_F(UartTest, ABaseAddressWithNoUartBehindItIsSilent) {
  UartOpen(1, 2400, 0x3F0, 4, 0x0C, 8, 'N', 1);
  ASSERT_TRUE(Uart.IsOpen);
  EXPECT_FALSE(UartCarrier());
  EXPECT_FALSE(UartRing());
  UartSendChar('a');
  pc::LoopbackSend(loop, "z");
  pc::PumpInterrupts();
  EXPECT_FALSE(UartCharReady());
  EXPECT_EQ(Received(), "");
}

TEST_F(UartTest, HangUpDropsDtrAndReceptionUntilTheNextSend) {
  OpenCom1();
  pc::PortTraceStart();
  UartHangUp();
  EXPECT_EQ(pc::PortTrace(), (std::vector<PortAccess>{W(0x3FC, 0x00), W(0x3FC, 0x03)}));
  pc::PortTraceStop();
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 1);
  EXPECT_TRUE(pc::LoopbackDtr(loop));
  pc::LoopbackSetCarrier(loop, true);  // the caller dials in again
  Arrive("z");
  EXPECT_FALSE(UartCharReady()) << "OUT2 is off";
  UartSendChar('k');
  pc::PumpInterrupts();
  EXPECT_EQ(Ring(), "z") << "the send raised OUT2 again";
}

TEST_F(UartTest, TheHandlerComesOffTheVectorOnAnyWayOut) {
  pc::SetIntVec(0x0C, Sentinel);
  OpenCom1();
  int code = testing_support::RunToExit([] { pc::Exit(3); });
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(Uart.IsOpen);
  EXPECT_EQ(pc::GetIntVec(0x0C), &Sentinel);
  EXPECT_EQ(pc::InPort(0x21), 0xB8);
}

// Interrupts delivered by the caller's own thread while the kit reads and
// sends; ThreadSanitizer checks the sharing.
class UartAsyncTest : public UartTest {
 protected:
  void SetUp() override {
    UartTest::SetUp();
    pc::SetInterruptStepping(false);
  }
  // COM2 opened on one end of a socket pair wired with `options`; the
  // caller's end, or -1.
  int OpenCom2OnSocket(long speed, const std::string& options) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    const std::string value = "fd:" + std::to_string(sv[0]) + options + ",nodetect";
    setenv("MOLVAN_COM2", value.c_str(), 1);
    UartOpen(2, speed, 0, 0, 0, 8, 'N', 1);
    unsetenv("MOLVAN_COM2");
    return sv[1];
  }
};

TEST_F(UartAsyncTest, ACallerTypingWhileTheKitReads) {
  OpenCom1(115200);
  constexpr int kBytes = 20000;
  std::thread caller([this] {
    for (int i = 0; i < kBytes; i += 50) {
      // Paced so that a slow reader never lets the ring fill.
      while (Uart.RxCount.load() > 4096) std::this_thread::yield();
      std::string chunk;
      for (int j = i; j < i + 50; ++j) chunk += char('a' + j % 26);
      pc::LoopbackSend(loop, chunk);
    }
  });
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (int(got.size()) < kBytes && std::chrono::steady_clock::now() < deadline) {
    if (UartCharReady()) {
      got += UartReadChar();
    } else {
      std::this_thread::yield();
    }
  }
  caller.join();
  ASSERT_EQ(got.size(), size_t(kBytes));
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(got[i], char('a' + i % 26)) << i;
}

TEST_F(UartAsyncTest, XonFromTheCallerReleasesAWaitingSend) {
  OpenCom1();
  pc::LoopbackSend(loop, "\x13");
  for (int i = 0; i < 1000 && !Uart.TxHeld; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Uart.TxHeld);
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pc::LoopbackSend(loop, "\x11");
  });
  UartSendChar('s');
  caller.join();
  EXPECT_FALSE(Uart.TxHeld);
  EXPECT_EQ(Received(), "s");
}

// The host asked the program to end while the caller holds the line: the
// send gives way, so that the kit reaches its poll and ends the session.
TEST_F(UartAsyncTest, ATerminationRequestReleasesAHeldSend) {
  OpenCom1();
  pc::LoopbackSend(loop, "\x13");
  for (int i = 0; i < 1000 && !Uart.TxHeld; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Uart.TxHeld);
  pc::AcceptTerminationRequests();
  std::thread host([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pc::NoteTerminationRequest(SIGTERM);
  });
  UartSendChar('s');
  host.join();
  pc::ResetTerminationRequests();
  EXPECT_TRUE(Uart.TxHeld) << "still held: no XON came";
  EXPECT_EQ(Received(), "s");
}

// XOFF and then the line drops: the send goes on, and the hold is over,
// so that the rest of a long text does not wait for the carrier test at
// every character.
TEST_F(UartAsyncTest, CarrierLossEndsTheHold) {
  OpenCom1();
  pc::LoopbackSend(loop, "\x13");
  for (int i = 0; i < 1000 && !Uart.TxHeld; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Uart.TxHeld);
  pc::LoopbackSetCarrier(loop, false);
  UartSendChar('s');
  EXPECT_FALSE(Uart.TxHeld);
}

// A long string to a caller on a socket, whose line has a reader thread:
// the characters gather in the UART's runs, which fill and go over
// meanwhile; every one arrives once and in order.
TEST_F(UartAsyncTest, ALongStringReachesACallerOnASocketWhole) {
  const int peer = OpenCom2OnSocket(115200, ",raw");
  ASSERT_GE(peer, 0);
  std::string text;
  for (size_t i = 0; i < 200000; ++i) text += char((i * 7 + i / 4093) & 0xFF);
  std::string got;
  std::thread caller([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
  });
  UartSendString(text);
  caller.join();
  ASSERT_EQ(got.size(), text.size());
  for (size_t i = 0; i < text.size(); ++i) ASSERT_EQ(got[i], text[i]) << "at byte " << i;
  close(peer);
  UartClose();
}

// The caller types while a long string goes out to him the lock-free way:
// the line's reader thread takes each received character's interrupt, and
// every one reaches the ring, in order, as the output reaches the caller.
TEST_F(UartAsyncTest, TypingWhileALongStringGoesOutReachesTheRing) {
  const int peer = OpenCom2OnSocket(115200, ",raw");
  ASSERT_GE(peer, 0);
  const std::string text(300000, '.');
  std::string typed;
  for (int i = 0; i < 500; ++i) typed += char('a' + i % 26);
  std::string got;
  std::thread caller([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t sent = 0;
    while (got.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
      // A keystroke now and then, while the output flows.
      if (sent < typed.size() && got.size() >= sent * 400) {
        ASSERT_EQ(write(peer, &typed[sent], 1), 1);
        ++sent;
      }
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    if (sent < typed.size()) {
      ASSERT_EQ(write(peer, typed.data() + sent, typed.size() - sent), ssize_t(typed.size() - sent));
    }
  });
  std::string ring;
  UartSendString(text);
  caller.join();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ring.size() < typed.size() && std::chrono::steady_clock::now() < deadline) {
    if (UartCharReady()) {
      ring += UartReadChar();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(ring, typed);
  EXPECT_EQ(got, text);
  close(peer);
  UartClose();
}

TEST_F(UartAsyncTest, ATelnetCallerOnASocket) {
  const int peer = OpenCom2OnSocket(38400, "");
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(UartCarrier());
  // The caller answers the negotiation and types, with a doubled 0xFF.
  const char typed[] = "\xFF\xFD\x01\xFF\xFB\x00hi\xFF\xFF!";
  ASSERT_EQ(write(peer, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    if (UartCharReady()) {
      got += UartReadChar();
    } else {
      pc::IdleWait(50);
    }
  }
  EXPECT_EQ(got, "hi\xFF!");
  for (char c : std::string("ok\xFF")) UartSendChar(c);
  // Sent a moment later without any flush by the kit.
  std::string out;
  while (out.find("ok") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[256];
      ssize_t n = read(peer, buf, sizeof buf);
      if (n > 0) out.append(buf, size_t(n));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pollfd p{peer, POLLIN, 0};
  while (poll(&p, 1, 50) > 0) {
    char buf[256];
    ssize_t n = read(peer, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  EXPECT_NE(out.find("ok\xFF\xFF"), std::string::npos) << "0xFF doubled on the way out";
  close(peer);
  bool lost = false;
  while (!lost && std::chrono::steady_clock::now() < deadline) {
    lost = !UartCarrier();
    if (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(lost) << "the caller hung up";
  UartClose();
}

}  // namespace

}  // namespace molvan
