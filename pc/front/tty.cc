// The terminal front end: raw mode, frames drawn at the sync points (the
// keyboard feed, heavy output every kFrameMs, the end), keys decoded into
// the BIOS keyboard, and the terminal put back on every way out.
#include "pc/front/tty.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/front/front.h"
#include "pc/front/hostterm.h"
#include "pc/front/hub.h"
#include "pc/front/keys.h"
#include "pc/front/render.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

namespace pc {

namespace {

// At most one frame this often while output goes on.
constexpr int64_t kFrameMs = 15;
// The keypad back in normal mode (libtermkey switches it to application
// mode), for the signal path that cannot ask libtermkey.
constexpr char kKeypadOff[] = "\x1b[?1l\x1b>";

struct Tty {
  std::atomic<bool> running;
  int in, out;
  bool haveTermios;
  termios saved;
  bool inputOpen;
  KeyDecoder keys;
  Renderer renderer;
  std::string frame;
  uint64_t drawnGeneration;
  uint32_t bellsShown;
  int64_t lastDrawMs, lastCheckMs;
};

Tty tty;
volatile sig_atomic_t resized;
std::atomic<TerminationRequest> terminationRequest{nullptr};
struct sigaction previous[NSIG];

int64_t NowMs() { return HostNowMs(); }

void WriteAll(int fd, const char* p, size_t n) { HostWriteAll(fd, p, n); }

void TerminalSize(int& rows, int& cols) { HostTerminalSize(tty.out, tty.in, rows, cols); }

void ReadKeys() {
  if (!tty.inputOpen) return;
  pollfd pfd{tty.in, POLLIN, 0};
  bool open = true;
  if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) open = KeyDecoderRead(tty.keys);
  if (!KeyDecoderDeliver(tty.keys, NowMs()) || !open) {
    // The terminal's input has ended (it hung up): stop waking idle waits on it.
    tty.inputOpen = false;
    IdleRemoveFd(tty.in);
  }
}

void Feed() {
  TtySync(false);
  ReadKeys();
}

// The kit is about to wait (a delay, an idle slice): show what it wrote.
void DrawBeforeWaiting() { TtySync(false); }

void OnHeavyOutput() {
  if (NowMs() - tty.lastDrawMs >= kFrameMs) TtySync(true);
}

constexpr FrontEndHooks kHooks{Feed, DrawBeforeWaiting, OnHeavyOutput};

// Async-signal-safe: puts the terminal back as it stands, without a frame.
void RestoreFromSignal() {
  if (!tty.running.exchange(false)) return;
  char buf[kLeaveBytes];
  const int n = RenderLeave(RenderedLastRow(tty.renderer), buf);
  WriteAll(tty.out, buf, size_t(n));
  WriteAll(tty.out, kKeypadOff, sizeof kKeypadOff - 1);
  if (tty.haveTermios) tcsetattr(tty.in, TCSANOW, &tty.saved);
}

void OnSignal(int sig, siginfo_t* info, void* context) {
  const bool termination = sig == SIGTERM || sig == SIGHUP || sig == SIGINT;
  if (termination) {
    if (TerminationRequest handler = terminationRequest.load()) {
      handler(sig);
      return;
    }
    // A program that ends in order on request keeps the terminal until
    // its exit chain gives it back.
    if (NoteTerminationRequest(sig)) return;
  }
  const int saved = errno;
  RestoreFromSignal();
  // Hand on to whoever handled the signal before (the exit chain), then
  // let it end the process as it would have.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  const struct sigaction& old = previous[sig];
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction) old.sa_sigaction(sig, info, context);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
  }
  errno = saved;
  raise(sig);
}

void OnResize(int) { resized = 1; }

}  // namespace

bool TtyStart(int in, int out) {
  if (tty.running.load()) return false;
  tty.in = in;
  tty.out = out;
  tty.haveTermios = tcgetattr(in, &tty.saved) == 0;
  if (tty.haveTermios) {
    termios raw = tty.saved;
    HostMakeRaw(raw);
    tcsetattr(in, TCSANOW, &raw);
  }
  tty.keys = KeyDecoderOpen(in);
  tty.inputOpen = tty.keys.tk != nullptr;
  int rows, cols;
  TerminalSize(rows, cols);
  RendererReset(tty.renderer, rows, cols);
  // Room for the largest frame, so that drawing does not allocate.
  tty.frame.reserve(size_t(kScreenColumns) * kMaxScreenRows * 32);
  tty.drawnGeneration = ConsoleGeneration() - 1;
  tty.bellsShown = BellCount();
  tty.lastDrawMs = tty.lastCheckMs = NowMs();
  resized = 0;
  tty.running.store(true);
  // A fatal signal that this front end's handlers do not see still puts
  // the terminal back.
  AddSignalSafeExitProc(RestoreFromSignal);
  HubAdd(&kHooks);
  if (tty.inputOpen) IdleAddFd(in);
  TtySync(true);
  return true;
}

void TtySync(bool force) {
  if (!tty.running.load()) return;
  if (resized) {
    resized = 0;
    int rows, cols;
    TerminalSize(rows, cols);
    RendererReset(tty.renderer, rows, cols);
    force = true;
  }
  const int64_t now = NowMs();
  const uint64_t generation = ConsoleGeneration();
  // Writes straight into video memory do not move the generation: look at
  // the memory itself every frame time even when nothing else changed.
  if (!force && generation == tty.drawnGeneration && now - tty.lastCheckMs < kFrameMs) return;
  tty.drawnGeneration = generation;
  tty.lastCheckMs = now;
  tty.frame.clear();
  RenderFrame(tty.renderer, CurrentScreen(), tty.frame);
  if (BellCount() != tty.bellsShown) {
    tty.bellsShown = BellCount();
    tty.frame += '\a';
  }
  if (!tty.frame.empty()) {
    WriteAll(tty.out, tty.frame.data(), tty.frame.size());
    tty.lastDrawMs = now;
  }
}

void TtyStop() {
  if (!tty.running.exchange(false)) return;
  HubRemove(&kHooks);
  IdleRemoveFd(tty.in);
  // The last picture stays on the terminal for the sysop to read, even if
  // the screen was dark when the program ended.
  ScreenView v = CurrentScreen();
  v.refreshOn = true;
  tty.frame.clear();
  RenderFrame(tty.renderer, v, tty.frame);
  char leave[kLeaveBytes];
  tty.frame.append(leave, size_t(RenderLeave(RenderedLastRow(tty.renderer), leave)));
  WriteAll(tty.out, tty.frame.data(), tty.frame.size());
  KeyDecoderClose(tty.keys);  // libtermkey puts the keypad back
  if (tty.haveTermios) tcsetattr(tty.in, TCSANOW, &tty.saved);
}

void TtyInstallSignals() {
  static char altStack[64 * 1024];
  stack_t st{};
  st.ss_sp = altStack;
  st.ss_size = sizeof altStack;
  sigaltstack(&st, nullptr);
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTERM, SIGHUP, SIGINT};
  for (int sig : signals) {
    if (sigaction(sig, nullptr, &previous[sig]) != 0) continue;
    if (!(previous[sig].sa_flags & SA_SIGINFO) && previous[sig].sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_sigaction = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction sa = {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

void SetTerminationRequest(TerminationRequest handler) { terminationRequest.store(handler); }

}  // namespace pc
