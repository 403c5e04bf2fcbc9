// The CPU lock: the favoured thread (the first to disable interrupts) and
// the others exclude each other, however often they meet.
#include "pc/hw/cpu_lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pc/hw/cpu.h"

namespace pc {
namespace {

TEST(CpuLockTest, DisableSectionsOnEveryThreadExcludeEachOther) {
  constexpr int kRounds = 100000;
  long counter = 0;  // plain on purpose: only the lock orders it
  auto work = [&] {
    for (int i = 0; i < kRounds; ++i) {
      Disable();
      EXPECT_TRUE(InterruptsDisabled());
      const long seen = counter;
      counter = seen + 1;
      Enable();
    }
  };
  // This thread may be the favoured one (it disables first here), the
  // others go the mutex's way; they meet all the time.
  Disable();
  Enable();
  std::vector<std::thread> others;
  for (int t = 0; t < 3; ++t) others.emplace_back(work);
  work();
  for (std::thread& t : others) t.join();
  EXPECT_EQ(counter, 4L * kRounds);
  EXPECT_FALSE(InterruptsDisabled());
}

}  // namespace
}  // namespace pc
