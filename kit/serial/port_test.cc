/*
 * Runs the port interface against the fixture's loopback caller, once for each way a call can go:
 * to no driver, to the UART or to the FOSSIL client. Configure chooses the route, and it has to
 * come before the port calls because each of them reads the configuration again. Results are
 * judged from the caller's side, from the register trace and from the Uart state. Received takes
 * the text away as it returns it, so each expectation sees only what was sent since the last one.
 */
#include "kit/serial/port.h"

#include "kit/serial/serial_fixture.h"
#include "pc/line/line.h"

namespace molvan {

namespace {

using testing_support::RunToExit;

class PortTest : public SerialTest {
 protected:
  // Every operation once; true when the program did not end.
  void CallEverything() {
    PortCheckDriver();
    PortOpen();
    EXPECT_FALSE(PortCharReady());
    EXPECT_EQ(PortReadChar(), 0);
    EXPECT_FALSE(PortCarrier());
    EXPECT_FALSE(PortRingDetect());
    PortSendString("text");
    PortSendLine("line");
    PortFlush();
    PortHangUp();
    PortClose();
  }
};

TEST_F(PortTest, ALocalSessionTouchesNothingWhateverThePortType) {
  // Waiting input and a raised ring give a call that wrongly reached the line something to report.
  pc::LoopbackSend(loop, "waiting");
  pc::LoopbackSetRing(loop, true);
  for (int type : {0, 1, 2, 3}) {
    SCOPED_TRACE(type);
    Configure(type, 0);
    pc::PortTraceStart();
    EXPECT_EQ(RunToExit([this] { CallEverything(); }), -1);
    EXPECT_TRUE(pc::PortTrace().empty());
    EXPECT_EQ(Received(), "");
    EXPECT_EQ(pc::LoopbackDtrDrops(loop), 0);
    EXPECT_FALSE(Uart.IsOpen);
  }
  pc::PortTraceStop();
}

TEST_F(PortTest, AnUnknownPortTypeIsNoDriver) {
  // The speed is nonzero, so only the port type can keep the calls from a driver.
  Configure(3, 2400);
  pc::PortTraceStart();
  EXPECT_EQ(RunToExit([this] { CallEverything(); }), -1);
  EXPECT_TRUE(pc::PortTrace().empty());
  EXPECT_EQ(Received(), "");
  pc::PortTraceStop();
}

TEST_F(PortTest, UartLinesEndWithLineFeedThenCarriageReturn) {
  Configure(2, 2400);
  PortCheckDriver();
  PortOpen();
  PortSendLine("");
  EXPECT_EQ(Received(), "\n\r");
  PortSendLine("ab");
  EXPECT_EQ(Received(), "ab\n\r");
  std::string longest(255, 'x');
  longest[254] = 'y';
  PortSendString(longest);
  EXPECT_EQ(Received(), longest);
  PortClose();
}

TEST_F(PortTest, FossilLinesEndWithCarriageReturnThenLineFeed) {
  Configure(1, 2400);
  PortCheckDriver();
  PortOpen();
  PortSendLine("");
  EXPECT_EQ(Received(), "\r\n");
  PortSendLine("ab");
  EXPECT_EQ(Received(), "ab\r\n");
  std::string longest(255, 'x');
  PortSendString(longest);
  EXPECT_EQ(Received(), longest);
  PortClose();
}

TEST_F(PortTest, UartSessionReadsRingCarrierAndFlushesInput) {
  Configure(2, 9600);
  PortOpen();
  EXPECT_EQ(pc::LineGetFormat(loop), (pc::LineFormat{9600, 8, 'N', 1}));
  pc::LoopbackSend(loop, "ok");
  // In stepped mode the receive handler runs only here; without this the ring would still be
  // empty.
  pc::PumpInterrupts();
  EXPECT_TRUE(PortCharReady());
  EXPECT_EQ(PortReadChar(), 'o');
  EXPECT_TRUE(PortCarrier());
  EXPECT_FALSE(PortRingDetect());
  pc::LoopbackSetRing(loop, true);
  EXPECT_TRUE(PortRingDetect());
  // The 'k' of "ok" is still unread, so the flush has something to discard.
  PortFlush();
  EXPECT_FALSE(PortCharReady()) << "the UART's flush discards received characters";
  PortHangUp();
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 1);
  // The hang-up raises DTR again, but the carrier it lost does not come back.
  EXPECT_FALSE(PortCarrier());
  PortClose();
  EXPECT_FALSE(Uart.IsOpen);
}

TEST_F(PortTest, FossilSessionPeeksForTheRingAndFlushesOutput) {
  Configure(1, 2400);
  PortCheckDriver();
  PortOpen();
  EXPECT_EQ(pc::LineGetFormat(loop), (pc::LineFormat{2400, 8, 'N', 1}));
  pc::LoopbackSend(loop, "\rx");
  EXPECT_TRUE(PortRingDetect());
  EXPECT_TRUE(PortCharReady());
  EXPECT_EQ(PortReadChar(), '\r');
  // The 'x' is now in front, and only a carriage return there counts as a ring.
  EXPECT_FALSE(PortRingDetect());
  PortSendString("out");
  EXPECT_EQ(pc::LinePendingOutput(loop), 3u);
  PortFlush();
  EXPECT_EQ(pc::LinePendingOutput(loop), 0u) << "the FOSSIL flush sends what is buffered";
  EXPECT_TRUE(PortCharReady()) << "and keeps what was received";
  PortHangUp();
  EXPECT_FALSE(PortCarrier());
  PortClose();
}

TEST_F(PortTest, AMissingFossilDriverEndsTheProgramAtTheCheck) {
  // The fixture wires a line to port 1 only, so the check on port 4 finds no driver and exits with
  // code 1.
  Configure(1, 2400, 4);
  EXPECT_EQ(RunToExit([] { PortCheckDriver(); }), 1);
  EXPECT_EQ(Received(), "");
}

}  // namespace

}  // namespace molvan
