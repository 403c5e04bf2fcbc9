// idle: a node waiting at a prompt costs almost nothing. bulletin waits at
// its page-end prompt with a telnet caller connected, headless and without
// the console socket; its own CPU time (/proc/<pid>/stat, all threads) over
// 60 seconds (BENCH_IDLE_SECONDS) is its share of one core. The reference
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
// by its CPU time (whole clock ticks); the same by the nanosecond run
// times of its threads goes to `runShare` (negative when unknown).
double CpuShare(pid_t pid, double seconds, double* runShare = nullptr) {
  double cpu0 = ProcessCpuSeconds(pid), run0 = ProcessRunSeconds(pid);
  Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double cpu1 = ProcessCpuSeconds(pid), run1 = ProcessRunSeconds(pid);
  double wall = Seconds(Clock::now() - t0);
  if (cpu0 < 0 || cpu1 < 0) Fail("cannot read the CPU time of process " + std::to_string(pid));
  if (runShare) *runShare = run0 < 0 || run1 < 0 ? -1 : 100.0 * (run1 - run0) / wall;
  return 100.0 * (cpu1 - cpu0) / wall;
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
  Spawned door = StartDoorOnLine("bulletin", {"2", "0"}, dir.path(), caller);
  if (!caller.Accept(10000) || !caller.WaitFor(kMorePrompt, 0, 10000)) {
    KillChild(door.pid);
    Fail("bulletin did not reach its page-end prompt: " + ReadFile(dir.file("door.err")));
  }
  // Let start-up's last work settle before the window opens.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  size_t before = caller.Received().size();
  Note("idle: bulletin waits at its page-end prompt; measuring its CPU time for " + Fixed(seconds, 0) + " s");
  double runShare;
  double share = CpuShare(door.pid, seconds, &runShare);
  if (runShare >= 0) Note("idle: by the run times of its threads (schedstat) " + Fixed(runShare, 3) + " %");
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
