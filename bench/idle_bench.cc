// idle: a node waiting at a prompt costs almost nothing.
//
// idle: bulletin waits at its page-end prompt with a telnet caller
// connected (the sample board's node 2, FOSSIL), headless and without the
// console socket; its own CPU time over 60 seconds (BENCH_IDLE_SECONDS) is
// its share of one core, at most 0.02 %. The reference is a bare loop that
// waits in poll 20 times a second, measured the same way.
//
// idle-225: a board of 225 such nodes, each bulletin with its own caller,
// all waiting at once: their CPU time together over 30 seconds
// (BENCH_IDLE_225_SECONDS), at most 0.05 of a core. The reference is 225
// bare loops that wait in poll once a second.
//
// memory: the private memory of one node of those 225, its proportional
// set size (Pss of /proc/<pid>/smaps_rollup, the shared pages divided among
// their users), the median over the nodes, at most 0.5 MiB. The reference
// is the same of 225 `sleep` processes.
//
// The CPU time is the run time of all of a process's threads to the
// nanosecond (/proc/<pid>/task/*/schedstat); utime + stime of
// /proc/<pid>/stat, which count whole clock ticks, are told on standard
// error beside it for one node.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr double kGoalPercent = 0.02;
constexpr double kGoal225Cores = 0.05;
constexpr double kGoalPssMiB = 0.5;
constexpr int kNodes = 225;

double SecondsFrom(const char* name, double fallback) {
  const char* s = std::getenv(name);
  return s && *s ? std::atof(s) : fallback;
}

// The CPU time of processes over `seconds`, in cores (1 = one core busy).
double CpuCores(const std::vector<pid_t>& pids, double seconds) {
  std::vector<double> before;
  for (pid_t p : pids) before.push_back(ProcessRunSeconds(p));
  Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double used = 0;
  for (size_t i = 0; i < pids.size(); ++i) {
    double after = ProcessRunSeconds(pids[i]);
    if (before[i] < 0 || after < 0) Fail("cannot read the CPU time of process " + std::to_string(pids[i]));
    used += after - before[i];
  }
  return used / Seconds(Clock::now() - t0);
}

// Children that wait in poll, `perSecond` times a second, and do nothing.
std::vector<pid_t> PollLoops(int count, int perSecond) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) poll(nullptr, 0, 1000 / perSecond);
    }
    pids.push_back(pid);
  }
  return pids;
}

void KillAll(const std::vector<pid_t>& pids) {
  for (pid_t p : pids) KillChild(p);
}

// The proportional set size of a process in MiB; negative when unreadable.
double PssMiB(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string key;
  long kib;
  while (in >> key) {
    if (key == "Pss:" && in >> kib) return double(kib) / 1024.0;
  }
  return -1;
}

double MedianPss(const std::vector<pid_t>& pids) {
  std::vector<double> pss;
  for (pid_t p : pids) {
    double v = PssMiB(p);
    if (v < 0) Fail("cannot read the memory of process " + std::to_string(p));
    pss.push_back(v);
  }
  return Median(pss);
}

