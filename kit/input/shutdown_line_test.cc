// What Terminate leaves on the caller's line, through both drivers on a
// loopback line: the goodbye text with two carriage returns before the
// hang-up, the modem's off-hook command after it for code 99, and neither
// text nor hang-up while KeepLine is set.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/input/shutdown.h"
#include "kit/serial/port.h"
#include "kit/serial/uart.h"
#include "pc/dos/system.h"
#include "pc/hw/ports.h"
#include "pc/line/line.h"
#include "pc/line/loopback.h"
#include "tests/support/loopback_port.h"
#include "tests/support/testing.h"

namespace molvan {

namespace {

using testing_support::RunToExit;

constexpr int kFossil = 1, kUart = 2;

// A remote session on COM1 with its port open, in stepped mode with a
// standing clock (the hang-up's waits pass at once).
class ShutdownLineTest : public ::testing::Test {
 protected:
  void Open(int portType) {
    testing_support::ResetKit();
    pc::SetInterruptStepping(true);
    pc::HwReset();
    UartReset();
    pc::SetClock(pc::DateTime{2024, 1, 1, 1, 12, 0, 0, 0}, false);
    CreateSessionObjects();
    NodeNumber = 1;
    NodeConfig.SystemPath.assign(dir.path());
    NodeConfig.HangupText = "Bye!";
    NodeConfig.OffHookCommand = "ATH1M0";
    DropInfo.DropNode = 1;
    loop = testing_support::OpenLoopbackPort(portType, 38400);
  }
  void TearDown() override {
    UartClose();
    UartReset();
    pc::HwReset();
    pc::SetInterruptStepping(false);
    pc::ResetClock();
    testing_support::ResetKit();
  }

  testing_support::ScratchDir dir;
  pc::Line* loop = nullptr;
};

struct LineCase {
  const char* what;
  int portType;
  uint8_t code;
  bool hangUp;
  bool keepLine;
  const char* sent;  // what reaches the line
  int dtrDrops;      // hang-ups
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class TerminateOnALine : public ShutdownLineTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TerminateOnALine, SendsAndHangsUpAsAsked) {
  const LineCase& c = GetParam();
  Open(c.portType);
  Root->Session->KeepLine = c.keepLine;
  EXPECT_EQ(RunToExit([&] { Terminate(c.code, "Gone", c.hangUp); }), c.code);
  EXPECT_EQ(pc::LoopbackTake(loop), c.sent);
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), c.dtrDrops);
}

#define LINE_CASES(name, type)                                                             \
  LineCase{#name "HangUp", type, 0, true, false, "Bye!\r\r", 1},                            \
      LineCase{#name "Code27HangUp", type, 27, true, false, "Bye!\r\r", 1},                 \
      LineCase{#name "NoHangUpAsked", type, 0, false, false, "", 1},                        \
      LineCase{#name "SysopExit", type, 100, false, false, "", 0},                          \
      LineCase{#name "OffHook", type, 99, false, false, "Bye!\r\rATH1M0\r", 1},             \
      LineCase{#name "KeepLine", type, 0, true, true, "", 0},                               \
      LineCase{#name "KeepLineNoHangUpAsked", type, 0, false, true, "", 0},                 \
      LineCase{#name "KeepLineOffHook", type, 99, false, true, "ATH1M0\r", 0}

INSTANTIATE_TEST_SUITE_P(Cases, TerminateOnALine,
                         ::testing::Values(LINE_CASES(Fossil, kFossil), LINE_CASES(Uart, kUart)),
                         [](const auto& info) { return std::string(info.param.what); });

// The order on the wire: the goodbye text, then the hang-up, then the
// off-hook command. Through the UART the hang-up is DTR, RTS and OUT2 off
// in the modem control register between the two texts.
TEST_F(ShutdownLineTest, UartSendsTheTextBeforeTheHangUpAndTheOffHookCommandAfterIt) {
  Open(kUart);
  pc::PortTraceStart();
  EXPECT_EQ(RunToExit([] { Terminate(99, "", false); }), 99);
  std::string events;
  for (const pc::PortAccess& a : pc::PortTrace()) {
    if (!a.write) continue;
    if (a.port == 0x3F8) events += char(a.value);
    if (a.port == 0x3FC && a.value == 0) events += "<hang-up>";
  }
  pc::PortTraceStop();
  EXPECT_EQ(events, "Bye!\r\r<hang-up>ATH1M0\r");
}

// Through the FOSSIL driver with a modem that keeps the carrier when DTR
// drops: the escape and ATH0 of the hang-up stand between the two texts.
TEST_F(ShutdownLineTest, FossilHangsUpBetweenTheTextAndTheOffHookCommand) {
  Open(kFossil);
  pc::LoopbackSetHangUpOnDtr(loop, false);
  EXPECT_EQ(RunToExit([] { Terminate(99, "", false); }), 99);
  EXPECT_EQ(pc::LoopbackTake(loop), "Bye!\r\r+++ATH0\r\n+++ATH0\r\n+++ATH0\r\nATH1M0\r");
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 1);
}

}  // namespace

}  // namespace molvan
