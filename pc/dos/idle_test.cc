#include "pc/dos/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds TimeWait(int sliceMs) {
  auto start = Clock::now();
  pc::IdleWait(sliceMs);
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A long slice that a working wake or source ends long before.
constexpr int kLong = 10000;

TEST(IdleTest, SliceEndsAWaitWithNothingToDo) { EXPECT_GE(TimeWait(30), milliseconds(30)); }

TEST(IdleTest, WakeBeforeTheWaitEndsTheNextOneOnce) {
  pc::IdleWake();
  pc::IdleWake();
  EXPECT_LT(TimeWait(kLong), milliseconds(kLong / 2));
  EXPECT_GE(TimeWait(30), milliseconds(30));  // both wakes were used up
}

TEST(IdleTest, WakeFromAnotherThread) {
  std::thread waker([] {
    std::this_thread::sleep_for(milliseconds(20));
    pc::IdleWake();
  });
  EXPECT_LT(TimeWait(kLong), milliseconds(kLong / 2));
  waker.join();
}

TEST(IdleTest, ReadableSourceEndsTheWait) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pc::IdleAddFd(p[0]);
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(write(p[1], "k", 1), 1);
  });
  EXPECT_LT(TimeWait(kLong), milliseconds(kLong / 2));
  writer.join();
  EXPECT_LT(TimeWait(kLong), milliseconds(kLong / 2));  // still unread: still readable
  pc::IdleRemoveFd(p[0]);
  EXPECT_GE(TimeWait(30), milliseconds(30));  // no longer watched
  close(p[0]);
  close(p[1]);
}

}  // namespace
