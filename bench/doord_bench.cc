// doord: molvan-doord with 500 callers at once, as boards send them.
//
// 500 rlogin callers connect at once to one rlogin listener (one thread
// connects them one after the other as fast as it can, each sending its
// handshake at once, "xtrn=" naming one of three doors of the example door
// bulletin, of 200, 200 and 100 nodes); each reaches the door's first
// screen (its pause prompt), answering the door's test of its terminal as
// a PC terminal does.
//
// doord-first-byte: from connect() to the first byte each caller gets (the
// server's answer to the handshake, the kernel's arrival time of the
// packet), median and 99th percentile; the goal is a 99th percentile within
// 5 ms of the reference's. The reference is a small C server
// (bench/acceptwrite.c) that accepts each connection and writes one byte,
// dialled by the same 500 callers in the same run.
// doord-first-screen: from connect() to the door's first screen, median
// and 99th percentile (told, no goal: it is 500 programs starting at once).
// doord-cpu and doord-memory: the server's own CPU time while the 500 nodes
// sit idle (BENCH_DOORD_SECONDS, default 20), under 1 % of a core, and its
// resident memory then, under 20 MiB; the reference is the C server holding
// its 500 connections, measured the same way.
// doord-nodes-cpu and doord-nodes-memory: the 500 nodes themselves held to
// today's figures of a node (bench idle's: 0.05 of a core for 225 nodes,
// 0.5 MiB of private memory each); references 500 bare 1 Hz poll loops and
// /bin/sleep, as there.
// doord-limits: the limits hold under the 500: a 501st caller for the full
// door is told it is busy, and a flood of 2,000 connections from an address
// that is no board's is refused while every caller in a door keeps its line.
//
// The machine is shared: the figures are of this run, on a machine whose
// other work is told on standard error (the load average).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "bench/harness.h"

namespace {

using namespace bench;

constexpr int kCallers = 500;
constexpr int kDoorNodes[3] = {200, 200, 100};
constexpr double kGoalP99MarginMs = 5.0;
constexpr double kGoalCpuPercent = 1.0;
constexpr double kGoalRssMiB = 20.0;
constexpr double kGoalNodeCores = 0.05 / 225;  // bench idle's idle-225, a node's share
constexpr double kGoalNodePssMiB = 0.5;
constexpr int kFlood = 2000;
constexpr const char* kFirstScreen = "Press any key to continue...";

double SecondsFrom(const char* name, double fallback) {
  const char* s = std::getenv(name);
  return s && *s ? std::atof(s) : fallback;
}

int64_t RealNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::string LoadAverage() {
  std::istringstream in(ReadFile("/proc/loadavg"));
  std::string one, five;
  in >> one >> five;
  return one + " (1 min), " + five + " (5 min) on " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

double StatusMiB(pid_t pid, const std::string& key) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return -1;
}

double PssMiB(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string key;
  long kib;
  while (in >> key)
    if (key == "Pss:" && in >> kib) return double(kib) / 1024.0;
  return -1;
}

double Cores(const std::vector<pid_t>& pids, double seconds) {
  std::vector<double> before;
  for (pid_t p : pids) before.push_back(ProcessRunSeconds(p));
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double used = 0;
  for (size_t i = 0; i < pids.size(); ++i) {
    const double after = ProcessRunSeconds(pids[i]);
    if (before[i] < 0 || after < 0) Fail("cannot read the CPU time of process " + std::to_string(pids[i]));
    used += after - before[i];
  }
  return used / Seconds(Clock::now() - t0);
}

// The callers: sockets dialled one after the other by this thread, read by
// another as data arrives (the first byte's time is the kernel's).
struct Caller {
  int fd = -1;
  int64_t connectNs = 0, firstNs = -1, screenNs = -1;
  std::string got;
  bool hungUp = false, answered = false;
};

class Callers {
 public:
  explicit Callers(const std::string& waitFor) : waitFor_(waitFor), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
  ~Callers() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    for (Caller& c : all_)
      if (c.fd >= 0) close(c.fd);
    close(epoll_);
  }

