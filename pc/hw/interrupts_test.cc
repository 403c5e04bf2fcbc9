// Interrupt delivery: the UART's receive interrupt through the 8259 to the
// handler on the vector, stepped and asynchronous.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pc/hw/cpu.h"
#include "pc/hw/ports.h"
#include "pc/line/line.h"
#include "pc/line/loopback.h"

namespace pc {
namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint8_t kVector = 0x0C;

// What the handlers saw; plain (not atomic) fields on purpose: the CPU lock
// must order every access between a handler and a Disable section.
struct Seen {
  std::string bytes;
  int calls = 0;
  bool acknowledge = true;
  bool readData = true;
};
Seen seen;

void ReceiveHandler() {
  ++seen.calls;
  if (seen.readData) seen.bytes += char(InPort(kCom1));
  if (seen.acknowledge) OutPort(0x20, 0x20);
}

class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInterruptStepping(true);
    HwReset();
    seen = Seen{};
    loop_ = WireLoopback(1);
  }
  void TearDown() override {
    HwReset();
    SetInterruptStepping(true);
  }

  // What a driver's open does: handler on the vector, IRQ 4 unmasked,
  // received-data interrupt enabled, OUT2 on.
  void Open() {
    SetIntVec(kVector, ReceiveHandler);
    OutPort(0x21, InPort(0x21) & ~0x10);
    OutPort(kCom1 + 1, 0x01);
    OutPort(kCom1 + 4, 0x0B);
  }

  Line* loop_ = nullptr;
};

TEST_F(InterruptTest, EachReceivedByteInterruptsOnce) {
  Open();
  LoopbackSend(loop_, "xyz");
  EXPECT_EQ(seen.calls, 0) << "stepped: nothing before the pump";
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "xyz");
  EXPECT_EQ(seen.calls, 3);
}

TEST_F(InterruptTest, TheNextInterruptWaitsForTheEndOfInterrupt) {
  Open();
  seen.acknowledge = false;
  LoopbackSend(loop_, "ab");
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "a");
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "a") << "IRQ 4 still in service";
  OutPort(0x20, 0x20);
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "ab");
}

TEST_F(InterruptTest, MaskOut2AndEnableBitGateTheInterrupt) {
  Open();
  OutPort(0x21, 0xB8);
  LoopbackSend(loop_, "m");
  PumpInterrupts();
  EXPECT_EQ(seen.calls, 0) << "masked";
  OutPort(0x21, 0xA8);
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "m");

  OutPort(kCom1 + 4, 0x03);  // OUT2 off
  LoopbackSend(loop_, "o");
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "m") << "OUT2 gates the interrupt";
  OutPort(kCom1 + 4, 0x0B);
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "mo");

  OutPort(kCom1 + 1, 0x00);
  LoopbackSend(loop_, "i");
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "mo");
  EXPECT_EQ(InPort(kCom1 + 5) & 0x01, 0x01) << "the byte waits in the UART";
}

TEST_F(InterruptTest, AByteLeftInTheUartRaisesNoFurtherInterrupt) {
  // The 8259 is edge-triggered: a handler that does not take the byte keeps
  // the UART's line high, and nothing more arrives.
  Open();
  seen.readData = false;
  LoopbackSend(loop_, "12");
  PumpInterrupts();
  PumpInterrupts();
  EXPECT_EQ(seen.calls, 1);
  seen.readData = true;
  InPort(kCom1);  // taking it lets the line fall; the next byte raises it
  PumpInterrupts();
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.bytes, "2");
}

TEST_F(InterruptTest, AnEmptyVectorIsAcknowledgedByTheDefaultHandler) {
  Open();
  SetIntVec(kVector, nullptr);
  LoopbackSend(loop_, "d");
  PumpInterrupts();
  InPort(kCom1);
  SetIntVec(kVector, ReceiveHandler);
  LoopbackSend(loop_, "e");
  PumpInterrupts();
  EXPECT_EQ(seen.bytes, "e") << "nothing was left in service";
}

TEST_F(InterruptTest, DisabledInterruptsAreTakenAtEnable) {
  SetInterruptStepping(false);
  LoopbackSend(loop_, "q");
  Disable();
  EXPECT_TRUE(InterruptsDisabled());
  Open();
  EXPECT_EQ(seen.calls, 0) << "pending while interrupts are disabled";
  Enable();
  EXPECT_FALSE(InterruptsDisabled());
  EXPECT_EQ(seen.bytes, "q") << "taken at once by Enable";
}

TEST_F(InterruptTest, CallerThreadAndKitExcludeEachOtherUnderTheCpuLock) {
  SetInterruptStepping(false);
  Open();
  constexpr int kBytes = 2000;
  int kitCount = 0;
  std::thread caller([this] {
    for (int i = 0; i < kBytes; ++i) LoopbackSend(loop_, std::string(1, char('a' + i % 26)));
  });
  // The kit's side touches the handler's data only with interrupts off.
  int taken = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (taken < kBytes && std::chrono::steady_clock::now() < deadline) {
    Disable();
    ++kitCount;
    taken = int(seen.bytes.size());
    Enable();
    std::this_thread::yield();
  }
  caller.join();
  Disable();
  EXPECT_EQ(seen.calls, kBytes);
  EXPECT_EQ(seen.bytes.substr(0, 3), "abc");
  EXPECT_EQ(seen.bytes[kBytes - 1], char('a' + (kBytes - 1) % 26));
  Enable();
  EXPECT_GT(kitCount, 0);
}

TEST_F(InterruptTest, VectorTableKeepsHandlers) {
  EXPECT_EQ(GetIntVec(kVector), nullptr);
  SetIntVec(kVector, ReceiveHandler);
  EXPECT_EQ(GetIntVec(kVector), &ReceiveHandler);
  HwReset();
  EXPECT_EQ(GetIntVec(kVector), nullptr);
}

TEST_F(InterruptTest, PortTraceRecordsAccessesInOrder) {
  PortTraceStart();
  OutPort(0x21, 0xA8);
  InPort(0x21);
  EXPECT_EQ(PortTrace(), (std::vector<PortAccess>{{true, 0x21, 0xA8}, {false, 0x21, 0xA8}}));
  PortTraceStop();
  InPort(0x21);
  EXPECT_TRUE(PortTrace().empty());
}

}  // namespace
}  // namespace pc