void OneNode(double seconds) {
  WorkDir dir("bench-idle");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  LineCaller caller;
  Spawned door = StartBulletinAtMorePrompt(dir.path(), caller);
  size_t before = caller.Received().size();
  Note("idle: bulletin waits at its page-end prompt; measuring its CPU time for " + Fixed(seconds, 0) + " s");
  double cpu0 = ProcessCpuSeconds(door.pid);
  double share = 100.0 * CpuCores({door.pid}, seconds);
  double ticks = 100.0 * (ProcessCpuSeconds(door.pid) - cpu0) / seconds;
  Note("idle: " + Fixed(share, 4) + " % by the run times of its threads, about " + Fixed(ticks, 3) +
       " % by utime + stime (whole clock ticks)");
  caller.ReadSome(0);
  if (caller.HungUp() || caller.Received().size() != before) {
    KillChild(door.pid);
    Fail("bulletin did not stay at its prompt");
  }
  int code = EndBulletinAtMorePrompt(caller, door.pid);
  if (code != 0) Note("bulletin ended with exit code " + std::to_string(code));
  std::vector<pid_t> loop = PollLoops(1, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double reference = 100.0 * CpuCores(loop, std::min(seconds, 20.0));
  KillAll(loop);
  Result("idle", Fixed(share, 4) + " % of one core", "at most " + Fixed(kGoalPercent, 2) + " %",
         "a bare 20 Hz poll loop " + Fixed(reference, 4) + " %", share <= kGoalPercent);
}

// The board of 225 nodes: each node the sample board's node 2 (a FOSSIL
// port, 38400 bit/s) with its own number and caller.
std::string BoardOf225() {
  std::ostringstream j;
  j << R"({"users": [{"name": "Ann Lee", "location": "Oslo", "messages": 1200, "calls": 300}],
  "stats": [{"calls": 1000, "messages": 5000}],
  "strings": {"language": 1, "entries": {"71": ")" << kPausePrompt << R"(", "72": ")" << kMorePrompt << R"("}},
  "files": {"C:\\BBS\\DISP\\BULLETIN.PCB": [)";
  for (int i = 0; i < 30; ++i) j << (i ? ", " : "") << R"("@X0FThe bulletin for @USERNAME@ on node @NODE@.")";
  j << R"(]}, "nodes": [)";
  for (int n = 1; n <= kNodes; ++n) {
    j << (n > 1 ? ",\n" : "") << R"({"node": )" << n << R"(, "config": {"BoardName": "Harbour Lights",
      "SysopName": "Ada Sysop", "TextPath": "C:\\BBS\\TEXT", "SystemPath": "C:\\BBS\\SYS",
      "CapturePath": "C:\\BBS\\CAP", "PortType": 1, "PortNumber": 1, "BaudRate": 38400, "Parity": "N",
      "DataBits": 8, "StopBits": 1, "Lines25": true, "HangupText": "Goodbye!", "DisplayPaths": ["C:\\BBS\\DISP"]},
      "drop": {"Graphics": "ANS", "PageLength": 24, "SecondsLeft": 3600, "StartTime": "now", "Language": 1,
      "DropNode": )" << n << R"(, "UserName": "Caller )" << n << R"(", "Location": "Town )" << n << R"("}})";
  }
  j << "]}";
  return j.str();
}

void FullBoard(double seconds) {
  WorkDir dir("bench-idle-225");
  if (!WriteFile(dir.file("board.json"), BoardOf225())) Fail("cannot write the board");
  {
    Spawned s = Spawn(Program("mkboard"), {dir.file("board.json"), dir.path()}, {}, "", "", "/dev/stderr");
    if (WaitChild(s.pid).exitCode != 0) Fail("mkboard could not write the board of 225 nodes");
  }
  std::vector<std::unique_ptr<LineCaller>> callers;
  std::vector<pid_t> doors;
  for (int n = 1; n <= kNodes; ++n) {
    callers.push_back(std::make_unique<LineCaller>());
    auto env = DoorEnv(dir.path());
    env["MOLVAN_COM1"] = callers.back()->Wiring();
    doors.push_back(Spawn(Program("bulletin"), {std::to_string(n), "0"}, env, dir.path()).pid);
  }
  for (int n = 1; n <= kNodes; ++n) {
    LineCaller& c = *callers[n - 1];
    if (!c.Accept(60000) || !c.WaitForReceived(kMorePrompt, 0, 60000)) {
      KillAll(doors);
      Fail("node " + std::to_string(n) + " did not reach its page-end prompt");
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Note("idle-225: " + std::to_string(kNodes) + " bulletins wait at their page-end prompts; measuring for " +
       Fixed(seconds, 0) + " s");
  double cores = CpuCores(doors, seconds);
  double pss = MedianPss(doors);
  for (int n = 1; n <= kNodes; ++n) {
    if (callers[n - 1]->HungUp()) {
      KillAll(doors);
      Fail("node " + std::to_string(n) + " did not stay at its prompt");
    }
  }
  KillAll(doors);
  callers.clear();

  std::vector<pid_t> loops = PollLoops(kNodes, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double loopCores = CpuCores(loops, std::min(seconds, 10.0));
  KillAll(loops);
  std::vector<pid_t> sleeps;
  for (int i = 0; i < kNodes; ++i) sleeps.push_back(Spawn("/bin/sleep", {"1000"}, {}, "").pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double sleepPss = MedianPss(sleeps);
  KillAll(sleeps);

  Result("idle-225", Fixed(cores, 4) + " of one core for " + std::to_string(kNodes) + " nodes",
         "at most " + Fixed(kGoal225Cores, 2), std::to_string(kNodes) + " bare 1 Hz poll loops " + Fixed(loopCores, 4),
         cores <= kGoal225Cores);
  Result("memory", Fixed(pss, 3) + " MiB private (Pss) per node at " + std::to_string(kNodes) + " nodes",
         "at most " + Fixed(kGoalPssMiB, 1) + " MiB", "/bin/sleep " + Fixed(sleepPss, 3) + " MiB",
         pss <= kGoalPssMiB);
}

}  // namespace

int main() {
  OneNode(SecondsFrom("BENCH_IDLE_SECONDS", 60));
  FullBoard(SecondsFrom("BENCH_IDLE_225_SECONDS", 30));
  return Finish();
}
