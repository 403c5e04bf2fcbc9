// The exit chain and the one exit service.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pc/dos/exitprocs.h"
#include "pc/dos/idle.h"
#include "pc/dos/system.h"

namespace pc {
namespace {

// A fixed chain, as the run time's ExitProc chain was; the signal handler
// walks it, so it holds no locks and allocates nothing.
constexpr int kMaxExitProcs = 64;
std::atomic<ExitProc> chain[kMaxExitProcs];
std::atomic<int> chainLength{0};
std::mutex addLock;
std::atomic<bool> exitThrows{false};
std::once_flag signalsInstalled;
std::atomic<bool> requestsAccepted{false};
std::atomic<int> pendingRequest{0};

bool IsTerminationRequest(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT; }

void OnFatalSignal(int sig) {
  if (IsTerminationRequest(sig) && NoteTerminationRequest(sig)) return;
  // The default action back (SA_RESETHAND did it for the others): once the
  // chain ran, the signal ends the process as it would have.
  signal(sig, SIG_DFL);
  RunExitProcs();
  raise(sig);
}

// Fatal signals end the program through the exit chain, so the terminal and
// the line are put back; a handler someone installed before is left alone.
void InstallSignalHandlers() {
  const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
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
  std::lock_guard<std::mutex> hold(addLock);
  int n = chainLength.load();
  for (int i = 0; i < n; ++i) {
    if (chain[i].load() == proc) return;
  }
  if (n >= kMaxExitProcs) return;
  chain[n].store(proc);
  chainLength.store(n + 1);
}

void RunExitProcs() {
  // Each step takes the newest entry off the chain before running it, so a
  // procedure that exits from inside leaves the rest to the inner call.
  for (;;) {
    int n = chainLength.load();
    if (n <= 0) return;
    if (!chainLength.compare_exchange_weak(n, n - 1)) continue;
    ExitProc proc = chain[n - 1].exchange(nullptr);
    if (proc) proc();
  }
}

void Exit(int code) {
  RunExitProcs();
  if (exitThrows.load()) throw ProgramExit{code};
  std::fflush(nullptr);
  std::exit(code);
}

void SetExitThrows(bool throws) { exitThrows.store(throws); }

void AcceptTerminationRequests() {
  std::call_once(signalsInstalled, InstallSignalHandlers);
  requestsAccepted.store(true);
}

int PendingTerminationRequest() { return pendingRequest.load(); }

bool NoteTerminationRequest(int sig) {
  if (!requestsAccepted.load()) return false;
  int none = 0;
  if (!pendingRequest.compare_exchange_strong(none, sig)) return false;
  IdleWake();
  return true;
}

void ResetTerminationRequests() {
  requestsAccepted.store(false);
  pendingRequest.store(0);
}

}  // namespace pc