  // Dials n callers at port, each sending handshake(i) as soon as it is connected.
  void Dial(int port, int n, const std::function<std::string(int)>& handshake, const char* from = "127.0.0.1") {
    all_.resize(size_t(n));
    reader_ = std::thread([this] { Read(); });
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    for (int i = 0; i < n; ++i) {
      Caller& c = all_[size_t(i)];
      c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      setsockopt(c.fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
      bind(c.fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
      const std::string hs = handshake(i);
      c.connectNs = RealNs();
      if (connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) Fail("cannot connect caller " + std::to_string(i));
      if (!hs.empty()) (void)!send(c.fd, hs.data(), hs.size(), MSG_NOSIGNAL);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u32 = uint32_t(i);
      epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
    }
  }

  // Waits until every caller has the text or has hung up; false after the time.
  bool WaitAll(int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done_ < int(all_.size())) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  int Reached() const { return reached_; }
  int HungUp() const { return hungUp_; }
  // Stops reading (the data stay with their callers).
  void StopReading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  std::vector<Caller>& All() { return all_; }

 private:
  void Read() {
    epoll_event events[64];
    while (!stop_) {
      const int n = epoll_wait(epoll_, events, 64, 50);
      for (int k = 0; k < n; ++k) {
        Caller& c = all_[events[k].data.u32];
        char buf[4096];
        char control[256];
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(c.fd, &msg, MSG_DONTWAIT);
        if (got <= 0) {
          if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
            if (!c.hungUp) {
              c.hungUp = true;
              ++hungUp_;
              if (c.screenNs < 0) ++done_;
            }
          }
          continue;
        }
        if (c.firstNs < 0) {
          c.firstNs = RealNs();
          for (cmsghdr* h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h)) {
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_TIMESTAMPNS) {
              timespec t;
              std::memcpy(&t, CMSG_DATA(h), sizeof t);
              c.firstNs = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
            }
          }
        }
        c.got.append(buf, size_t(got));
        // A PC terminal answers the door's question where its cursor is
        // (the kit's test of the caller's terminal: code page 437).
        if (!c.answered && c.got.find("\x1b[6n") != std::string::npos) {
          c.answered = true;
          (void)!send(c.fd, "\x1b[1;3R", 6, MSG_NOSIGNAL);
        }
        if (c.screenNs < 0 && (waitFor_.empty() || c.got.find(waitFor_) != std::string::npos)) {
          c.screenNs = RealNs();
          ++reached_;
          ++done_;
        }
      }
    }
  }

  std::string waitFor_;
  int epoll_;
  std::vector<Caller> all_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<int> done_{0}, reached_{0}, hungUp_{0};
};

std::vector<double> Ms(const std::vector<Caller>& all, bool screen) {
  std::vector<double> out;
  for (const Caller& c : all) {
    const int64_t at = screen ? c.screenNs : c.firstNs;
    if (at >= 0) out.push_back(double(at - c.connectNs) / 1e6);
  }
  return out;
}

std::string Rlogin(int i) {
  int d = 0, n = i;
  while (n >= kDoorNodes[d]) n -= kDoorNodes[d++];
  return std::string("\0\0Caller ", 9) + std::to_string(i + 1) + std::string("\0xtrn=bulletin", 14) +
         std::to_string(d + 1) + "/115200" + std::string(1, '\0');
}

// The reference: the C server dialled by the same callers; its figures and
// then its CPU and memory holding them.
struct Reference {
  double medianMs, p99Ms, cpuPercent, rssMiB;
};

// bench_acceptwrite stands beside this program.
std::string AcceptWrite() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/bench_acceptwrite";
}

Reference MeasureReference(double seconds) {
  WorkDir dir("bench-doord-ref");
  Spawned server = Spawn(AcceptWrite(), {}, {}, "", dir.file("port"));
  int port = 0;
  for (int i = 0; i < 200 && port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port = std::atoi(ReadFile(dir.file("port")).c_str());
  }
  if (port == 0) Fail("the reference server did not start");
  Reference r{};
  {
    Callers callers("");
    callers.Dial(port, kCallers, Rlogin);
    if (!callers.WaitAll(30000)) Fail("not every caller got the reference's byte");
    callers.StopReading();
    const std::vector<double> ms = Ms(callers.All(), false);
    r.medianMs = Median(ms);
    r.p99Ms = Percentile(ms, 0.99);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    r.cpuPercent = 100.0 * Cores({server.pid}, seconds);
    r.rssMiB = StatusMiB(server.pid, "VmRSS:");
  }
  KillChild(server.pid);
  return r;
}

std::vector<pid_t> PollLoops(int count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (;;) poll(nullptr, 0, 1000);
    }
    pids.push_back(pid);
  }
  return pids;
}

