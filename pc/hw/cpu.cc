// The interrupt flag, the vector table and the taking of interrupts.
#include "pc/hw/cpu.h"

#include <atomic>
#include <mutex>

#include "pc/hw/cpu_lock.h"
#include "pc/hw/machine.h"

namespace pc {
namespace {

using hw::tCpuHeld;  // the CPU (cpu_lock.h): whoever holds it runs with interrupts disabled

std::atomic<InterruptHandler> gVectors[256];

}  // namespace

InterruptHandler GetIntVec(uint8_t vector) { return gVectors[vector].load(); }
void SetIntVec(uint8_t vector, InterruptHandler handler) { gVectors[vector].store(handler); }

namespace hw {

void DeliverInterrupts() {
  Machine& m = TheMachine();
  while (gInterruptPending.load() && !tCpuHeld) {
    // Entering the handler disables interrupts, as the CPU does.
    TakeCpu(false);
    int irq;
    {
      std::lock_guard<std::mutex> g(m.bus);
      irq = PicAcknowledge(m.pic);
      NoteInterruptState(m);
    }
    if (irq < 0) {
      GiveCpu();
      return;
    }
    InterruptHandler handler = gVectors[8 + irq].load();
    if (handler) {
      handler();
    } else {
      // The BIOS's default handler: acknowledge and return.
      std::lock_guard<std::mutex> g(m.bus);
      PicWrite(m.pic, 0, 0x20);
      NoteInterruptState(m);
    }
    // IRET restores the flags: interrupts are enabled again.
    if (tCpuHeld) GiveCpu();
  }
}

void CpuReset() {
  for (auto& v : gVectors) v.store(nullptr);
  if (tCpuHeld) GiveCpu();
}

}  // namespace hw
}  // namespace pc
