// key-latency: a caller's key at the page-end prompt comes back as its echo
// at once. bulletin waits at its page-end prompt with a telnet caller on
// loopback, once through the FOSSIL driver (the sample board's node 2) and
// once through the UART driver (the same node with PortType 2); the caller
// types a character and times it until the read that brings its echo
// returns, then a backspace (whose echo, backspace-blank-backspace, it
// waits for untimed) so that the input stays short.
//
// The reference is a small C echo server (echo_server.c) that dials a
// caller of its own the same way, timed by the same code, its keys taken
// in turn with the doors' so that all meet the same machine. What a door
// adds to a key is its median less the echo's.
//
// For each driver two figures:
//   key-latency      keys 2 to 20 ms apart, so that every key meets an idle
//                    node: the median at most 1.5 x the echo's, the 99th
//                    percentile under 1 ms;
//   key-latency-hot  keys 5 ms apart (every key and backspace), as a fast
//                    typist's or a pasted line's: the door's own cost at
//                    most 20 us a key, the 99th percentile under 0.5 ms.
// Beside them (on standard error) the processor time each process took a
// key or backspace.
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr int kIdleKeys = 500;
constexpr double kIdleGoalRatio = 1.5;  // times the echo's median
constexpr double kIdleGoalP99Ms = 1.0;

constexpr int kHotKeys = 1000;
constexpr auto kHotGap = std::chrono::microseconds(5000);  // between a line's keys
constexpr double kHotGoalOwnUs = 20;
constexpr double kHotGoalP99Ms = 0.5;

// One end keys go to: a door on its line, or the echo server on its.
struct Target {
  Target(std::string n, std::string back) : name(std::move(n)), backspaceEcho(std::move(back)) {}
  std::string name;           // the figures' suffix for a door
  std::string backspaceEcho;  // what a backspace brings back
  LineCaller caller;
  pid_t pid = -1;
  std::vector<double> idle, hot;  // ms a key
  double idleCpuUs = 0, hotCpuUs = 0;
};

// A key: the time until the read that brings its echo returns.
double TimedKey(Target& t, char key) {
  size_t from = t.caller.Received().size();
  Clock::time_point sent = Clock::now();
  t.caller.Send(std::string_view(&key, 1));
  if (!t.caller.WaitForReceived(std::string_view(&key, 1), from, 5000)) Fail("no echo of a typed key");
  return Millis(t.caller.LastDataAt() - sent);
}

// The backspace after a key, waited for, not timed.
void Backspace(Target& t) {
  size_t from = t.caller.Received().size();
  t.caller.Send("\b");
  if (!t.caller.WaitForReceived(t.backspaceEcho, from, 5000)) Fail("no echo of a backspace");
}

// The processor time of the targets' processes over a run of `presses`
// keys and backspaces each, a press.
class CpuWatch {
 public:
  explicit CpuWatch(std::vector<Target*>& targets) : targets_(targets) {
    for (Target* t : targets_) at_.push_back(ProcessRunSeconds(t->pid));
  }
  void Take(int presses, double Target::*into) const {
    for (size_t i = 0; i < targets_.size(); ++i)
      targets_[i]->*into = (ProcessRunSeconds(targets_[i]->pid) - at_[i]) * 1e6 / presses;
  }

 private:
  std::vector<Target*>& targets_;
  std::vector<double> at_;
};

const char* const kTyped = "xyzw";

// Every key after a pause of 2 to 20 ms, its backspace at once.
void Idle(std::vector<Target*>& targets) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> us(2000, 20000);
  CpuWatch cpu(targets);
  for (int i = 0; i < kIdleKeys; ++i) {
    for (Target* t : targets) {
      std::this_thread::sleep_for(std::chrono::microseconds(us(random)));
      t->idle.push_back(TimedKey(*t, kTyped[i % 4]));
      Backspace(*t);
    }
  }
  cpu.Take(2 * kIdleKeys, &Target::idleCpuUs);
}

// Keys and backspaces kHotGap apart on each line, the lines' in turn on
// ticks between: a key to each, then a backspace to each.
void Hot(std::vector<Target*>& targets) {
  const auto tick = kHotGap / targets.size();
  Clock::time_point next = Clock::now() + tick;
  auto wait = [&] {
    std::this_thread::sleep_until(next);
    next += tick;
  };
  CpuWatch cpu(targets);
  for (int i = 0; i < kHotKeys; ++i) {
    for (Target* t : targets) {
      wait();
      t->hot.push_back(TimedKey(*t, kTyped[i % 4]));
    }
    for (Target* t : targets) {
      wait();
      Backspace(*t);
    }
  }
  cpu.Take(2 * kHotKeys, &Target::hotCpuUs);
}

std::string Reference(const std::vector<double>& echo, const std::string& pace) {
  return "C echo server over loopback TCP, " + pace + ", " + Fixed(Median(echo), 3) + " ms median, " +
         Fixed(Percentile(echo, 0.99), 3) + " ms 99th percentile";
}

