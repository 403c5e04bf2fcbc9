/*
 * Drives the FOSSIL client over a loopback line and checks both what its functions return and what
 * reaches the far end. The tests put bytes, carrier and DTR behaviour into the loop, call the
 * client on port 1, and read the result through Received() or the loop's own state. Cases where no
 * driver answers end the program, so they run inside RunToExit, which hands back the exit code.
 */
#include "kit/serial/fossil.h"

#include "kit/core/messages.h"
#include "kit/serial/serial_fixture.h"
#include "pc/line/line.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

using testing_support::RunToExit;
using testing_support::ScreenRow;

class FossilTest : public SerialTest {};

TEST(FossilParameter, SpeedCodesAndFormat) {
  struct Case {
    int32_t speed;
    uint8_t data;
    char parity;
    uint8_t stop;
    uint8_t parameter;
  };
  // The parts add up without overlapping: 9600, 7, 'e', 2 gives 0xE0 + 0x02 + 0x18 + 0x04 = 0xFE.
  // Speeds above 9600 have no code and add 0x00, which leaves only the 0x03 of 8 data bits.
  const Case cases[] = {
      {2400, 8, 'N', 1, 0xA3},  {9600, 7, 'e', 2, 0xFE},   {150, 5, 'N', 1, 0x20},  {300, 6, 'o', 1, 0x49},
      {600, 8, 'E', 1, 0x7B},   {1200, 8, 'O', 2, 0x8F},   {4800, 8, 'n', 1, 0xC3}, {19200, 8, 'N', 1, 0x03},
      {38400, 8, 'N', 1, 0x03}, {57600, 8, 'N', 1, 0x03},  {115200, 8, 'N', 1, 0x03},
      {2400, 9, 'X', 0, 0xA0},  // other data bits and parity letters add nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FossilParameter(c.speed, c.data, c.parity, c.stop), c.parameter) << c.speed << " " << c.parity;
  }
}

TEST_F(FossilTest, PortOneIsTheDriversPortZero) {
  FossilCheck(1);  // COM1 is wired: the driver answered for DX 0
  pc::LoopbackSend(loop, "R");
  EXPECT_TRUE(FossilCharReady(1));
  EXPECT_FALSE(FossilRing(1)) << "an R is not a ring";
  EXPECT_EQ(FossilReadChar(1), 'R');
  pc::LoopbackSend(loop, "\r");
  // FossilRing peeks, so the carriage return has to be still there for the ready test and the read
  // that follow.
  EXPECT_TRUE(FossilRing(1));
  EXPECT_TRUE(FossilCharReady(1)) << "the ring test takes nothing";
  EXPECT_EQ(FossilReadChar(1), '\r');
  EXPECT_FALSE(FossilCharReady(1));
  EXPECT_FALSE(FossilRing(1));
  EXPECT_EQ(RunToExit([] { FossilCheck(2); }), 1) << "COM2 is not wired";
}

TEST_F(FossilTest, AMissingDriverEndsTheProgramWithFourLines) {
  // The message list can already hold lines, so the four new ones are found from its size before
  // the call.
  size_t before = pc::LocalMessages().size();
  EXPECT_EQ(RunToExit([] { FossilCheck(3); }), 1);
  const std::vector<std::string>& lines = pc::LocalMessages();
  ASSERT_EQ(lines.size(), before + 4);
  EXPECT_EQ(lines[before].substr(0, 22), "MOLVAN BBS System v1.0");
  EXPECT_EQ(lines[before].size(), 76u) << "padded to 76";
  EXPECT_EQ(lines[before + 1], MessageRule().str());
  EXPECT_EQ(lines[before + 2], "\xFE BBS closed with errors.");
  EXPECT_EQ(lines[before + 3], "\xFE Fossil driver is not loaded.");
  EXPECT_EQ(ScreenRow(1).substr(0, 22), "MOLVAN BBS System v1.0") << "on a cleared screen";
  EXPECT_EQ(ScreenRow(4).substr(0, 30), "\xFE Fossil driver is not loaded.");
  EXPECT_EQ(pc::ScreenRows(), 25);
}

TEST_F(FossilTest, SetLineSendsTheParameterByteUnlessTheSpeedIsZero) {
  FossilCheck(1);
  FossilSetLine(1, 0, 7, 'E', 2);
  EXPECT_EQ(pc::LineGetFormat(loop).speed, 0) << "no call";
  FossilSetLine(1, 9600, 7, 'e', 2);
  // A lower-case 'e' sets the same parity bits as 'E', so the line reports the capital.
  EXPECT_EQ(pc::LineGetFormat(loop), (pc::LineFormat{9600, 7, 'E', 2}));
}

TEST_F(FossilTest, SendingTextAndLines) {
  FossilCheck(1);
  FossilSendString(1, "");
  EXPECT_EQ(Received(), "");
  FossilSendLine(1, "");
  EXPECT_EQ(Received(), "\r\n") << "an empty line is its line end";
  FossilSendLine(1, "hi");
  // Only "hi" and its line end are expected, without the earlier "\r\n": Received() hands over
  // what came since the last call.
  EXPECT_EQ(Received(), "hi\r\n");
  FossilFlushOutput(1);
}

TEST_F(FossilTest, CarrierAndDtr) {
  FossilCheck(1);
  EXPECT_TRUE(FossilCarrier(1));
  // With this off, lowering DTR leaves the carrier alone, so each signal can be tested by itself.
  pc::LoopbackSetHangUpOnDtr(loop, false);
  FossilSetDtr(1, false);
  EXPECT_FALSE(pc::LoopbackDtr(loop));
  FossilSetDtr(1, true);
  EXPECT_TRUE(pc::LoopbackDtr(loop));
  pc::LoopbackSetCarrier(loop, false);
  EXPECT_FALSE(FossilCarrier(1));
}

TEST_F(FossilTest, HangUpWithAModemThatDropsCarrierOnDtr) {
  FossilCheck(1);
  // The carrier is gone after the DTR pulse, so the loop of "+++" rounds ends before its first
  // pass and nothing is sent.
  EXPECT_TRUE(FossilHangUp(1));
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 1) << "one DTR pulse";
  EXPECT_TRUE(pc::LoopbackDtr(loop));
  EXPECT_EQ(Received(), "") << "no escape, no ATH0";
}

TEST_F(FossilTest, HangUpWithAModemThatKeepsTheCarrier) {
  FossilCheck(1);
  pc::LoopbackSetHangUpOnDtr(loop, false);
  pc::DateTime before = pc::Now();
  // The carrier outlasts the pulse and every round, so the loop stops at its limit of three and
  // the result is false.
  EXPECT_FALSE(FossilHangUp(1));
  pc::DateTime after = pc::Now();
  EXPECT_EQ(Received(), "+++ATH0\r\n+++ATH0\r\n+++ATH0\r\n") << "three rounds";
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 1);
  int seconds = (after.minute - before.minute) * 60 + (after.second - before.second);
  EXPECT_EQ(seconds, 18) << "0.6 s and three rounds of 6 s";
}

}  // namespace

}  // namespace molvan
