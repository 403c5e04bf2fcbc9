#include "pc/hw/uart_run.h"

#include <string_view>

namespace pc::hw {
namespace {

bool Gather(void* context, bool wait) { return UartRunHandOff(*static_cast<Uart8250*>(context), wait); }

}  // namespace

void UartRunAttach(Uart8250& u, Line* line) {
  if (!LineSetGatherer(line, Gather, &u)) return;
  std::lock_guard<std::mutex> g(u.runMu);
  u.runHead.store(0, std::memory_order_relaxed);
  u.runTail.store(0, std::memory_order_relaxed);
  u.runRoom.store(true, std::memory_order_relaxed);
  u.runLine.store(line, std::memory_order_release);
}

void UartRunDetach(Uart8250& u) {
  UartRunHandOff(u, true);
  std::lock_guard<std::mutex> g(u.runMu);
  u.runLine.store(nullptr, std::memory_order_release);
  u.direct.store(false, std::memory_order_relaxed);
  u.gathers.store(false, std::memory_order_relaxed);
  u.runHead.store(0, std::memory_order_relaxed);
  u.runTail.store(0, std::memory_order_relaxed);
}

void UartRunWroteEdge(UartDirect& d, Line* line, uint32_t head) {
  // Every UartDirect is a machine's UART.
  Uart8250& u = static_cast<Uart8250&>(d);
  // The first byte of a run: the line's reader keeps its time.
  if (head == u.runTail.load(std::memory_order_acquire)) LineNoteGathered(line);
  if (head + 1 == Uart8250::kRunBytes) UartRunHandOff(u, true);
}

bool UartRunHandOff(Uart8250& u, bool wait) {
  std::unique_lock<std::mutex> lk(u.runMu, std::defer_lock);
  if (wait) {
    lk.lock();
  } else if (!lk.try_lock()) {
    return true;
  }
  Line* line = u.runLine.load(std::memory_order_acquire);
  uint32_t head = u.runHead.load(std::memory_order_acquire);
  const uint32_t tail = u.runTail.load(std::memory_order_relaxed);
  if (!line || head == tail) return false;
  const bool room = !LineWriteRunFull(line, std::string_view(reinterpret_cast<const char*>(u.run) + tail, head - tail));
  u.runRoom.store(room, std::memory_order_relaxed);
  // A full run starts again at the front. Only the writer fills it, and it
  // waits for this hand-off before it writes again.
  if (head == Uart8250::kRunBytes) {
    head = 0;
    u.runHead.store(0, std::memory_order_relaxed);
  }
  u.runTail.store(head, std::memory_order_release);
  return true;
}

}  // namespace pc::hw
