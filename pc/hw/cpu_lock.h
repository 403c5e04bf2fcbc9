// Inside pc/hw: the CPU lock, held through a Disable .. Enable section and
// while an interrupt handler runs.
//
// The kit's own thread takes and gives it around every character a driver
// sends; other threads (a line's reader delivering a received byte's
// interrupt) take it seldom. So the first thread that disables interrupts
// is favoured: it takes the lock with plain stores, no locked instruction.
// Any other thread takes a mutex, says that it wants the CPU, makes the
// favoured thread's stores visible with a process-wide memory barrier
// (membarrier), and then waits while the favoured thread holds the CPU; a
// favoured thread that finds another one wanting it queues at the mutex
// like the rest. Where the kernel has no such barrier, every thread takes
// the mutex.
//
// The favoured thread's taking and giving are inline: the kit's driver does
// both for every character it sends.
#pragma once

#include <atomic>

namespace pc::hw {

// This thread holds the CPU: it runs with interrupts disabled.
inline constinit thread_local bool tCpuHeld = false;

// The lock's state (cpu_lock.cc keeps the rest).
inline constinit std::atomic<bool> gCpuWanted{false};      // a thread at the mutex holds or waits for the CPU
inline constinit std::atomic<bool> gCpuFavouredIn{false};  // the favoured thread holds the CPU
inline constinit thread_local bool tCpuFavoured = false;
inline constinit thread_local bool tCpuHeldAtOthers = false;

// The ways that take the mutex, or elect the favoured thread.
void CpuLockSlow(bool mayFavour);
void CpuUnlockAtOthers();

// Takes the CPU lock. `mayFavour`: the caller is a Disable, whose thread
// may become the favoured one.
inline void CpuLock(bool mayFavour) {
  if (tCpuFavoured) {
    gCpuFavouredIn.store(true, std::memory_order_relaxed);
    // Only the compiler is held back here; the other threads' barrier
    // orders the processor.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!gCpuWanted.load(std::memory_order_acquire)) return;
    gCpuFavouredIn.store(false, std::memory_order_release);
  }
  CpuLockSlow(mayFavour);
}

// Gives it back. REQUIRES: the calling thread holds it.
inline void CpuUnlock() {
  if (tCpuHeldAtOthers) {
    CpuUnlockAtOthers();
  } else {
    gCpuFavouredIn.store(false, std::memory_order_release);
  }
}

// Takes the CPU for this thread (a Disable, or the entry to a handler).
inline void TakeCpu(bool byDisable) {
  CpuLock(byDisable);
  tCpuHeld = true;
}

// Gives it back. REQUIRES: the calling thread holds it.
inline void GiveCpu() {
  tCpuHeld = false;
  CpuUnlock();
}

}  // namespace pc::hw
