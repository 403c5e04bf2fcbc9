// The serial tests' fixture: a fresh machine in stepped mode, a loopback
// caller on COM1, a standing clock (delays pass at once) and a node
// configuration that the port interface reads.
#pragma once

#include <gtest/gtest.h>

#include "kit/core/session.h"
#include "kit/serial/uart.h"
#include "pc/dos/system.h"
#include "pc/hw/ports.h"
#include "pc/line/loopback.h"
#include "tests/support/testing.h"

namespace molvan {

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ResetKit();
    pc::SetInterruptStepping(true);
    pc::HwReset();
    UartReset();
    loop = pc::WireLoopback(1);
    pc::SetClock(pc::DateTime{2024, 1, 1, 1, 12, 0, 0, 0}, false);
  }
  void TearDown() override {
    UartClose();
    UartReset();
    pc::HwReset();
    pc::ResetClock();
    testing_support::ResetKit();
  }

  // What the caller received so far.
  std::string Received() { return pc::LoopbackTake(loop); }

  void Configure(int portType, int32_t baud, int portNumber = 1) {
    NodeConfig.PortType = uint8_t(portType);
    NodeConfig.BaudRate = baud;
    NodeConfig.PortNumber = uint8_t(portNumber);
    NodeConfig.DataBits = 8;
    NodeConfig.Parity = 'N';
    NodeConfig.StopBits = 1;
  }

  pc::Line* loop = nullptr;
};

}  // namespace molvan
