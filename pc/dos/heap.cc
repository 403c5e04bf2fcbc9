// The DOS heap figure: blocks come from the host allocator, but they are
// counted against an arena the size a DOS program had left in 640 KiB, so
// MemAvail shows what it showed there and running out ends the program as
// the run time did.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pc/dos/errors.h"
#include "pc/dos/system.h"

namespace pc {
namespace {

// 640 KiB less DOS, the resident drivers and the program image.
constexpr long kArenaSize = 560000;
// The run time's heap hands out blocks in 8-byte granules.
constexpr size_t kGranule = 8;

std::atomic<long> used{0};

long Granules(size_t size) { return static_cast<long>((size + kGranule - 1) / kGranule * kGranule); }

}  // namespace

long MemAvail() { return kArenaSize - used.load(); }

void* HeapAllocUncleared(size_t size) {
  long need = Granules(size == 0 ? 1 : size);
  long before = used.load();
  do {
    if (need > kArenaSize - before) RunError(kErrHeapOverflow, "");
  } while (!used.compare_exchange_weak(before, before + need));
  void* p = ::operator new(static_cast<size_t>(need), std::nothrow);
  if (!p) {
    used.fetch_sub(need);
    RunError(kErrHeapOverflow, "");
  }
  return p;
}

void* HeapAlloc(size_t size) {
  // An allocation and a fill rather than calloc: glibc's calloc bypasses
  // its per-thread cache, and the kit takes and gives back small blocks
  // for every text it prints. (The compiler turns malloc and a fill back
  // into calloc; operator new it leaves alone.)
  void* p = HeapAllocUncleared(size);
  std::memset(p, 0, static_cast<size_t>(Granules(size == 0 ? 1 : size)));
  return p;
}

bool HeapHasRoom(std::initializer_list<size_t> sizes) {
  long need = 0;
  for (size_t size : sizes) need += Granules(size == 0 ? 1 : size);
  return need <= kArenaSize - used.load();
}

void HeapFree(void* p, size_t size) {
  if (!p) return;
  ::operator delete(p);
  used.fetch_sub(Granules(size == 0 ? 1 : size));
}

}  // namespace pc
