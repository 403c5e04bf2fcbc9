#include "pc/hw/pic8259.h"

#include <gtest/gtest.h>

namespace pc::hw {
namespace {

TEST(Pic8259, EdgesLatchAndPriorityAndInServiceDecide) {
  Pic8259 pic;
  pic.imr = 0x00;
  PicSetInput(pic, 4, true);
  PicSetInput(pic, 3, true);
  EXPECT_EQ(PicPending(pic), 3) << "IRQ 3 before IRQ 4";
  EXPECT_EQ(PicAcknowledge(pic), 3);
  EXPECT_EQ(PicPending(pic), -1) << "IRQ 3 in service holds IRQ 4";
  PicWrite(pic, 0, 0x20);
  EXPECT_EQ(PicAcknowledge(pic), 4);
  // IRQ 4 in service: IRQ 3 (higher) may nest, IRQ 5 (lower) waits.
  PicSetInput(pic, 5, true);
  EXPECT_EQ(PicPending(pic), -1);
  PicSetInput(pic, 3, false);
  PicSetInput(pic, 3, true);
  EXPECT_EQ(PicPending(pic), 3);
  EXPECT_EQ(PicAcknowledge(pic), 3);
  PicWrite(pic, 0, 0x20);  // non-specific: ends IRQ 3, the highest in service
  EXPECT_EQ(pic.isr, 0x10);
  PicWrite(pic, 0, 0x64);  // specific EOI for IRQ 4
  EXPECT_EQ(PicPending(pic), 5);
}

TEST(Pic8259, AHighInputRaisesOneRequestOnly) {
  Pic8259 pic;
  pic.imr = 0x00;
  PicSetInput(pic, 4, true);
  EXPECT_EQ(PicAcknowledge(pic), 4);
  PicWrite(pic, 0, 0x20);
  PicSetInput(pic, 4, true);  // still high: no new edge
  EXPECT_EQ(PicPending(pic), -1);
  PicSetInput(pic, 4, false);
  PicSetInput(pic, 4, true);
  EXPECT_EQ(PicPending(pic), 4);
}

TEST(Pic8259, MaskHoldsARequestUntilUnmasked) {
  Pic8259 pic;
  EXPECT_EQ(PicRead(pic, 1), 0xB8) << "as the BIOS leaves it";
  PicSetInput(pic, 4, true);
  EXPECT_EQ(PicPending(pic), -1);
  PicWrite(pic, 1, 0xA8);
  EXPECT_EQ(PicRead(pic, 1), 0xA8);
  EXPECT_EQ(PicPending(pic), 4);
  EXPECT_EQ(PicRead(pic, 0), 0x10) << "port 0x20 reads the request register";
  PicWrite(pic, 0, 0x0B);  // OCW3: read the in-service register
  PicAcknowledge(pic);
  EXPECT_EQ(PicRead(pic, 0), 0x10);
}

}  // namespace
}  // namespace pc::hw
