// The exit chain, the signal-safe chain and the one exit service.

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "pc/dos/exitprocs.h"
#include "pc/dos/hostfile.h"
#include "pc/dos/idle.h"
#include "pc/dos/path.h"
#include "pc/dos/system.h"

namespace pc {
namespace {

// A fixed chain, as the run time's ExitProc chain was; the signal handler
// walks the signal-safe one, so neither holds locks or allocates.
constexpr int kMaxExitProcs = 64;
struct Chain {
  std::atomic<ExitProc> procs[kMaxExitProcs];
  std::atomic<int> length{0};
};
Chain exitChain, signalSafeChain;
std::mutex addLock;
std::atomic<bool> exitThrows{false};
std::once_flag signalsInstalled;
std::atomic<bool> requestsAccepted{false};
std::atomic<int> pendingRequest{0};
// Readable while a request is pending (never drained until a reset).
std::atomic<int> requestFd{-1};
std::atomic<bool> endBegun{false};
// When the pending request was noted (the monotonic clock's milliseconds;
// 0 for just now), and how long a repeat of it is the same request: a board
// may signal again within milliseconds as the line goes (ENiGMA½ does once
// the door closes the caller's socket), before the program has come to its
// end.
std::atomic<int64_t> pendingSinceMs{0};
constexpr int64_t kRepeatGraceMs = 3000;

int64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The fatal-signal log: a host path and the local time's offset from UTC
// when it was set (a signal handler cannot ask for the time zone).
char fatalLogPath[PATH_MAX];
std::atomic<bool> fatalLogSet{false};
long fatalLogUtcOffset = 0;

bool IsTerminationRequest(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT; }

void Add(Chain& chain, ExitProc proc) {
  std::lock_guard<std::mutex> hold(addLock);
  int n = chain.length.load();
  for (int i = 0; i < n; ++i) {
    if (chain.procs[i].load() == proc) return;
  }
  if (n >= kMaxExitProcs) return;
  chain.procs[n].store(proc);
  chain.length.store(n + 1);
}

void Run(Chain& chain) {
  // Each step takes the newest entry off the chain before running it, so a
  // procedure that exits from inside leaves the rest to the inner call.
  for (;;) {
    int n = chain.length.load();
    if (n <= 0) return;
    if (!chain.length.compare_exchange_weak(n, n - 1)) continue;
    ExitProc proc = chain.procs[n - 1].exchange(nullptr);
    if (proc) proc();
  }
}

// Decimal digits of v into p; the end of what was written.
char* Digits(char* p, long v, int width) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < int(sizeof tmp));
  while (n < width) tmp[n++] = '0';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

void WriteAllFrom(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Async-signal-safe: the one line of a fatal signal.
void WriteFatalLine(int sig) {
  char line[80];
  char* p = line;
  if (!fatalLogSet.load()) {
    static const char kStart[] = "molvan: ended by signal ";
    std::memcpy(p, kStart, sizeof kStart - 1);
    p = Digits(p + sizeof kStart - 1, sig, 1);
    *p++ = '\n';
    WriteAllFrom(STDERR_FILENO, line, size_t(p - line));
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long day = 24 * 60 * 60;
  const long t = ((long(now.tv_sec) + fatalLogUtcOffset) % day + day) % day;
  p = Digits(p, t / 3600, 2);
  *p++ = ':';
  p = Digits(p, t / 60 % 60, 2);
  *p++ = ':';
  p = Digits(p, t % 60, 2);
  static const char kText[] = "  Ended by signal ";
  std::memcpy(p, kText, sizeof kText - 1);
  p = Digits(p + sizeof kText - 1, sig, 1);
  *p++ = '\r';
  *p++ = '\n';
  const int fd = open(fatalLogPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) WriteAllFrom(fd, line, size_t(p - line));
  close(fd);
}

void OnFatalSignal(int sig) {
  if (IsTerminationRequest(sig) && NoteTerminationRequest(sig)) return;
  const int savedErrno = errno;
  // The default action back (SA_RESETHAND did it for the others): once the
  // signal-safe steps are done, the signal ends the process as it would have.
  signal(sig, SIG_DFL);
  Run(signalSafeChain);
  WriteFatalLine(sig);
  errno = savedErrno;
  raise(sig);
}

// Fatal signals end the program through the signal-safe chain, so the
// terminal and the line are put back; a handler someone installed before is
// left alone.
void InstallSignalHandlers() {
  const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXFSZ};
  for (int sig : signals) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa = {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    // A termination request that is only noted leaves the handler in place.
    sa.sa_flags = IsTerminationRequest(sig) ? 0 : SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

void AddExitProc(ExitProc proc) {
  if (!proc) return;
  std::call_once(signalsInstalled, InstallSignalHandlers);
  Add(exitChain, proc);
}

void AddSignalSafeExitProc(ExitProc proc) {
  if (!proc) return;
  std::call_once(signalsInstalled, InstallSignalHandlers);
  Add(signalSafeChain, proc);
}

void SetFatalSignalLog(std::string_view dosPath) {
  std::string host;
  // The links on the way are looked at now, as for any file the kit
  // writes (hostfile.h): the handler opens the name it leads to, and
  // follows no link there.
  HeldDirectory dir;
  std::string name;
  if (!dosPath.empty() && HostPath(dosPath, host) && !host.empty() && ResolveForWriting(host, dir, name) == 0)
    host = dir.path() + "/" + name;
  else
    host.clear();
  if (host.empty() || host.size() >= sizeof fatalLogPath) {
    fatalLogSet.store(false);
    return;
  }
  std::call_once(signalsInstalled, InstallSignalHandlers);
  fatalLogSet.store(false);
  std::memcpy(fatalLogPath, host.c_str(), host.size() + 1);
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  fatalLogUtcOffset = local.tm_gmtoff;
  fatalLogSet.store(true);
}

void RunExitProcs() { Run(exitChain); }

void Exit(int code) {
  BeginOrderlyEnd();
  RunExitProcs();
  if (exitThrows.load()) throw ProgramExit{code};
  std::fflush(nullptr);
  std::exit(code);
}

void SetExitThrows(bool throws) { exitThrows.store(throws); }

void AcceptTerminationRequests() {
  std::call_once(signalsInstalled, InstallSignalHandlers);
  // Made here, not in a handler: eventfd is no async-signal-safe call.
  if (requestFd.load() < 0) {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int none = -1;
    if (fd >= 0 && !requestFd.compare_exchange_strong(none, fd)) close(fd);
  }
  requestsAccepted.store(true);
}

void BeginOrderlyEnd() { endBegun.store(true); }
bool OrderlyEndBegun() { return endBegun.load(); }

int PendingTerminationRequest() { return pendingRequest.load(); }

int TerminationRequestFd() { return requestFd.load(); }

bool NoteTerminationRequest(int sig) {
  if (endBegun.load()) return true;
  if (!requestsAccepted.load()) return false;
  int none = 0;
  if (pendingRequest.compare_exchange_strong(none, sig)) {
    pendingSinceMs.store(MonotonicMs());
    IdleWake();
    const int fd = requestFd.load();
    if (fd >= 0) {
      const int savedErrno = errno;
      const uint64_t one = 1;
      (void)!write(fd, &one, sizeof one);
      errno = savedErrno;
    }
    return true;
  }
  const int64_t since = pendingSinceMs.load();
  return since == 0 || MonotonicMs() - since < kRepeatGraceMs;
}

void ResetTerminationRequests() {
  requestsAccepted.store(false);
  const int fd = requestFd.load();
  uint64_t count;
  if (fd >= 0) (void)!read(fd, &count, sizeof count);
  pendingRequest.store(0);
  pendingSinceMs.store(0);
  endBegun.store(false);
}

}  // namespace pc
