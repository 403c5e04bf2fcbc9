// The UART model through the port space, wired to loopback lines.
#include "pc/hw/uart8250.h"

#include <gtest/gtest.h>

#include "pc/hw/cpu.h"
#include "pc/hw/ports.h"
#include "pc/line/line.h"
#include "pc/line/loopback.h"

namespace pc {
namespace {

using namespace pc::hw;

// Checks the UART by register reads and writes through the port space, with a loopback line as the
// far end: a test changes the line and reads the registers, or writes registers and looks at what
// the line got. Stepped mode leaves the lines without reader threads, so results don't hang on
// timing. Each test starts from a reset machine with COM1 on a fresh loopback.
constexpr uint16_t kCom1 = 0x3F8;

class UartModelTest : public ::testing::Test {
 protected:
  // Order matters: stepping is set before any port access, and the loopback is wired after the
  // reset, which forgets lines, but before the first access, which looks the wiring up once.
  void SetUp() override {
    SetInterruptStepping(true);
    HwReset();
    loop_ = WireLoopback(1);
  }
  void TearDown() override { HwReset(); }

  uint8_t In(int reg) { return InPort(uint16_t(kCom1 + reg)); }
  void Out(int reg, uint8_t v) { OutPort(uint16_t(kCom1 + reg), v); }

  Line* loop_ = nullptr;
};

TEST_F(UartModelTest, UnwiredUartAndUndecodedPortsAreSilent) {
  // COM2 has no wiring.
  EXPECT_EQ(InPort(0x2FE) & 0xF0, 0) << "no carrier, ring, DSR or CTS";
  EXPECT_EQ(InPort(0x2FD) & 0x01, 0) << "no data";
  OutPort(0x2FF, 0x5A);
  EXPECT_EQ(InPort(0x2FF), 0x5A) << "the chip itself is there";
  EXPECT_EQ(InPort(0x300), 0x00) << "nothing decodes this port: no device";
  OutPort(0x2F8, 'x');  // goes nowhere
}

TEST_F(UartModelTest, DivisorLatchAndLineControlProgramTheLine) {
  Out(kLcr, 0x80 | 0x1E);  // DLAB, even parity, 2 stop bits, 7 data bits
  Out(0, 12);
  Out(1, 0);
  EXPECT_EQ(In(0), 12);
  EXPECT_EQ(In(1), 0);
  EXPECT_EQ(LineGetFormat(loop_).speed, 0) << "nothing applied while DLAB is set";
  // Clearing DLAB applies the format: 115200 / 12 = 9600, and 0x1E holds word length 2 (5 + 2 = 7
  // bits).
  Out(kLcr, 0x1E);
  EXPECT_EQ(LineGetFormat(loop_), (LineFormat{9600, 7, 'E', 2}));
  Out(1, 0x01);
  EXPECT_EQ(In(1), 0x01) << "without DLAB +1 is the interrupt enable register";
  Out(kLcr, 0x80);
  EXPECT_EQ(In(1), 0) << "and the divisor's high byte is still 0";
  Out(0, 3);
  Out(kLcr, 0x0B);
  EXPECT_EQ(LineGetFormat(loop_), (LineFormat{38400, 8, 'O', 1}));
}

TEST_F(UartModelTest, ReceivesOneByteAtATime) {
  EXPECT_EQ(In(kLsr), 0x60) << "transmitter empty, no data";
  LoopbackSend(loop_, "AB");
  PumpInterrupts();
  EXPECT_EQ(In(kLsr) & 0x01, 0x01);
  EXPECT_EQ(In(0), 'A');
  // Reading 'A' emptied the buffer and pulled 'B' in at once, so no second pump is needed.
  EXPECT_EQ(In(kLsr) & 0x01, 0x01);
  EXPECT_EQ(In(0), 'B');
  EXPECT_EQ(In(kLsr) & 0x01, 0x00);
}

TEST_F(UartModelTest, TransmitsToTheLine) {
  // 0xFF must arrive as a byte, distinct from the -1 by which UartWrite says there is nothing to
  // send.
  for (char c : std::string("hi\xFF")) {
    EXPECT_TRUE(In(kLsr) & 0x20);
    Out(0, uint8_t(c));
  }
  EXPECT_EQ(LoopbackTake(loop_), "hi\xFF");
}

TEST_F(UartModelTest, ModemStatusAndItsDeltas) {
  EXPECT_EQ(In(kMsr), 0xB0) << "carrier, DSR, CTS";
  LoopbackSetCarrier(loop_, false);
  EXPECT_EQ(In(kMsr), 0x38) << "DSR, CTS and the carrier's delta";
  EXPECT_EQ(In(kMsr), 0x30) << "the delta is read once";
  LoopbackSetRing(loop_, true);
  // A rising ring sets no delta; only its end does.
  EXPECT_EQ(In(kMsr) & 0x40, 0x40);
  LoopbackSetRing(loop_, false);
  EXPECT_EQ(In(kMsr) & 0x44, 0x04) << "trailing edge of the ring";
}

TEST_F(UartModelTest, ModemControlDrivesDtrAndRts) {
  EXPECT_EQ(In(kMcr), 0x03) << "DTR and RTS as the board left them";
  Out(kMcr, 0x0B);
  EXPECT_TRUE(LoopbackDtr(loop_));
  Out(kMcr, 0x00);
  EXPECT_FALSE(LoopbackDtr(loop_));
  EXPECT_FALSE(LoopbackRts(loop_));
  EXPECT_EQ(LoopbackDtrDrops(loop_), 1);
  EXPECT_EQ(In(kMsr) & 0x80, 0) << "the modem hung up";
}

TEST_F(UartModelTest, InterruptIdentification) {
  EXPECT_EQ(In(kIir), 0x01);
  LoopbackSend(loop_, "x");
  PumpInterrupts();
  EXPECT_EQ(In(kIir), 0x01) << "reception not enabled";
  // Enabling 0x02 with the transmitter empty makes that interrupt due too, hidden behind received
  // data.
  Out(kIer, 0x03);
  EXPECT_EQ(In(kIir), 0x04) << "received data first";
  In(0);
  EXPECT_EQ(In(kIir), 0x02) << "then the empty transmitter";
  EXPECT_EQ(In(kIir), 0x01) << "which reading IIR ends";
  Out(kIer, 0x08);
  LoopbackSetCarrier(loop_, false);
  // Reading IIR doesn't sample the modem lines; the pump does, and gathers the delta.
  PumpInterrupts();
  EXPECT_EQ(In(kIir), 0x00) << "modem status change";
  In(kMsr);
  EXPECT_EQ(In(kIir), 0x01);
}

}  // namespace
}  // namespace pc
