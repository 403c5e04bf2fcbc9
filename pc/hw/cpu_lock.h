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
#pragma once

namespace pc::hw {

// Takes the CPU lock. `mayFavour`: the caller is a Disable, whose thread
// may become the favoured one.
void CpuLock(bool mayFavour);
// Gives it back. REQUIRES: the calling thread holds it.
void CpuUnlock();

}  // namespace pc::hw
