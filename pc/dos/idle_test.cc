/*
 * Times IdleWait on a steady clock: a wait with nothing to end it must last its slice, and one
 * that is woken must return long before a ten-second slice is over. Wakes, sources and watches are
 * state of the whole process, so a test uses up or removes what it added, or the next one would
 * see its waits cut short.
 */
#include "pc/dos/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
  // The eventfd adds the two wakes up to a count of 2, and the single read after the wait sets it
  // back to 0.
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
  // The byte is still in the pipe, so it takes the removal to make the next wait last its slice.
  pc::IdleRemoveFd(p[0]);
  EXPECT_GE(TimeWait(30), milliseconds(30));  // no longer watched
  close(p[0]);
  close(p[1]);
}

// A watch over a pipe: what arm and disarm were told, in order.
struct PipeWatch {
  int fds[2] = {-1, -1};
  bool watching = true;  // arm gives the pipe; false: -1
  std::vector<std::string> calls;

  // Arm and Disarm run on the thread that calls IdleWait, here the test's own, so calls needs no
  // lock.
  static int Arm(void* c) {
    auto* w = static_cast<PipeWatch*>(c);
    w->calls.push_back("arm");
    return w->watching ? w->fds[0] : -1;
  }
  static void Disarm(void* c, bool ready) {
    auto* w = static_cast<PipeWatch*>(c);
    w->calls.push_back(ready ? "ready" : "quiet");
    // The pipe is a blocking one: reading it after a quiet wait would hang the test.
    if (ready) {
      char b;
      ASSERT_EQ(read(w->fds[0], &b, 1), 1);  // takes what arrived, as a line does
    }
  }
};

TEST(IdleTest, AWatchIsArmedAroundEachWaitAndTakesWhatEndsIt) {
  PipeWatch w;
  ASSERT_EQ(pipe(w.fds), 0);
  pc::IdleAddWatch(&w, PipeWatch::Arm, PipeWatch::Disarm);
  EXPECT_GE(TimeWait(30), milliseconds(30));
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(write(w.fds[1], "k", 1), 1);
  });
  EXPECT_LT(TimeWait(kLong), milliseconds(kLong / 2));
  writer.join();
  EXPECT_GE(TimeWait(30), milliseconds(30)) << "the byte was taken by disarm";
  // From here Arm returns -1, so the byte written next stays unread and does not end the wait.
  w.watching = false;
  ASSERT_EQ(write(w.fds[1], "k", 1), 1);
  EXPECT_GE(TimeWait(30), milliseconds(30)) << "not armed: not watched";
  pc::IdleRemoveWatch(&w);
  TimeWait(1);
  // Four waits ran with the watch in place: quiet, ended by the byte, quiet again, and one with no
  // descriptor, which leaves the lone "arm" at the end. The fifth, after the removal, adds
  // nothing.
  EXPECT_EQ(w.calls, (std::vector<std::string>{"arm", "quiet", "arm", "ready", "arm", "quiet", "arm"}))
      << "an arm that gave no descriptor has no disarm; a removed watch no calls";
  close(w.fds[0]);
  close(w.fds[1]);
}

}  // namespace
