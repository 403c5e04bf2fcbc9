// The port space: decoding to the 8259 and the UARTs, lazy wiring of the
// UARTs to their lines, and the test controls.
#include "pc/hw/ports.h"

#include <atomic>
#include <mutex>

#include "pc/hw/cpu.h"
#include "pc/hw/machine.h"
#include "pc/hw/uart_run.h"
#include "pc/line/line.h"

namespace pc {
namespace hw {

namespace {
constinit UartDirect gNoUart;  // never direct: no run line ever gathers in it
}  // namespace

static_assert(kSerialPorts == 8);
constinit UartDirect* const gUartDirect[kSerialPorts + 1] = {
    &gNoUart,
    &gMachine.uarts[0], &gMachine.uarts[1], &gMachine.uarts[2], &gMachine.uarts[3],
    &gMachine.uarts[4], &gMachine.uarts[5], &gMachine.uarts[6], &gMachine.uarts[7],
};

namespace {

std::mutex gWiring;  // one lazy wiring at a time

// Read without the trace's lock on every access: tracing is the rare case.
constinit std::atomic<bool> gTraceOn{false};

struct Trace {
  std::mutex mu;
  bool on = false;
  std::vector<PortAccess> accesses;
};
Trace& TheTrace() {
  static Trace* t = new Trace;
  return *t;
}

void RecordTraced(bool write, uint16_t port, uint8_t value) {
  Trace& t = TheTrace();
  std::lock_guard<std::mutex> g(t.mu);
  if (t.on) t.accesses.push_back(PortAccess{write, port, value});
}

inline void Record(bool write, uint16_t port, uint8_t value) {
  if (gTraceOn.load(std::memory_order_acquire)) RecordTraced(write, port, value);
}

// Traced UARTs leave the lock-free way, so that every access is recorded.
// REQUIRES: the trace's lock held (then the bus is taken).
void NoteTraced(Machine& m, bool on) {
  std::lock_guard<std::mutex> g(m.bus);
  for (Uart8250& u : m.uarts) {
    u.traced = on;
    UartNoteRegisters(u);
  }
}

Uart8250* FindUart(Machine& m, uint16_t port) {
  for (Uart8250& u : m.uarts) {
    if (port >= u.base && port < u.base + 8) return &u;
  }
  return nullptr;
}

// The line tells the UART that bytes arrived or the modem lines changed.
void OnLineEvent(void* context) {
  Machine& m = TheMachine();
  auto* u = static_cast<Uart8250*>(context);
  {
    std::lock_guard<std::mutex> g(m.bus);
    if (!u->line) return;
    UartReceive(*u);
    UartSampleModem(*u);
  }
  DeliverIfDue();
}

// The first access to a UART looks up its wiring and connects the line
// (which may wait for a caller), outside the bus lock.
void Wire(Machine& m, Uart8250& u) {
  std::lock_guard<std::mutex> w(gWiring);
  if (u.wired.load(std::memory_order_acquire)) return;
  Line* line = WiredLine(u.port);
  if (line) {
    LineSetListener(line, OnLineEvent, &u);
    LineConnect(line);
    UartRunAttach(u, line);
  }
  std::lock_guard<std::mutex> g(m.bus);
  u.line = line;
  u.wired.store(true, std::memory_order_release);
  UartNoteRegisters(u);
  if (line) {
    // DTR and RTS as the registers hold them.
    LineSetDtr(line, u.mcr & hw::kMcrDtr);
    LineSetRts(line, u.mcr & hw::kMcrRts);
    UartSampleModem(u);
    u.msrDelta = 0;
    UartNoteRegisters(u);
    UartReceive(u);
  }
}

inline void EnsureWired(Machine& m, Uart8250& u) {
  if (!u.wired.load(std::memory_order_acquire)) Wire(m, u);
}

}  // namespace

void NoteInterruptState(Machine& m) { gInterruptPending.store(PicPending(m.pic) >= 0); }

void RouteIrq(int irq) {
  Machine& m = TheMachine();
  bool high = false;
  for (const Uart8250& u : m.uarts) {
    if (u.irq == irq && u.irqOut) high = true;
  }
  PicSetInput(m.pic, irq, high);
  NoteInterruptState(m);
}

namespace {

// What a read of a port that nothing decodes gives: no device drives the
// bus, so every bit reads clear. A UART driver pointed at such a port (a
// mistyped base address) sees no carrier, no ring and no data.
constexpr uint8_t kNoDevice = 0x00;

}  // namespace

// The accesses that take a lock, wire a port or are traced: those that
// InPort and OutPort (ports.h) do not take inline.
uint8_t InPortSlow(uint16_t port) {
  hw::Machine& m = hw::TheMachine();
  uint8_t v = kNoDevice;
  if (port == 0x20 || port == 0x21) {
    std::lock_guard<std::mutex> g(m.bus);
    v = hw::PicRead(m.pic, port - 0x20);
  } else if (hw::Uart8250* u = hw::FindUart(m, port)) {
    hw::EnsureWired(m, *u);
    const int reg = port - u->base;
    if (!hw::UartRunRead(*u, reg, v)) {
      hw::UartRunFlush(*u);
      std::lock_guard<std::mutex> g(m.bus);
      v = hw::UartRead(*u, reg);
      // The line has room again: the holding register's next reads need not ask it.
      if (reg == hw::kLsr && (v & hw::kLsrThrEmpty)) u->runRoom.store(true, std::memory_order_relaxed);
    }
  }
  hw::Record(false, port, v);
  hw::DeliverIfDue();
  return v;
}

void OutPortSlow(uint16_t port, uint8_t value) {
  hw::Machine& m = hw::TheMachine();
  hw::Record(true, port, value);
  if (port == 0x20 || port == 0x21) {
    std::lock_guard<std::mutex> g(m.bus);
    hw::PicWrite(m.pic, port - 0x20, value);
    hw::NoteInterruptState(m);
  } else if (hw::Uart8250* u = hw::FindUart(m, port)) {
    hw::EnsureWired(m, *u);
    const int reg = port - u->base;
    if ((reg == hw::kMcr && u->mcr.load(std::memory_order_relaxed) == (value & 0x1F)) ||
        (reg == hw::kRbrThr && hw::UartRunWrite(*u, value))) {
      // The modem control register already holds the value (no line
      // changes, no interrupt output changes), or the byte joined the run.
      hw::DeliverIfDue();
      return;
    }
    hw::UartRunFlush(*u);
    int tx;
    Line* line;
    {
      std::lock_guard<std::mutex> g(m.bus);
      tx = hw::UartWrite(*u, reg, value);
      line = u->line;
    }
    if (tx >= 0 && line) u->lineRoom.store(!LineWriteFull(line, uint8_t(tx)), std::memory_order_relaxed);
  }
  hw::DeliverIfDue();
}

}  // namespace hw

void SetInterruptStepping(bool stepped) {
  hw::gInterruptStepping.store(stepped);
  SetLineStepping(stepped);
}

void PumpInterrupts() {
  hw::Machine& m = hw::TheMachine();
  for (hw::Uart8250& u : m.uarts) {
    Line* line;
    {
      std::lock_guard<std::mutex> g(m.bus);
      line = u.line;
    }
    if (!line) continue;
    hw::UartRunFlush(u);
    LinePoll(line);
    std::lock_guard<std::mutex> g(m.bus);
    hw::UartReceive(u);
    hw::UartSampleModem(u);
  }
  hw::DeliverInterrupts();
}

void HwReset() {
  hw::Machine& m = hw::TheMachine();
  // What the UARTs gathered reaches their lines before they close.
  for (hw::Uart8250& u : m.uarts) hw::UartRunDetach(u);
  {
    // Unhook the lines first: their reader threads may be on their way in.
    std::lock_guard<std::mutex> g(m.bus);
    for (hw::Uart8250& u : m.uarts) u.line = nullptr;
  }
  LinesReset();
  hw::CpuReset();
  std::lock_guard<std::mutex> g(m.bus);
  for (hw::Uart8250& u : m.uarts) hw::UartReset(u);
  hw::PicReset(m.pic);
  hw::NoteInterruptState(m);
}

void PortTraceStart() {
  hw::Trace& t = hw::TheTrace();
  std::lock_guard<std::mutex> g(t.mu);
  t.on = true;
  t.accesses.clear();
  hw::gTraceOn.store(true, std::memory_order_release);
  hw::NoteTraced(hw::TheMachine(), true);
}

std::vector<PortAccess> PortTrace() {
  hw::Trace& t = hw::TheTrace();
  std::lock_guard<std::mutex> g(t.mu);
  return t.accesses;
}

void PortTraceStop() {
  hw::Trace& t = hw::TheTrace();
  std::lock_guard<std::mutex> g(t.mu);
  t.on = false;
  t.accesses.clear();
  hw::gTraceOn.store(false, std::memory_order_release);
  hw::NoteTraced(hw::TheMachine(), false);
}

}  // namespace pc
