// ranking: topwriters ranks a user base of 500,000 records (500 MB, written
// by mkboard --users and read once so that it lies in the page cache) in a
// headless local session (the sample board's node 1) within 1.05 times the
// time of `cat USERS.DAT > /dev/null`, timed in the same run (medians of
// 31 alternating pairs, from exec to exit). Its memory stays flat as the file
// grows: the peak resident memory at 500,000 records against the peak at
// 50,000 (the reference), which must agree within 10 %.
#include <algorithm>

#include "bench/harness.h"

namespace {

using namespace bench;

constexpr long kLarge = 500000;
constexpr long kSmall = 50000;
constexpr int kRuns = 31;
constexpr double kGoalRatio = 1.05;
constexpr double kFlatTolerance = 0.10;

std::string UsersFile(const std::string& dir) { return dir + "/BBS/MAIN/USERS.DAT"; }

struct DoorRun {
  double ms;
  double maxRssMiB;
};

DoorRun Door(const std::string& dir) {
  Spawned s = Spawn(Program("topwriters"), {"1", "15"}, DoorEnv(dir), dir, "", dir + "/door.err");
  Ended e = WaitChild(s.pid);
  if (e.exitCode != 0)
    Fail("topwriters ended with exit code " + std::to_string(e.exitCode) + ": " + ReadFile(dir + "/door.err"));
  return {Millis(e.at - s.started), e.MaxRssMiB()};
}

double CatMs(const std::string& file) {
  Spawned s = Spawn("/bin/cat", {file}, {}, "", "", "");
  Ended e = WaitChild(s.pid);
  if (e.exitCode != 0) Fail("cat " + file + " failed");
  return Millis(e.at - s.started);
}

std::string Count(long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main() {
  WorkDir large("bench-ranking-large"), small("bench-ranking-small");
  if (!WriteSampleBoard(large.path()) || !WriteSampleBoard(small.path())) Fail("no board");
  if (!WriteUsers(UsersFile(large.path()), kLarge) || !WriteUsers(UsersFile(small.path()), kSmall))
    Fail("no user base");
  // Into the page cache, and the programs' own pages too.
  CatMs(UsersFile(large.path()));
  CatMs(UsersFile(small.path()));
  Door(large.path());
  Door(small.path());

  std::vector<double> doorMs, catMs;
  double largeRss = 0, smallRss = 0;
  for (int i = 0; i < kRuns; ++i) {
    catMs.push_back(CatMs(UsersFile(large.path())));
    DoorRun d = Door(large.path());
    doorMs.push_back(d.ms);
    largeRss = std::max(largeRss, d.maxRssMiB);
    smallRss = std::max(smallRss, Door(small.path()).maxRssMiB);
  }
  double door = Median(doorMs), cat = Median(catMs);
  Note("ranking: " + std::to_string(kRuns) + " alternating runs on " + Count(kLarge) + " records; door " +
       Fixed(door, 1) + " ms, cat " + Fixed(cat, 1) + " ms, ratio " + Fixed(door / cat, 2));
  Result("ranking", Fixed(door, 1) + " ms for " + Count(kLarge) + " records, " + Fixed(door / cat, 2) + " x cat",
         "at most " + Fixed(kGoalRatio, 2) + " x cat = " + Fixed(kGoalRatio * cat, 1) + " ms",
         "cat USERS.DAT > /dev/null " + Fixed(cat, 1) + " ms", door <= kGoalRatio * cat);
  Result("ranking-memory", Fixed(largeRss, 2) + " MiB peak resident at " + Count(kLarge) + " records",
         "about equal to the peak at " + Count(kSmall) + " records, within 10 %",
         Fixed(smallRss, 2) + " MiB at " + Count(kSmall) + " records",
         largeRss <= smallRss * (1 + kFlatTolerance));
  return Finish();
}