std::string Config(const WorkDir& dir) {
  std::ostringstream c;
  c << "state = \"" << dir.file("state") << "\"\nlog = \"" << dir.file("doord.log") << "\"\n"
    << "[limits]\nconnections = 1200\nper_address = 4\nper_second = 50\n"
    << "[[listen]]\nkind = \"rlogin\"\nport = 0\n"
    << "[[board]]\nname = \"The bench's board\"\nallow = [\"127.0.0.1\"]\n";
  for (int d = 0; d < 3; ++d) {
    const std::string data = dir.file("data" + std::to_string(d + 1));
    std::filesystem::create_directories(data);
    c << "[[door]]\nname = \"bulletin" << d + 1 << "\"\ncommand = [\"" << Program("bulletin")
      << "\", \"-D\", \"{dropfile}\", \"-W\", \"{wiring}\"]\nnodes = " << kDoorNodes[d] << "\ndirectory = \"" << data
      << "\"\n";
  }
  return c.str();
}

std::vector<pid_t> DoorPids(const std::string& log) {
  std::vector<pid_t> pids;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(", pid ");
    if (line.find(" start ") != std::string::npos && at != std::string::npos)
      pids.push_back(pid_t(std::atoi(line.c_str() + at + 6)));
  }
  return pids;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

int main() {
  const double seconds = SecondsFrom("BENCH_DOORD_SECONDS", 20);
  Note("doord: the machine's load before: " + LoadAverage());
  const Reference ref = MeasureReference(seconds);
  Note("doord: the C reference: first byte " + Fixed(ref.medianMs, 3) + " ms median, " + Fixed(ref.p99Ms, 3) +
       " ms p99; idle " + Fixed(ref.cpuPercent, 4) + " % of a core, " + Fixed(ref.rssMiB, 2) + " MiB resident");

  WorkDir dir("bench-doord");
  if (!WriteFile(dir.file("doord.toml"), Config(dir))) Fail("cannot write the configuration");
  Spawned server = Spawn(Program("molvan-doord"), {"--config", dir.file("doord.toml")}, {}, "", "",
                         dir.file("doord.err"));
  int port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string log = ReadFile(dir.file("doord.log"));
    const size_t at = log.find("listening: rlogin on 127.0.0.1 port ");
    if (at != std::string::npos && log.find(" serves ") != std::string::npos) port = std::atoi(log.c_str() + at + 36);
  }
  if (port == 0) Fail("molvan-doord did not start: " + ReadFile(dir.file("doord.err")));

  auto callers = std::make_unique<Callers>(kFirstScreen);
  callers->Dial(port, kCallers, Rlogin);
  if (!callers->WaitAll(120000) || callers->Reached() != kCallers) {
    KillChild(server.pid);
    Fail(std::to_string(callers->Reached()) + " of " + std::to_string(kCallers) + " callers reached the door (" +
         std::to_string(callers->HungUp()) + " hung up)");
  }
  const std::vector<double> first = Ms(callers->All(), false), screen = Ms(callers->All(), true);
  const double firstMedian = Median(first), firstP99 = Percentile(first, 0.99);
  Note("doord: " + std::to_string(kCallers) + " callers at their doors' first screen; load " + LoadAverage());

  // Idle: the server, then its nodes.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<pid_t> doors = DoorPids(ReadFile(dir.file("doord.log")));
  if (doors.size() != size_t(kCallers)) Fail("the log names " + std::to_string(doors.size()) + " doors started");
  const double cpu = 100.0 * Cores({server.pid}, seconds);
  const double rss = StatusMiB(server.pid, "VmRSS:"), pss = PssMiB(server.pid);
  const double nodeCores = Cores(doors, std::min(seconds, 10.0));
  std::vector<double> nodePss;
  for (pid_t p : doors) nodePss.push_back(PssMiB(p));
  const double nodePssMedian = Median(nodePss);

  // The limits under the 500: the full door is busy, and a stranger's flood
  // is refused while every caller keeps its door.
  std::string busyLine;
  {
    Callers late("busy");
    late.Dial(port, 1, [](int) { return std::string("\0\0Late\0xtrn=bulletin3\0", 22); });
    late.WaitAll(10000);
    late.StopReading();
    busyLine = late.All()[0].got;
  }
  const bool busyTold = busyLine.find("All 100 nodes of bulletin3 are busy") != std::string::npos;
  const Clock::time_point floodStart = Clock::now();
  int refused = 0;
  {
    Callers flood("please call again");
    flood.Dial(port, kFlood, [](int) { return std::string(); }, "127.0.0.2");
    flood.WaitAll(500);
    flood.StopReading();
    refused = flood.Reached();
  }
  const double floodSeconds = Seconds(Clock::now() - floodStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  callers->StopReading();
  int kept = 0;
  for (Caller& c : callers->All()) {
    pollfd p{c.fd, POLLIN | POLLRDHUP, 0};
    const bool gone = poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    kept += !gone;
  }

  // The end: every caller hangs up, every door ends and its node is free.
  const Clock::time_point hangUp = Clock::now();
  callers.reset();
  bool allEnded = false;
  for (int i = 0; i < 600 && !allEnded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    allEnded = Count(ReadFile(dir.file("doord.log")), " end bulletin") == size_t(kCallers);
  }
  Note("doord: " + std::string(allEnded ? "all" : "not all") + " of the doors ended within " +
       Fixed(Seconds(Clock::now() - hangUp), 1) + " s of their callers hanging up");
  KillChild(server.pid);

  std::vector<pid_t> loops = PollLoops(kCallers);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double loopCores = Cores(loops, std::min(seconds, 10.0));
  for (pid_t p : loops) KillChild(p);
  std::vector<pid_t> sleeps;
  for (int i = 0; i < 100; ++i) sleeps.push_back(Spawn("/bin/sleep", {"1000"}, {}, "").pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<double> sleepPss;
  for (pid_t p : sleeps) sleepPss.push_back(PssMiB(p));
  for (pid_t p : sleeps) KillChild(p);

  Note("doord: the machine is shared with other builds; load after: " + LoadAverage());
  Result("doord-first-byte",
         Fixed(firstMedian, 3) + " ms median, " + Fixed(firstP99, 3) + " ms 99th percentile for " +
             std::to_string(kCallers) + " callers at once",
         "99th percentile within " + Fixed(kGoalP99MarginMs, 0) + " ms of the reference's, at most " +
             Fixed(ref.p99Ms + kGoalP99MarginMs, 3) + " ms",
         "a C accept-and-write server " + Fixed(ref.medianMs, 3) + " ms median, " + Fixed(ref.p99Ms, 3) +
             " ms 99th percentile",
         firstP99 <= ref.p99Ms + kGoalP99MarginMs);
  Result("doord-first-screen",
         Fixed(Median(screen), 1) + " ms median, " + Fixed(Percentile(screen, 0.99), 1) +
             " ms 99th percentile to the door's first screen",
         "none: told", "the first byte's above", true);
  Result("doord-cpu", Fixed(cpu, 4) + " % of one core for the server with " + std::to_string(kCallers) + " idle nodes",
         "under " + Fixed(kGoalCpuPercent, 0) + " %",
         "the C server holding " + std::to_string(kCallers) + " connections " + Fixed(ref.cpuPercent, 4) + " %",
         cpu < kGoalCpuPercent);
  Result("doord-memory", Fixed(rss, 2) + " MiB resident (" + Fixed(pss, 2) + " MiB Pss) for the server",
         "under " + Fixed(kGoalRssMiB, 0) + " MiB", "the C server " + Fixed(ref.rssMiB, 2) + " MiB resident",
         rss < kGoalRssMiB);
  Result("doord-nodes-cpu",
         Fixed(nodeCores, 4) + " of one core for " + std::to_string(kCallers) + " idle nodes, " +
             Fixed(100.0 * nodeCores / kCallers, 5) + " % a node",
         "at most " + Fixed(100.0 * kGoalNodeCores, 5) + " % a node (idle-225's)",
         std::to_string(kCallers) + " bare 1 Hz poll loops " + Fixed(loopCores, 4), nodeCores / kCallers <= kGoalNodeCores);
  Result("doord-nodes-memory", Fixed(nodePssMedian, 3) + " MiB private (Pss) a node, the median of " +
                                   std::to_string(kCallers),
         "at most " + Fixed(kGoalNodePssMiB, 1) + " MiB (memory's)", "/bin/sleep " + Fixed(Median(sleepPss), 3) + " MiB",
         nodePssMedian <= kGoalNodePssMiB);
  Result("doord-limits",
         std::string(busyTold ? "the 501st caller told the door is busy" : "the 501st caller NOT told it is busy") +
             "; " + std::to_string(refused) + " of " + std::to_string(kFlood) + " flood connections refused in " +
             Fixed(floodSeconds, 2) + " s; " + std::to_string(kept) + " of " + std::to_string(kCallers) +
             " callers kept their doors",
         "the busy door told, the flood held to 4 at once from its address, every caller kept",
         "the server's limits: 4 at once and 50 a second from an address that is no board's",
         busyTold && refused >= kFlood - 4 && kept == kCallers && allEnded);
  return Finish();
}