void Report(const Target& door, const Target& echo) {
  const std::string driver = door.name.empty() ? "FOSSIL" : "UART";
  Note("key-latency" + door.name + ": through the " + driver + " driver; door worst " +
       Fixed(Percentile(door.idle, 1.0), 3) + " ms idle, " + Fixed(Percentile(door.hot, 1.0), 3) +
       " ms hot; echo worst " + Fixed(Percentile(echo.idle, 1.0), 3) + " ms idle, " +
       Fixed(Percentile(echo.hot, 1.0), 3) + " ms hot");
  Note("key-latency" + door.name + ": processor time a key or backspace: door " + Fixed(door.idleCpuUs, 1) +
       " us idle, " + Fixed(door.hotCpuUs, 1) + " us hot; echo " + Fixed(echo.idleCpuUs, 1) + " us idle, " +
       Fixed(echo.hotCpuUs, 1) + " us hot");
  {
    const double median = Median(door.idle), p99 = Percentile(door.idle, 0.99), ref = Median(echo.idle);
    Result("key-latency" + door.name,
           Fixed(median, 3) + " ms median (" + Fixed((median - ref) * 1000, 0) + " us the door's own), " +
               Fixed(p99, 3) + " ms 99th percentile",
           "median at most " + Fixed(kIdleGoalRatio, 1) + " x the echo's = " + Fixed(kIdleGoalRatio * ref, 3) +
               " ms, 99th percentile under " + Fixed(kIdleGoalP99Ms, 0) + " ms",
           Reference(echo.idle, "keys 2 to 20 ms apart"), median <= kIdleGoalRatio * ref && p99 < kIdleGoalP99Ms);
  }
  {
    const double median = Median(door.hot), p99 = Percentile(door.hot, 0.99), ref = Median(echo.hot);
    const double ownUs = (median - ref) * 1000;
    Result("key-latency" + door.name + "-hot",
           Fixed(ownUs, 0) + " us a key the door's own (" + Fixed(median, 3) + " ms median less the echo's), " +
               Fixed(p99, 3) + " ms 99th percentile",
           "the door's own at most " + Fixed(kHotGoalOwnUs, 0) + " us a key, 99th percentile under " +
               Fixed(kHotGoalP99Ms, 1) + " ms",
           Reference(echo.hot, "keys 5 ms apart"), ownUs <= kHotGoalOwnUs && p99 < kHotGoalP99Ms);
  }
}

// The sample board with its FOSSIL node on the UART driver, at the table's
// COM1, written into dir.
void WriteUartBoard(const WorkDir& dir) {
  std::string json = ReadFile(SourcePath("tools/sample/board.json"));
  const size_t at = json.find("\"PortType\": 1,");
  if (at == std::string::npos) Fail("the sample board has no FOSSIL node");
  json.replace(at, 14, "\"PortType\": 2,");
  const std::string path = dir.file("uart-board.json");
  if (!WriteFile(path, json)) Fail("cannot write the UART board");
  Spawned s = Spawn(Program("mkboard"), {path, dir.path()}, {}, "", "", "/dev/stderr");
  if (WaitChild(s.pid).exitCode != 0) Fail("mkboard could not write the UART board");
}

}  // namespace

int main() {
  WorkDir fossilDir("bench-latency"), uartDir("bench-latency-uart");
  if (!WriteSampleBoard(fossilDir.path())) Fail("no board");
  WriteUartBoard(uartDir);
  Target fossil("", "\b \b"), uart("-uart", "\b \b"), echo("", "\b");
  fossil.pid = StartBulletinAtMorePrompt(fossilDir.path(), fossil.caller).pid;
  uart.pid = StartBulletinAtMorePrompt(uartDir.path(), uart.caller).pid;
  echo.pid = Spawn(BenchProgram("echo_server"), {std::to_string(echo.caller.port())}, {}, "").pid;
  if (!echo.caller.Accept(10000)) {
    for (pid_t pid : {echo.pid, fossil.pid, uart.pid}) KillChild(pid);
    Fail("the echo server did not dial its caller");
  }
  Note("key-latency: " + std::to_string(kIdleKeys) + " keys 2 to 20 ms apart, then " + std::to_string(kHotKeys) +
       " keys 5 ms apart, at bulletin's page-end prompt through the FOSSIL and the UART driver, in turn with " +
       "keys through a C echo server");
  std::vector<Target*> targets{&fossil, &uart, &echo};
  Idle(targets);
  Hot(targets);
  echo.caller.Close();
  WaitChild(echo.pid);
  for (Target* door : {&fossil, &uart}) {
    const int code = EndBulletinAtMorePrompt(door->caller, door->pid);
    if (code != 0) Note("bulletin ended with exit code " + std::to_string(code));
  }
  Report(fossil, echo);
  Report(uart, echo);
  return Finish();
}
