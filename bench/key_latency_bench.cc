// key-latency: a caller's key at the page-end prompt comes back as its echo
// at once. bulletin waits at its page-end prompt, idle, with a telnet
// caller on loopback; the caller types a character and times it until the
// echo arrives, then a backspace (whose echo, backspace-blank-backspace,
// it waits for untimed) so that the input stays short. Between keys the
// caller pauses 2 to 20 ms so that every key meets an idle node. The
// reference is a trivial echo over a loopback TCP socket, timed the same
// way, one echo after each key, so that both meet the same machine.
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
constexpr double kGoalMedianRatio = 1.5;  // times the echo's median
constexpr double kGoalP99Ms = 1.0;

void Pause(std::mt19937& random) {
  std::uniform_int_distribution<int> us(2000, 20000);
  std::this_thread::sleep_for(std::chrono::microseconds(us(random)));
}

// A key at the door's page-end prompt: the time until its echo arrives.
// The backspace after it keeps the input short; its echo is waited for,
// not timed.
double DoorKey(LineCaller& caller, char key) {
  size_t from = caller.Received().size();
  Clock::time_point sent = Clock::now();
  caller.Send(std::string_view(&key, 1));
  if (!caller.WaitForReceived(std::string_view(&key, 1), from, 5000)) Fail("no echo of a typed key");
  double ms = Millis(caller.LastDataAt() - sent);
  from = caller.Received().size();
  caller.Send("\b");
  if (!caller.WaitForReceived("\b \b", from, 5000)) Fail("no echo of a backspace");
  return ms;
}

// A trivial echo in a process of its own, over loopback TCP.
struct Echo {
  pid_t pid = -1;
  int fd = -1;
};

Echo StartEcho() {
  sockaddr_in addr;
  int listener = ListenLoopback(addr);
  Echo e;
  e.pid = fork();
  if (e.pid == 0) {
    int s = accept(listener, nullptr, nullptr);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char c;
    while (read(s, &c, 1) == 1 && write(s, &c, 1) == 1) {
    }
    _exit(0);
  }
  close(listener);
  e.fd = ConnectLoopback(addr);
  return e;
}

double EchoKey(const Echo& e) {
  char c = 'x', back = 0;
  Clock::time_point sent = Clock::now();
  if (send(e.fd, &c, 1, MSG_NOSIGNAL) != 1 || read(e.fd, &back, 1) != 1) Fail("the echo failed");
  return Millis(Clock::now() - sent);
}

void StopEcho(Echo& e) {
  close(e.fd);
  WaitChild(e.pid);
}

}  // namespace

int main() {
  WorkDir dir("bench-latency");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  LineCaller caller;
  Spawned door = StartBulletinAtMorePrompt(dir.path(), caller);
  Note("key-latency: " + std::to_string(kKeys) + " keys at bulletin's page-end prompt, each followed by one " +
       "through a loopback echo");
  Echo echo = StartEcho();
  std::mt19937 random(1);
  std::vector<double> keys, echoes;
  const char* typed = "xyzw";
  for (int i = 0; i < kKeys; ++i) {
    Pause(random);
    keys.push_back(DoorKey(caller, typed[i % 4]));
    Pause(random);
    echoes.push_back(EchoKey(echo));
  }
  StopEcho(echo);
  int code = EndBulletinAtMorePrompt(caller, door.pid);
  if (code != 0) Note("bulletin ended with exit code " + std::to_string(code));
  double median = Median(keys), p99 = Percentile(keys, 0.99);
  Note("key-latency: door worst " + Fixed(Percentile(keys, 1.0), 3) + " ms, echo worst " +
       Fixed(Percentile(echoes, 1.0), 3) + " ms");
  const double echoMedian = Median(echoes);
  Result("key-latency", Fixed(median, 3) + " ms median, " + Fixed(p99, 3) + " ms 99th percentile",
         "median at most " + Fixed(kGoalMedianRatio, 1) + " x the echo's = " + Fixed(kGoalMedianRatio * echoMedian, 3) +
             " ms, 99th percentile under " + Fixed(kGoalP99Ms, 0) + " ms",
         "loopback TCP echo " + Fixed(echoMedian, 3) + " ms median, " + Fixed(Percentile(echoes, 0.99), 3) +
             " ms 99th percentile",
         median <= kGoalMedianRatio * echoMedian && p99 < kGoalP99Ms);
  return Finish();
}
