// Mapped windows of files and the SIGBUS guard that covers them.

#include "pc/dos/window.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace pc {
namespace {

// The live windows, as the guard sees them: an entry is taken under
// guardLock; its range is set once the window is mapped (begin, then end)
// and cleared before it is unmapped (end, then begin), so that the guard
// never acts on memory that is not a window.
constexpr int kSlots = 32;
struct Slot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> lost{false};  // the guard put zeros in this window
  bool taken = false;             // under guardLock
};
Slot slots[kSlots];
std::atomic<uintptr_t> pageMask{0};

std::mutex guardLock;
int slotsTaken = 0;            // under guardLock
struct sigaction previousBus;  // what the guard stands in for, while it is in place

Slot* InsideWindow(uintptr_t at, uintptr_t& end) {
  for (Slot& s : slots) {
    const uintptr_t b = s.begin.load(std::memory_order_acquire);
    const uintptr_t e = s.end.load(std::memory_order_acquire);
    if (b != 0 && at >= b && at < e) {
      end = e;
      return &s;
    }
  }
  return nullptr;
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  // si_code > 0: raised by a fault, so si_addr is where it happened.
  uintptr_t end;
  Slot* window = info != nullptr && info->si_code > 0
                     ? InsideWindow(reinterpret_cast<uintptr_t>(info->si_addr), end)
                     : nullptr;
  if (window != nullptr) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(info->si_addr) & pageMask.load();
    if (mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      window->lost.store(true);
      return;  // the access is made again, and reads zeros
    }
  }
  if (previousBus.sa_flags & SA_SIGINFO) {
    previousBus.sa_sigaction(sig, info, context);
    return;
  }
  const bool sent = info == nullptr || info->si_code <= 0;
  if (previousBus.sa_handler == SIG_IGN && sent) return;
  if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) {
    previousBus.sa_handler(sig);
    return;
  }
  // The default action: a fault comes again on return, a sent signal is
  // delivered once the handler is left.
  signal(sig, SIG_DFL);
  if (sent) raise(sig);
}

// Takes a guard entry (placing the guard with the first); -1 when none is left.
int TakeSlot() {
  std::lock_guard<std::mutex> hold(guardLock);
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].taken) continue;
    if (slotsTaken == 0) {
      struct sigaction sa = {};
      sa.sa_sigaction = OnBusError;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      if (sigaction(SIGBUS, &sa, &previousBus) != 0) return -1;
    }
    slots[i].taken = true;
    ++slotsTaken;
    return i;
  }
  return -1;
}

// Gives an entry back; with the last one the guard goes and the handler
// before it is back, unless someone replaced the guard meanwhile.
void GiveBackSlot(int i) {
  std::lock_guard<std::mutex> hold(guardLock);
  slots[i].taken = false;
  if (--slotsTaken > 0) return;
  struct sigaction now = {};
  if (sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == OnBusError)
    sigaction(SIGBUS, &previousBus, nullptr);
}

void Unmap(FileWindow& w) {
  slots[w.slot].end.store(0, std::memory_order_release);
  slots[w.slot].begin.store(0, std::memory_order_release);
  munmap(const_cast<char*>(w.data), w.length);
  w.data = nullptr;
  w.start = 0;
  w.length = 0;
}

}  // namespace

size_t HostPageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

bool MapFileWindow(int fd, size_t start, size_t length, FileWindow& w) {
  // A window that moves on keeps its guard entry.
  if (w.mapped()) Unmap(w);
  if (w.slot < 0) {
    pageMask.store(~(uintptr_t(HostPageSize()) - 1));
    w.slot = TakeSlot();
    if (w.slot < 0) return false;
  }
  void* p = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
  if (p == MAP_FAILED) {
    ReleaseFileWindow(w);
    return false;
  }
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  slots[w.slot].lost.store(false);
  slots[w.slot].begin.store(begin, std::memory_order_release);
  slots[w.slot].end.store(begin + length, std::memory_order_release);
  w.data = static_cast<const char*>(p);
  w.start = start;
  w.length = length;
  return true;
}

bool FileWindowLost(const FileWindow& w) { return w.mapped() && slots[w.slot].lost.load(); }

void ReleaseFileWindow(FileWindow& w) {
  if (w.mapped()) Unmap(w);
  if (w.slot >= 0) GiveBackSlot(w.slot);
  w.slot = -1;
}

}  // namespace pc
