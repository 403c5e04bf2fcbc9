/*
 * Makes INT 14h calls by loading registers, and checks both the registers that come back and what
 * happens on a loopback line wired as COM1. The fixture resets the lines around each test and
 * keeps the loopback, on which the tests play the far end: they send characters, take the output
 * and drop the carrier. Each test initialises the driver with 04h before its other calls.
 */
#include "pc/fossil/fossil.h"

#include <gtest/gtest.h>

#include "pc/hw/ports.h"
#include "pc/line/line.h"
#include "pc/line/loopback.h"

namespace pc {
namespace {

class FossilDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLineStepping(true);
    LinesReset();
    loop_ = WireLoopback(1);
  }
  void TearDown() override { LinesReset(); }

  // One call for COM1 (DX 0) unless told otherwise.
  Registers Call(uint8_t ah, uint8_t al = 0, uint16_t dx = 0) {
    Registers r;
    r.SetAH(ah);
    r.SetAL(al);
    r.DX = dx;
    Int14(r);
    return r;
  }

  Line* loop_ = nullptr;
};

TEST_F(FossilDriverTest, InitialiseAnswersOnlyForWiredPorts) {
  Registers r = Call(0x04);
  EXPECT_EQ(r.AX, 0x1954);
  EXPECT_EQ(r.BH(), 5);
  EXPECT_GE(r.BL(), 0x0C);
  // AX comes back as 0x0400, the function number Call loaded, since an unwired port does not
  // answer 04h.
  EXPECT_NE(Call(0x04, 0, 1).AX, 0x1954) << "COM2 is not wired";
  EXPECT_NE(Call(0x04, 0, 8).AX, 0x1954) << "no ninth port";
  EXPECT_NE(Call(0x04, 0, 0xFFFF).AX, 0x1954);
  EXPECT_EQ(Call(0x0C, 0, 1).AX, 0xFFFF) << "nothing waits on an unwired port";
  EXPECT_EQ(Call(0x03, 0, 1).AL() & 0x80, 0) << "and it has no carrier";
}

TEST_F(FossilDriverTest, WriteBlockTakesTheWholeBlock) {
  Call(0x04);
  const std::string block = "block \xff\x1b[1m of bytes";
  Registers r;
  r.SetAH(0x19);
  r.CX = uint16_t(block.size());
  Int14Block(r, block.data());
  EXPECT_EQ(r.AX, block.size());
  // New registers, so that the count of the first block is gone: with CX 0 the call answers 0 and
  // writes nothing.
  r = Registers();
  r.SetAH(0x19);
  Int14Block(r, block.data());
  EXPECT_EQ(r.AX, 0) << "an empty block";
  EXPECT_EQ(LoopbackTake(loop_), block);
}

TEST_F(FossilDriverTest, TransmitReceiveAndPeek) {
  Call(0x04);
  Call(0x01, 'h');
  Call(0x0B, 'i');
  EXPECT_EQ(LoopbackTake(loop_), "hi");
  EXPECT_EQ(Call(0x0C).AX, 0xFFFF);
  LoopbackSend(loop_, "\rR");
  EXPECT_EQ(Call(0x0C).AX, 0x000D);
  EXPECT_EQ(Call(0x0C).AX, 0x000D) << "read-ahead leaves the character";
  EXPECT_EQ(Call(0x02).AX, 0x000D);
  EXPECT_EQ(Call(0x02).AX, 'R');
  // Both characters have been taken by now, so 02h has only the carrier to go by.
  LoopbackSetCarrier(loop_, false);
  EXPECT_EQ(Call(0x02).AH(), 0x80) << "no character and no carrier: the wait ends";
}

TEST_F(FossilDriverTest, StatusShowsCarrierInputAndOutput) {
  Call(0x04);
  Registers r = Call(0x03);
  EXPECT_EQ(r.AL() & 0x88, 0x88) << "carrier and the always-set bit";
  EXPECT_EQ(r.AH() & 0x61, 0x60) << "room and all sent, nothing waiting";
  LoopbackSend(loop_, "x");
  EXPECT_EQ(Call(0x03).AH() & 0x01, 0x01);
  LoopbackSetCarrier(loop_, false);
  EXPECT_EQ(Call(0x03).AL() & 0x80, 0);
}

TEST_F(FossilDriverTest, TransmitAnswersWithTheStatus) {
  Call(0x04);
  Registers r = Call(0x01, 'a');
  EXPECT_EQ(r.AL() & 0x88, 0x88) << "carrier and the always-set bit";
  // Bit 5 alone gives 0x20. 01h leaves the character buffered, so bit 6 stays clear, where 03h
  // polls the line before it reads the status.
  EXPECT_EQ(r.AH() & 0x61, 0x20) << "the character waits to be sent, nothing received";
  LoopbackSend(loop_, "x");
  EXPECT_EQ(Call(0x01, 'b').AH() & 0x01, 0x01) << "a received character waits";
  LoopbackSetCarrier(loop_, false);
  EXPECT_EQ(Call(0x01, 'c').AL() & 0x80, 0);
}

TEST_F(FossilDriverTest, DtrFlushAndPurges) {
  Call(0x04);
  Call(0x06, 0);
  EXPECT_FALSE(LoopbackDtr(loop_));
  EXPECT_EQ(LoopbackDtrDrops(loop_), 1);
  Call(0x06, 1);
  EXPECT_TRUE(LoopbackDtr(loop_));
  // Sets the carrier explicitly, so that the output below runs on a connected line whatever
  // lowering DTR did to it.
  LoopbackSetCarrier(loop_, true);

  Call(0x01, 'a');
  EXPECT_EQ(LinePendingOutput(loop_), 1u) << "buffered";
  Call(0x08);
  EXPECT_EQ(LinePendingOutput(loop_), 0u);
  EXPECT_EQ(LoopbackTake(loop_), "a");
  Call(0x01, 'b');
  Call(0x09);
  EXPECT_EQ(LoopbackTake(loop_), "") << "purged before it was sent";
  LoopbackSend(loop_, "old");
  Call(0x0A);
  EXPECT_EQ(Call(0x0C).AX, 0xFFFF);
}

TEST_F(FossilDriverTest, SetLineParameters) {
  struct Case {
    uint8_t parameter;
    LineFormat format;
  };
  // 0xA3 is 101 00 0 11 in bits: speed entry 5 is 2400, then no parity, one stop bit and 5 + 3 = 8
  // data bits. 0x93 has parity bits 10, which also mean none.
  const Case cases[] = {
      {0xA3, {2400, 8, 'N', 1}},  {0xFE, {9600, 7, 'E', 2}},  {0x03, {19200, 8, 'N', 1}},
      {0x20, {38400, 5, 'N', 1}}, {0x4D, {300, 6, 'O', 2}},   {0x93, {1200, 8, 'N', 1}},
  };
  Call(0x04);
  for (const Case& c : cases) {
    Call(0x00, c.parameter);
    EXPECT_EQ(LineGetFormat(loop_), c.format) << int(c.parameter);
  }
}

}  // namespace
}  // namespace pc
