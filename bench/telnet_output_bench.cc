// telnet-output: a 10 MB display file reaches a telnet caller over
// loopback. bulletin shows a BULLETIN.ANS of the art in bench/data,
// repeated, on the sample board's node 2; at its first page-end prompt the
// caller answers NS (non-stop) and times from that answer until the pause
// prompt behind the file has arrived. Through the FOSSIL driver (the
// sample board's node 2) at 100 MB/s or more, and through the UART driver
// (the same node with PortType 2) at 50 MB/s or more. The reference is
// libvterm parsing the bytes the caller received (converted to UTF-8
// first, outside the clock), in the same run: medians of alternating runs.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/art.h"
#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr size_t kFileBytes = 10 * 1000 * 1000;
constexpr int kRuns = 5;

// The art repeated to 10 MB, then its first page once more in front, so
// that the whole 10 MB follow the answer at the first page-end prompt.
std::string Bulletin() {
  std::string body = Repeated(ArtText(), kFileBytes);
  size_t pageEnd = 0;
  for (int n = 0; n < 25; ++n) pageEnd = body.find('\n', pageEnd) + 1;
  return body.substr(0, pageEnd) + body;
}

struct Transfer {
  double seconds;
  std::string bytes;  // what followed the answer
  double doorCpuSeconds;  // the door's own CPU time meanwhile (all threads)
};

Transfer ThroughBulletin(const std::string& dir) {
  LineCaller caller;
  Spawned door = StartDoorOnLine("bulletin", {"2", "0"}, dir, caller);
  if (!caller.Accept(10000) || !caller.WaitForReceived(kMorePrompt, 0, 10000)) {
    KillChild(door.pid);
    Fail("bulletin did not reach its page-end prompt: " + ReadFile(dir + "/door.err"));
  }
  size_t from = caller.Received().size();
  double cpu0 = ProcessRunSeconds(door.pid);
  Clock::time_point sent = Clock::now();
  caller.Send("NS\r");
  if (!caller.WaitForReceived(kPausePrompt, from, 60000)) {
    KillChild(door.pid);
    Fail("the display file did not reach the caller");
  }
  Transfer t{Seconds(caller.LastDataAt() - sent), caller.Received().substr(from),
             ProcessRunSeconds(door.pid) - cpu0};
  caller.Send(" ");
  if (!caller.WaitForHangUp(10000)) KillChild(door.pid);
  else WaitChild(door.pid);
  return t;
}

struct Board {
  Board(std::string f, std::string d, double g, const std::string& dirName)
      : figure(std::move(f)), driver(std::move(d)), goal(g), dir(std::make_unique<WorkDir>(dirName)) {}
  std::string figure, driver;
  double goal;
  std::unique_ptr<WorkDir> dir;
  std::vector<double> rate, reference, cpu;
  size_t bytes = 0;
};

}  // namespace

int main() {
  const std::string file = Bulletin();
  std::vector<Board> boards;
  boards.emplace_back("telnet-output", "FOSSIL driver", 100.0, "bench-telnet-fossil");
  boards.emplace_back("telnet-output-uart", "UART driver", 50.0, "bench-telnet-uart");
  if (!WriteSampleBoard(boards[0].dir->path())) Fail("no board");
  // The UART board: node 2 (the sample board's only FOSSIL node) on the
  // UART driver, at the table's COM1.
  {
    std::string json = ReadFile(SourcePath("tools/sample/board.json"));
    size_t at = json.find("\"PortType\": 1,");
    if (at == std::string::npos) Fail("the sample board has no FOSSIL node");
    json.replace(at, 14, "\"PortType\": 2,");
    const std::string path = boards[1].dir->file("uart-board.json");
    if (!WriteFile(path, json)) Fail("cannot write the UART board");
    Spawned s = Spawn(Program("mkboard"), {path, boards[1].dir->path()}, {}, "", "", "/dev/stderr");
    if (WaitChild(s.pid).exitCode != 0) Fail("mkboard could not write the UART board");
  }
  for (Board& b : boards) {
    std::remove(b.dir->file("BBS/DISP1/BULLETIN.PCB").c_str());
    if (!WriteFile(b.dir->file("BBS/DISP1/BULLETIN.ANS"), file)) Fail("cannot write BULLETIN.ANS");
  }
  for (int i = 0; i < kRuns; ++i) {
    for (Board& b : boards) {
      Transfer t = ThroughBulletin(b.dir->path());
      if (t.bytes.size() < kFileBytes)
        Fail(b.figure + ": only " + std::to_string(t.bytes.size()) + " bytes followed the answer: " +
             t.bytes.substr(0, 300) + " / " + ReadFile(b.dir->file("door.err")));
      b.bytes = t.bytes.size();
      b.rate.push_back(double(t.bytes.size()) / t.seconds / 1e6);
      b.cpu.push_back(t.doorCpuSeconds / t.seconds * 100);
      b.reference.push_back(double(t.bytes.size()) / VtermReference(t.bytes).Parse() / 1e6);
    }
  }
  for (Board& b : boards) {
    double rate = Median(b.rate);
    Note(b.figure + ": " + std::to_string(b.bytes) + " bytes through the " + b.driver + " after the caller's NS, " +
         std::to_string(kRuns) + " alternating runs; fastest " + Fixed(Percentile(b.rate, 1), 1) + " MB/s, slowest " +
         Fixed(Percentile(b.rate, 0), 1) + " MB/s; the door's CPU time " + Fixed(Median(b.cpu), 0) + " % of the time");
    Result(b.figure, Fixed(rate, 1) + " MB/s through the " + b.driver, "at least " + Fixed(b.goal, 0) + " MB/s",
           "libvterm parsing the same bytes " + Fixed(Median(b.reference), 1) + " MB/s", rate >= b.goal);
  }
  return Finish();
}
