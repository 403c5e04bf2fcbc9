// key-latency: a caller's key at the page-end prompt comes back as its echo
// at once. bulletin waits at its page-end prompt, idle, with a telnet
// caller on loopback; the caller types a character and times it until the
// echo arrives, then a backspace (whose echo, backspace-blank-backspace,
// it waits for untimed) so that the input stays short. Between keys the
// caller pauses 2 to 20 ms so that every key meets an idle node. The
// reference is a trivial echo over a loopback TCP socket, timed the same
// way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr int kKeys = 500;
constexpr double kGoalMedianMs = 1.0;
constexpr double kGoalP99Ms = 5.0;

void Pause(std::mt19937& random) {
  std::uniform_int_distribution<int> us(2000, 20000);
  std::this_thread::sleep_for(std::chrono::microseconds(us(random)));
}

std::vector<double> DoorLatencies(LineCaller& caller) {
  std::mt19937 random(1);
  std::vector<double> ms;
  const char* keys = "xyzw";
  for (int i = 0; i < kKeys; ++i) {
    Pause(random);
    char key = keys[i % 4];
    size_t from = caller.Received().size();
    Clock::time_point sent = Clock::now();
    caller.Send(std::string_view(&key, 1));
    if (!caller.WaitFor(std::string_view(&key, 1), from, 5000)) Fail("no echo of a typed key");
    ms.push_back(Millis(caller.LastDataAt() - sent));
    from = caller.Received().size();
    caller.Send("\b");
    if (!caller.WaitFor("\b \b", from, 5000)) Fail("no echo of a backspace");
  }
  return ms;
}

std::vector<double> EchoLatencies() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0)
    Fail("no loopback socket for the echo");
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  pid_t pid = fork();
  if (pid == 0) {
    int s = accept(listener, nullptr, nullptr);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char c;
    while (read(s, &c, 1) == 1 && write(s, &c, 1) == 1) {
    }
    _exit(0);
  }
  close(listener);
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Fail("cannot reach the echo");
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::mt19937 random(1);
  std::vector<double> ms;
  for (int i = 0; i < kKeys; ++i) {
    Pause(random);
    char c = 'x', back = 0;
    Clock::time_point sent = Clock::now();
    if (write(s, &c, 1) != 1 || read(s, &back, 1) != 1) Fail("the echo failed");
    ms.push_back(Millis(Clock::now() - sent));
  }
  close(s);
  WaitChild(pid);
  return ms;
}

}  // namespace

int main() {
  WorkDir dir("bench-latency");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  LineCaller caller;
  Spawned door = StartDoorOnLine("bulletin", {"2", "0"}, dir.path(), caller);
  if (!caller.Accept(10000) || !caller.WaitFor(kMorePrompt, 0, 10000)) {
    KillChild(door.pid);
    Fail("bulletin did not reach its page-end prompt: " + ReadFile(dir.file("door.err")));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Note("key-latency: " + std::to_string(kKeys) + " keys at bulletin's page-end prompt, then a loopback echo");
  std::vector<double> keys = DoorLatencies(caller);
  int code = EndBulletinAtMorePrompt(caller, door.pid);
  if (code != 0) Note("bulletin ended with exit code " + std::to_string(code));
  std::vector<double> echo = EchoLatencies();
  double median = Median(keys), p99 = Percentile(keys, 0.99);
  Note("key-latency: door worst " + Fixed(Percentile(keys, 1.0), 3) + " ms, echo worst " +
       Fixed(Percentile(echo, 1.0), 3) + " ms");
  Result("key-latency", Fixed(median, 3) + " ms median, " + Fixed(p99, 3) + " ms 99th percentile",
         "at most " + Fixed(kGoalMedianMs, 0) + " ms median, " + Fixed(kGoalP99Ms, 0) + " ms 99th percentile",
         "loopback TCP echo " + Fixed(Median(echo), 3) + " ms median, " + Fixed(Percentile(echo, 0.99), 3) +
             " ms 99th percentile",
         median <= kGoalMedianMs && p99 <= kGoalP99Ms);
  return Finish();
}
