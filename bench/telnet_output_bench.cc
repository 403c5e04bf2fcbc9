// telnet-output: 1 MB of display file reaches a telnet caller over loopback
// in under 100 ms. bulletin shows a BULLETIN.ANS of the art in bench/data,
// repeated, on the sample board's node 2; at its first page-end prompt the
// caller answers NS (non-stop) and times from that answer until the pause
// prompt behind the file has arrived. The file holds one page more than
// 1 MB, so at least 1 MB follows the answer. The reference is the same
// number of bytes through a plain loopback TCP socket, timed from a
// one-byte request to the last byte (medians of 5 runs).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "bench/art.h"
#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr size_t kMegabyte = 1000000;
constexpr int kRuns = 5;
constexpr double kGoalMs = 100.0;

// The art repeated to 1 MB (to the end of the line at which 1 MB is
// reached), then its first page once more in front.
std::string Bulletin() {
  std::string art = ArtText(), body;
  while (body.size() < kMegabyte) body += art;
  size_t lineEnd = body.find('\n', kMegabyte);
  if (lineEnd != std::string::npos) body.resize(lineEnd + 1);
  size_t pageEnd = 0;
  for (int n = 0; n < 25; ++n) pageEnd = body.find('\n', pageEnd) + 1;
  return body.substr(0, pageEnd) + body;
}

struct Transfer {
  double ms;
  size_t bytes;
  double doorCpuMs;  // the door's own CPU time meanwhile (all threads)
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
  if (!caller.WaitForReceived(kPausePrompt, from, 30000)) {
    KillChild(door.pid);
    Fail("the display file did not reach the caller");
  }
  Transfer t{Millis(caller.LastDataAt() - sent), caller.Received().size() - from,
             (ProcessRunSeconds(door.pid) - cpu0) * 1e3};
  caller.Send(" ");
  if (!caller.WaitForHangUp(10000)) KillChild(door.pid);
  else WaitChild(door.pid);
  return t;
}

double ThroughSocket(size_t bytes) {
  sockaddr_in addr;
  int listener = ListenLoopback(addr);
  pid_t pid = fork();
  if (pid == 0) {
    int s = accept(listener, nullptr, nullptr);
    std::string block(64 * 1024, 'x');
    char go;
    if (read(s, &go, 1) != 1) _exit(1);
    size_t sent = 0;
    while (sent < bytes) {
      ssize_t w = send(s, block.data(), std::min(block.size(), bytes - sent), MSG_NOSIGNAL);
      if (w <= 0) _exit(1);
      sent += size_t(w);
    }
    close(s);
    _exit(0);
  }
  close(listener);
  int s = ConnectLoopback(addr);
  char buf[65536];
  size_t got = 0;
  Clock::time_point sent = Clock::now(), last = sent;
  if (send(s, "g", 1, MSG_NOSIGNAL) != 1) Fail("cannot ask the sender");
  while (got < bytes) {
    ssize_t n = read(s, buf, sizeof buf);
    if (n <= 0) break;
    got += size_t(n);
    last = Clock::now();
  }
  close(s);
  WaitChild(pid);
  if (got < bytes) Fail("the plain socket lost bytes");
  return Millis(last - sent);
}

}  // namespace

int main() {
  WorkDir dir("bench-telnet-output");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  std::remove(dir.file("BBS/DISP1/BULLETIN.PCB").c_str());
  std::string file = Bulletin();
  if (!WriteFile(dir.file("BBS/DISP1/BULLETIN.ANS"), file)) Fail("cannot write BULLETIN.ANS");
  std::vector<double> doorMs, socketMs, cpuMs;
  size_t bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    Transfer t = ThroughBulletin(dir.path());
    doorMs.push_back(t.ms);
    cpuMs.push_back(t.doorCpuMs);
    bytes = t.bytes;
    socketMs.push_back(ThroughSocket(t.bytes));
  }
  if (bytes < kMegabyte) Fail("only " + std::to_string(bytes) + " bytes followed the answer");
  double door = Median(doorMs);
  Note("telnet-output: BULLETIN.ANS of " + std::to_string(file.size()) + " bytes; " + std::to_string(bytes) +
       " bytes reached the caller after its NS, in " + Fixed(door, 1) + " ms (" + Fixed(double(bytes) / door / 1e3, 1) +
       " MB/s); the door's own CPU time meanwhile " + Fixed(Median(cpuMs), 1) + " ms");
  Result("telnet-output", Fixed(door, 1) + " ms for " + Fixed(double(bytes) / 1e6, 2) + " MB",
         "under " + Fixed(kGoalMs, 0) + " ms for 1 MB",
         "the same bytes through a plain loopback socket " + Fixed(Median(socketMs), 2) + " ms", door < kGoalMs);
  return Finish();
}
