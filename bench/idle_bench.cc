// idle: a node waiting at a prompt costs almost nothing. bulletin waits at
// its page-end prompt with a telnet caller connected, headless and without
// the console socket; its own CPU time over 60 seconds (BENCH_IDLE_SECONDS)
// is its share of one core. The CPU time is the run time of all its
// threads to the nanosecond (/proc/<pid>/task/*/schedstat); utime + stime
// of /proc/<pid>/stat, which count whole clock ticks, are told on standard
// error beside it (and stand in where schedstat is missing). The reference
// is a busy-wait loop measured the same way, which shows 100 %.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr double kGoalPercent = 0.5;

// CPU share of a running process over `seconds`, in percent of one core,
// by the run times of its threads; by utime + stime in `tickShare`.
double CpuShare(pid_t pid, double seconds, double* tickShare = nullptr) {
  double cpu0 = ProcessCpuSeconds(pid), run0 = ProcessRunSeconds(pid);
  Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double cpu1 = ProcessCpuSeconds(pid), run1 = ProcessRunSeconds(pid);
  double wall = Seconds(Clock::now() - t0);
  if (cpu0 < 0 || cpu1 < 0) Fail("cannot read the CPU time of process " + std::to_string(pid));
  double ticks = 100.0 * (cpu1 - cpu0) / wall;
  if (tickShare) *tickShare = ticks;
  return run0 < 0 || run1 < 0 ? ticks : 100.0 * (run1 - run0) / wall;
}

double BusyWaitShare() {
  pid_t pid = fork();
  if (pid == 0) {
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double share = CpuShare(pid, 2.0);
  KillChild(pid);
  return share;
}

}  // namespace

int main() {
  double seconds = 60;
  if (const char* s = std::getenv("BENCH_IDLE_SECONDS")) seconds = std::atof(s);
  WorkDir dir("bench-idle");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  LineCaller caller;
  Spawned door = StartBulletinAtMorePrompt(dir.path(), caller);
  size_t before = caller.Received().size();
  Note("idle: bulletin waits at its page-end prompt; measuring its CPU time for " + Fixed(seconds, 0) + " s");
  double tickShare;
  double share = CpuShare(door.pid, seconds, &tickShare);
  Note("idle: " + Fixed(share, 3) + " % by the run times of its threads, " + Fixed(tickShare, 3) +
       " % by utime + stime (whole clock ticks)");
  caller.ReadSome(0);
  if (caller.HungUp() || caller.Received().size() != before) {
    KillChild(door.pid);
    Fail("bulletin did not stay at its prompt");
  }
  int code = EndBulletinAtMorePrompt(caller, door.pid);
  if (code != 0) Note("bulletin ended with exit code " + std::to_string(code));
  double reference = BusyWaitShare();
  Result("idle", Fixed(share, 3) + " % of one core", "at most " + Fixed(kGoalPercent, 1) + " %",
         "a busy-wait loop " + Fixed(reference, 1) + " %", share <= kGoalPercent);
  return Finish();
}
