#include "pc/hw/cpu_lock.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace pc::hw {
namespace {

std::mutex gOthers;            // the CPU for every thread but the favoured one
std::atomic<int> gFavour{0};   // 0: nobody favoured yet; 1: a thread is; -1: no barrier here

// A forked child has a memory of its own, which the barrier was not
// registered for: its one thread starts the election afresh.
void ForgetFavourInChild() {
  tCpuFavoured = false;
  gFavour.store(0);
}

// The first Disable's thread becomes the favoured one, once the kernel
// offers the barrier that the other threads need.
void Elect() {
  int none = 0;
  if (!gFavour.compare_exchange_strong(none, 1)) return;
  static const bool atFork = pthread_atfork(nullptr, nullptr, ForgetFavourInChild) == 0;
  if (!atFork || syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0) {
    gFavour.store(-1);
    return;
  }
  tCpuFavoured = true;
}

void LockAtOthers() {
  gOthers.lock();
  // Said before the favoured thread is looked at: it either sees this and
  // queues, or the barrier makes its taking visible here.
  gCpuWanted.store(true);
  if (gFavour.load() == 1) syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
  for (int spins = 0; gCpuFavouredIn.load(std::memory_order_acquire); ++spins) {
    if (spins > 64) sched_yield();
  }
  tCpuHeldAtOthers = true;
}

}  // namespace

void CpuLockSlow(bool mayFavour) {
  if (!tCpuFavoured && mayFavour && gFavour.load(std::memory_order_relaxed) == 0) {
    Elect();
    if (tCpuFavoured) {
      gCpuFavouredIn.store(true, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (!gCpuWanted.load(std::memory_order_acquire)) return;
      gCpuFavouredIn.store(false, std::memory_order_release);
    }
  }
  LockAtOthers();
}

void CpuUnlockAtOthers() {
  tCpuHeldAtOthers = false;
  gCpuWanted.store(false, std::memory_order_release);
  gOthers.unlock();
}

}  // namespace pc::hw
