// startup: topwriters on the sample board's node 2, its caller on a
// connect: line, from just before the fork that starts it until the read
// that brings the report's last byte returns at the caller (the median of
// 50 runs, alternating with the reference): at most twice the reference
// now, 1.5 times next. The reference is /bin/true from just before its fork
// to its exit, measured the same way. Beside it the largest peak resident
// memory of those runs (getrusage of the child), under 8 MiB.
#include <algorithm>

#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr int kRuns = 50;
constexpr int kWarmUp = 3;
constexpr double kGoalRatio = 2.0;      // now
constexpr double kNextGoalRatio = 1.5;  // next
constexpr double kGoalMiB = 8.0;

struct Sample {
  double ms;
  double maxRssMiB;
  double faults;  // minor page faults
};

Sample RunDoor(const std::string& dir) {
  LineCaller caller;
  Spawned door = StartDoorOnLine("topwriters", {"2"}, dir, caller);
  if (!caller.Accept(10000) || !caller.WaitForHangUp(10000)) {
    KillChild(door.pid);
    Fail("topwriters did not serve its caller: " + ReadFile(dir + "/door.err"));
  }
  Ended end = WaitChild(door.pid);
  if (end.exitCode != 0) Fail("topwriters ended with exit code " + std::to_string(end.exitCode));
  if (caller.Received().find("Total Messages Posted") == std::string::npos)
    Fail("the caller did not receive the report");
  return {Millis(caller.LastDataAt() - door.started), end.MaxRssMiB(), double(end.usage.ru_minflt)};
}

Sample RunTrue() {
  Spawned s = Spawn("/bin/true", {}, {}, "");
  Ended end = WaitChild(s.pid);
  return {Millis(end.at - s.started), end.MaxRssMiB(), double(end.usage.ru_minflt)};
}

}  // namespace

int main() {
  WorkDir dir("bench-startup");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  for (int i = 0; i < kWarmUp; ++i) {
    RunDoor(dir.path());
    RunTrue();
  }
  std::vector<double> doorMs, trueMs, doorFaults, trueFaults;
  double doorRss = 0, trueRss = 0;
  for (int i = 0; i < kRuns; ++i) {
    Sample d = RunDoor(dir.path());
    Sample t = RunTrue();
    doorMs.push_back(d.ms);
    trueMs.push_back(t.ms);
    doorFaults.push_back(d.faults);
    trueFaults.push_back(t.faults);
    doorRss = std::max(doorRss, d.maxRssMiB);
    trueRss = std::max(trueRss, t.maxRssMiB);
  }
  double median = Median(doorMs), reference = Median(trueMs);
  Note("startup: " + std::to_string(kRuns) + " runs of topwriters 2 on the sample board; fastest " +
       Fixed(Percentile(doorMs, 0), 2) + " ms, slowest " + Fixed(Percentile(doorMs, 1), 2) + " ms; " +
       Fixed(median / reference, 2) + " x /bin/true; page faults " + Fixed(Median(doorFaults), 0) + " (/bin/true " +
       Fixed(Median(trueFaults), 0) + ")");
  if (median > kNextGoalRatio * reference) Note("startup: the next goal is not met yet");
  Result("startup", Fixed(median, 2) + " ms median, " + Fixed(median / reference, 2) + " x /bin/true",
         "at most " + Fixed(kGoalRatio, 0) + " x /bin/true = " + Fixed(kGoalRatio * reference, 2) + " ms now, " +
             Fixed(kNextGoalRatio, 1) + " x = " + Fixed(kNextGoalRatio * reference, 2) + " ms next",
         "/bin/true exec to exit " + Fixed(reference, 2) + " ms median", median <= kGoalRatio * reference);
  Result("startup-memory", Fixed(doorRss, 2) + " MiB peak resident", "under " + Fixed(kGoalMiB, 0) + " MiB",
         "/bin/true " + Fixed(trueRss, 2) + " MiB", doorRss < kGoalMiB);
  return Finish();
}
