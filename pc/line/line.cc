// The line record's procedures: the input queue, the output buffer, telnet
// and UTF-8 on the way, the reader thread, and the modem lines.
#include "pc/line/line.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/line/internal.h"

namespace pc {
namespace {

std::atomic<bool> gStepping{false};
std::atomic<int> gStallMs{kStallMs};

using Clock = std::chrono::steady_clock;

// Set while a thread has a gathering port hand its run over and then sends
// what waits itself (the reader, an idle wait): its writes set no timer.
thread_local bool tSendsAfter = false;

// The host took nothing of what waits: the stall begins now, unless it
// began already. REQUIRES: lock held.
void NoteNothingTakenLocked(Line* l) {
  if (l->stallSince == Clock::time_point{}) l->stallSince = Clock::now();
}

// Hands the host what it takes now, without waiting. REQUIRES: lock held.
void SendNowLocked(Line* l) {
  while (!l->out.empty() && l->connected && !l->closed) {
    const long n = l->transport->Send(reinterpret_cast<const uint8_t*>(l->out.data()), l->out.size());
    if (n <= 0) {
      if (n < 0) MarkGoneLocked(l);
      if (n == 0) NoteNothingTakenLocked(l);
      return;
    }
    l->out.erase(0, size_t(n));
    l->stallSince = {};
  }
}

void WakeReader(Line* l) {
  if (l->wakeFd >= 0) {
    uint64_t one = 1;
    ssize_t n = write(l->wakeFd, &one, sizeof one);
    (void)n;  // a full counter already wakes the reader
  }
}

// Typed ahead beyond the limit: dropped, as a full UART buffer drops it,
// so that the reader keeps reading and sees a hang-up behind it at once.
// REQUIRES: lock held.
void QueueInput(Line* l, std::string& bytes) {
  if (l->input.size() + bytes.size() > kInputLimit) bytes.resize(kInputLimit - std::min(kInputLimit, l->input.size()));
  if (bytes.empty()) return;
  l->input.insert(l->input.end(), bytes.begin(), bytes.end());
  l->cv.notify_all();
}

// Milliseconds until a held UTF-8 sequence is due to go as it stands; -1
// when none is held. REQUIRES: lock held.
long TypedDueInLocked(Line* l) {
  if (l->typedSince == Clock::time_point{}) return -1;
  const auto due = l->typedSince + std::chrono::milliseconds(gTypedHoldMs.load());
  return std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count());
}

// The held bytes go into the input as they are once they have waited their
// time; true when they went. REQUIRES: lock held.
bool ReleaseTypedLocked(Line* l) {
  if (TypedDueInLocked(l) != 0) return false;
  std::string bytes;
  codec::Cp437TypedRelease(l->typedIn, bytes);
  l->typedSince = {};
  QueueInput(l, bytes);
  return true;
}

// Received data bytes after telnet. What the caller's keys send is made
// here into what a PC terminal on a serial line sends, because every
// wiring's bytes pass here (socket, telnet, stdio, tty, the loopback)
// before either driver takes them, and the kit above sees one rule:
// - Enter is one CR: the LF or NUL that terminals and telnet clients send
//   after CR (CR LF, CR NUL) is dropped; an LF after anything else stays.
// - On a line that speaks code page 437, UTF-8 that a UTF-8 terminal types
//   becomes the code page 437 character where there is one (Cp437Typing).
// REQUIRES: lock held.
void AppendData(Line* l, const uint8_t* data, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    const bool enterTail = l->afterCr && (b == '\n' || b == 0);
    l->afterCr = b == '\r';
    if (enterTail) continue;
    if (l->terminal.utf8) {
      codec::Utf8Feed(l->utf8In, b, bytes);
    } else {
      codec::Cp437TypedFeed(l->typedIn, b, bytes);
    }
  }
  // A sequence begun and not yet whole goes as it stands once it has
  // waited gTypedHoldMs (ReleaseTypedLocked); the reader keeps that time,
  // also when an idle wait of the program's thread read the bytes.
  if (l->typedIn.count == 0) {
    l->typedSince = {};
  } else if (l->typedSince == Clock::time_point{}) {
    l->typedSince = Clock::now();
    if (l->threaded) WakeReader(l);
  }
  QueueInput(l, bytes);
}

void TelnetEvent(telnet_t*, telnet_event_t* ev, void* user) {
  Line* l = static_cast<Line*>(user);
  TerminalTelnetEvent(l, ev);
  switch (ev->type) {
    case TELNET_EV_DATA:
      AppendData(l, reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_SEND:
      if (!l->connected) break;
      if (l->out.empty()) l->outSince = Clock::now();
      l->out.append(ev->data.buffer, ev->data.size);
      // Replies to what the caller sends: a caller who asks faster than
      // the line can answer has them pile up without end. Once more than
      // kReplyLimit wait after what the host takes now, the caller is gone.
      if (l->receiving && l->out.size() > kReplyLimit) {
        SendNowLocked(l);
        if (l->out.size() > kReplyLimit) MarkGoneLocked(l);
      }
      break;
    default:
      break;
  }
}

// Hands buffered output to the host. While the host cannot take more it
// waits outside the lock, so the reader keeps reading meanwhile; with a
// limit (in milliseconds) it gives up after that long and drops the rest.
// Once the host has asked the program to end (a termination request) it
// waits no more: a caller who stopped reading must not keep the program
// from reaching its orderly end. The wait looks again every kRecheckMs, so
// that a thread whose poll no signal interrupts (the reader) sees it too.
constexpr int kRecheckMs = 200;

// A caller who has taken nothing of the waiting output for the stall limit
// is gone; true when that ended the connection now. REQUIRES: lock held.
bool StalledLocked(Line* l) {
  if (l->out.empty()) l->stallSince = {};
  if (l->out.empty() || !l->connected || l->closed || l->stallSince == Clock::time_point{}) return false;
  if (Clock::now() - l->stallSince < std::chrono::milliseconds(gStallMs.load())) return false;
  MarkGoneLocked(l);
  return true;
}

// Waits until fewer than `below` bytes are unsent (1: all of them).
void FlushLocked(Line* l, std::unique_lock<std::mutex>& lk, int limitMs = -1, size_t below = 1) {
  auto until = Clock::now() + std::chrono::milliseconds(limitMs);
  while (l->out.size() >= below) {
    if (!l->connected || l->closed) {
      l->out.clear();
      return;
    }
    long n = l->transport->Send(reinterpret_cast<const uint8_t*>(l->out.data()), l->out.size());
    if (n > 0) {
      l->out.erase(0, size_t(n));
      l->stallSince = {};
      continue;
    }
    if (n < 0) {
      MarkGoneLocked(l);
      continue;
    }
    NoteNothingTakenLocked(l);
    if (StalledLocked(l)) continue;
    int fd = l->transport->WriteFd();
    if (fd < 0 || PendingTerminationRequest() != 0) {
      l->out.clear();
      return;
    }
    int wait = kRecheckMs;
    if (limitMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        l->out.clear();
        return;
      }
      wait = std::min(int(left), kRecheckMs);
    }
    ++l->senders;
    lk.unlock();
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, wait);
    lk.lock();
    if (--l->senders == 0) l->cv.notify_all();
  }
}

// Releases the host resources once no sender waits on them. Without
// waiting (at the end of the program, perhaps from a signal that broke into
// a sender) a line with a waiting sender is only marked closed.
void ReleaseLocked(Line* l, std::unique_lock<std::mutex>& lk, bool wait = true) {
  if (wait) l->cv.wait(lk, [l] { return l->senders == 0; });
  if (l->closed) return;
  l->closed = true;
  l->connected = false;
  l->cv.notify_all();
  if (l->senders > 0) return;
  if (l->idleFd) {
    IdleRemoveFd(l->transport->ReadFd());
    l->idleFd = false;
  }
  l->transport->Close();
}

// What the reader's wait set asks of the read descriptor: input and hang-up
// unless an idle wait of the program's thread watches for them itself, and
// room to send while the reader waits for it. REQUIRES: lock held.
void UpdateReaderEventsLocked(Line* l) {
  if (l->epollFd < 0) return;
  const uint32_t events = (l->idleWatchers > 0 ? 0u : uint32_t(EPOLLIN | EPOLLRDHUP)) |
                          (l->readerWantsOut ? uint32_t(EPOLLOUT) : 0u);
  if (events == l->readerEvents) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = l->transport->ReadFd();
  if (epoll_ctl(l->epollFd, EPOLL_CTL_MOD, ev.data.fd, &ev) == 0) l->readerEvents = events;
}

void Drain(int fd) {
  uint64_t v;
  ssize_t n = read(fd, &v, sizeof v);
  (void)n;
}

// What the reader's wait found at the host.
enum class HostReady { None, Input, Ended };  // Ended: a hang-up (or an error) was seen as well

// The reader's wait: until it is woken, the late-output timer fires, the
// host has something for it (input or a hang-up; room to send with
// wantOut), or the timeout (-1: none) has passed.
// REQUIRES: lock held; it is released while waiting.
HostReady ReaderWait(Line* l, std::unique_lock<std::mutex>& lk, bool wantOut, int timeout) {
  const int rfd = l->transport->ReadFd();
  HostReady host = HostReady::None;
  auto note = [&host](bool ready, bool ended) {
    if (ended) host = HostReady::Ended;
    else if (ready && host == HostReady::None) host = HostReady::Input;
  };
  if (l->epollFd >= 0) {
    l->readerWantsOut = wantOut;
    UpdateReaderEventsLocked(l);
    lk.unlock();
    epoll_event ev[3];
    const int r = epoll_wait(l->epollFd, ev, 3, timeout);
    for (int i = 0; i < r; ++i) {
      if (ev[i].data.fd == l->wakeFd || ev[i].data.fd == l->lateFd) Drain(ev[i].data.fd);
      else note(true, ev[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR));
    }
  } else {
    lk.unlock();
    pollfd p[3] = {{l->wakeFd, POLLIN, 0},
                   {l->lateFd, POLLIN, 0},
                   {rfd, short(POLLIN | POLLRDHUP | (wantOut ? POLLOUT : 0)), 0}};
    const int r = poll(p, 3, timeout);
    if (r > 0 && (p[0].revents & POLLIN)) Drain(l->wakeFd);
    if (r > 0 && (p[1].revents & POLLIN)) Drain(l->lateFd);
    if (r > 0) note(p[2].revents & POLLIN, p[2].revents & (POLLRDHUP | POLLHUP | POLLERR));
  }
  lk.lock();
  return host;
}

// A gathering port's run has waited kLateFlushMs. REQUIRES: lock held.
bool GatheredDueLocked(Line* l) {
  return l->gatherer && l->gatheredSince != Clock::time_point{} &&
         Clock::now() >= l->gatheredSince + std::chrono::milliseconds(kLateFlushMs);
}

// Has a gathering port hand over its run, at once. REQUIRES: no lock held.
void TakeGathered(Line* l) {
  LineGatherer gather;
  void* context;
  {
    std::lock_guard<std::mutex> g(l->mu);
    gather = l->gatherer;
    context = l->gathererContext;
    l->gatheredSince = {};
  }
  if (gather) gather(context, true);
}

// The reader thread: reads the host whenever it has something (a hang-up
// included), hands late output over as the host takes it, and notices a
// caller who takes nothing for the stall limit. It never waits on output.
void ReaderMain(Line* l) {
  std::unique_lock<std::mutex> lk(l->mu);
  while (!l->stopping && l->connected) {
    int timeout = -1;
    bool wantOut = false;
    // Unsent output and a port's gathered run are both due kLateFlushMs
    // after they began; the earlier of the two sets the wait, rounded up so
    // that the reader does not spin through the last fraction of it.
    Clock::time_point since = l->gatheredSince;
    if (!l->out.empty() && (since == Clock::time_point{} || l->outSince < since)) since = l->outSince;
    if (since != Clock::time_point{}) {
      auto due = since + std::chrono::milliseconds(kLateFlushMs);
      auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
      wantOut = left <= 0 && !l->out.empty();
      timeout = left > 0 ? int(left) : wantOut ? kRecheckMs : 0;
    }
    const long typedDue = TypedDueInLocked(l);
    if (typedDue >= 0 && (timeout < 0 || typedDue < timeout)) timeout = int(typedDue);
    const HostReady host = ReaderWait(l, lk, wantOut, timeout);
    if (l->stopping) break;
    bool changed = TerminalWindowLocked(l);
    if (host != HostReady::None && ReadReadyLocked(l, host == HostReady::Ended)) changed = true;
    if (ReleaseTypedLocked(l)) changed = true;
    if (GatheredDueLocked(l)) {
      // The port's run has waited its time: it goes to the host now. A
      // port that handed something over may have begun a run meanwhile,
      // so the line looks again after as long.
      l->gatheredSince = {};
      const LineGatherer gather = l->gatherer;
      void* const context = l->gathererContext;
      lk.unlock();
      tSendsAfter = true;
      const bool again = gather(context, false);
      tSendsAfter = false;
      lk.lock();
      if (l->stopping) break;
      if (again && l->gatheredSince == Clock::time_point{}) l->gatheredSince = Clock::now();
      SendNowLocked(l);
      if (!l->connected) changed = true;
    }
    if (!l->out.empty() && Clock::now() >= l->outSince + std::chrono::milliseconds(kLateFlushMs)) {
      SendNowLocked(l);
      if (!l->connected) changed = true;
    }
    if (StalledLocked(l)) changed = true;
    if (changed) {
      lk.unlock();
      NotifyInput(l);
      lk.lock();
    }
  }
  if (!l->stopping) ReleaseLocked(l, lk);
  lk.unlock();
  uint64_t one = 1;
  ssize_t n = write(l->doneFd, &one, sizeof one);
  (void)n;
}

// Output began to wait: the reader sends it kLateFlushMs from now unless the
// program has by then. REQUIRES: lock held, a reader thread.
void LateFlushFromNowLocked(Line* l) {
  if (l->lateFd < 0) {
    WakeReader(l);
    return;
  }
  // A port's run that gathers is due first, and the reader wakes for it no
  // later (LineNoteGathered): it then sees this output's time as well.
  if (l->gatheredSince != Clock::time_point{}) return;
  itimerspec t{};
  t.it_value.tv_nsec = long(kLateFlushMs) * 1000000;
  timerfd_settime(l->lateFd, 0, &t, nullptr);
}

// A single byte (the UART's, a transmit call) by a compare; a block (the
// FOSSIL driver's block write) by memchr.
bool HasIac(std::string_view data) {
  if (data.size() == 1) return data[0] == '\xFF';
  return std::memchr(data.data(), 0xFF, data.size()) != nullptr;
}

void EncodeLocked(Line* l, std::string_view bytes) {
  if (!l->connected || l->closed) return;
  if (l->out.empty()) l->outSince = Clock::now();
  bool wasEmpty = l->out.empty();
  if (l->terminal.modern && BrightColoursTouch(l->terminal.bright, bytes)) {
    l->brightOut.clear();
    AddBrightColours(l->terminal.bright, bytes, l->brightOut);
    bytes = l->brightOut;
  }
  if (l->terminal.utf8) {
    // UTF-8 has no byte 0xFF, so telnet has nothing to double: the text
    // goes into the buffer as it is encoded, without a copy in between.
    codec::AppendCp437TextAsUtf8(bytes, l->out);
  } else if (l->telnet && HasIac(bytes)) {
    // Telnet only doubles IAC (0xFF) in data: bytes without one go out as
    // they are, without a trip through the protocol's send callback.
    telnet_send(l->telnet, bytes.data(), bytes.size());
  } else {
    l->out.append(bytes);
  }
  if (wasEmpty && !l->out.empty() && l->threaded && !l->answerDue && !tSendsAfter) LateFlushFromNowLocked(l);
}

// A write never waits while the line is not full: what the host does not
// take now goes later. The ports wait in their own loops while it is full
// (LineOutputFull), with the session going on; a writer that does not look
// waits for room beyond kOutputHardLimit (no longer than the stall limit,
// after which the caller is gone).
void WriteLocked(Line* l, std::unique_lock<std::mutex>& lk, std::string_view bytes) {
  EncodeLocked(l, bytes);
  if (l->answerDue) {
    // The first write after an idle wait brought input (an echo, the
    // answer to a key) goes at once instead of at the next poll.
    l->answerDue = false;
    SendNowLocked(l);
    if (!l->out.empty() && l->threaded) LateFlushFromNowLocked(l);
  }
  if (l->out.size() >= kOutputFlushAt) SendNowLocked(l);
  if (l->out.size() >= kOutputHardLimit) FlushLocked(l, lk, -1, kOutputHardLimit);
}

void Write(Line* l, std::string_view bytes) {
  std::unique_lock<std::mutex> lk(l->mu);
  WriteLocked(l, lk, bytes);
}

// REQUIRES: lock held.
LineState StatusLocked(Line* l) {
  if (!l->threaded) ReadHostLocked(l);
  StalledLocked(l);
  LineState s;
  s.modem = l->transport->Modem(l->connected && !l->closed);
  s.available = l->input.size();
  s.pendingOutput = l->out.size();
  s.outputFull = l->out.size() >= kOutputLimit;
  return s;
}

// The reader's wait set; none where the read descriptor cannot be in one
// (a regular file as standard input), and the reader then polls.
void OpenReaderWaitSet(Line* l, int rfd) {
  l->epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (l->epollFd < 0) return;
  bool ok = true;
  for (int fd : {l->wakeFd, l->lateFd}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ok = ok && fd >= 0 && epoll_ctl(l->epollFd, EPOLL_CTL_ADD, fd, &ev) == 0;
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = rfd;
  ok = ok && epoll_ctl(l->epollFd, EPOLL_CTL_ADD, rfd, &ev) == 0;
  if (!ok) {
    close(l->epollFd);
    l->epollFd = -1;
    return;
  }
  l->readerEvents = ev.events;
}

// The program's thread is about to wait idle, so it has sent all it had
// to say for now: what its port gathered and what waits go to the host at
// once rather than when their time is up (a key's echo through the UART,
// which writes it byte by byte). Not while the host takes nothing: the
// reader waits for room then. REQUIRES: lock held; it is released while
// the port hands its run over.
void SendBeforeIdleLocked(Line* l, std::unique_lock<std::mutex>& lk) {
  if (!l->threaded || !l->connected || l->closed || l->stopping || l->stallSince != Clock::time_point{}) return;
  const bool wasEmpty = l->out.empty();
  const bool run = l->gatheredSince != Clock::time_point{} && l->out.size() < kOutputLimit;
  if (run) {
    // As the reader does when the run is due; should the port pass (the
    // reader's hand-off is under way), the reader looks again after it.
    l->gatheredSince = {};
    const LineGatherer gather = l->gatherer;
    void* const context = l->gathererContext;
    lk.unlock();
    tSendsAfter = true;
    gather(context, false);
    tSendsAfter = false;
    lk.lock();
  }
  if (!l->out.empty()) SendNowLocked(l);
  if (wasEmpty && !l->out.empty()) {
    LateFlushFromNowLocked(l);
  } else if (run && l->out.empty() && l->gatheredSince == Clock::time_point{} && l->lateFd >= 0) {
    // Nothing is due any more: the timer that the run set would wake the
    // reader for nothing.
    const itimerspec off{};
    timerfd_settime(l->lateFd, 0, &off, nullptr);
  }
}

// The line as an idle watch (pc/dos/idle.h): while the program's thread
// waits idle, it watches the read descriptor and reads what arrives
// itself, and the reader leaves input alone meanwhile; a key then wakes
// that thread alone. Not for a line with a listener (the UART), whose
// events come from the reader.
int ArmIdleWatch(void* context) {
  Line* l = static_cast<Line*>(context);
  std::unique_lock<std::mutex> g(l->mu);
  SendBeforeIdleLocked(l, g);
  if (!l->threaded || l->epollFd < 0 || !l->connected || l->closed || l->stopping || l->listener) return -1;
  ++l->idleWatchers;
  UpdateReaderEventsLocked(l);
  return l->transport->ReadFd();
}

void DisarmIdleWatch(void* context, bool ready) {
  Line* l = static_cast<Line*>(context);
  std::lock_guard<std::mutex> g(l->mu);
  if (l->idleWatchers > 0) --l->idleWatchers;
  // What the input called for (telnet's answers) goes at once, as the
  // reader sends it: the wait may be one after which nobody polls the port.
  // What the program writes next answers what it waited for (an echo): it
  // goes at once too, not at the next poll.
  if (ready && ReadHostLocked(l)) {
    SendNowLocked(l);
    l->answerDue = !l->input.empty();
  }
  UpdateReaderEventsLocked(l);
}

}  // namespace

void SetLineStepping(bool stepped) { gStepping = stepped; }
bool LineStepping() { return gStepping; }

Line* NewLine(int port, const Wiring& wiring, std::unique_ptr<Transport> transport) {
  Line* l = new Line;
  l->port = port;
  l->wiring = wiring;
  l->transport = std::move(transport);
  // The wiring's encoding holds from the start; CHARSET and detect may
  // choose another only where it fixes none.
  if (wiring.utf8 || wiring.cp437) {
    l->terminal.forced = true;
    l->terminal.utf8 = wiring.utf8;
    l->terminal.modern = wiring.utf8;  // a terminal that speaks UTF-8 is one of today
    l->terminal.choice = EncodingChoice::Wiring;
  }
  return l;
}

// The first telnet command in what a passive line's peer sent (IAC and a
// negotiation or subnegotiation), or size when there is none.
size_t FirstTelnetCommand(const uint8_t* data, size_t size) {
  for (const uint8_t* p = data; (p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, size - size_t(p - data))));
       ++p) {
    if (p + 1 < data + size && p[1] >= TELNET_SB && p[1] <= TELNET_DONT) return size_t(p - data);
  }
  return size;
}

void ReceiveFromHost(Line* l, const uint8_t* data, size_t size) {
  if (l->telnetAwaited) {
    const size_t at = FirstTelnetCommand(data, size);
    if (at == size) {
      AppendData(l, data, size);
      TerminalAfterReceive(l, data, size);
      return;
    }
    // The peer speaks telnet: what came before its command was data.
    AppendData(l, data, at);
    BeginTelnetLocked(l, false);
    data += at;
    size -= at;
  }
  if (l->telnet) {
    l->receiving = true;
    telnet_recv(l->telnet, reinterpret_cast<const char*>(data), size);
    l->receiving = false;
  } else {
    AppendData(l, data, size);
  }
  TerminalAfterReceive(l, data, size);
}

void FlushOutputLocked(Line* l, std::unique_lock<std::mutex>& lk) { FlushLocked(l, lk); }

short WaitUnlessTerminated(int fd, short events, int timeoutMs) {
  // A request noted before the poll keeps its descriptor readable: none is
  // missed between the look and the wait.
  if (PendingTerminationRequest() != 0) return 0;
  pollfd p[2];
  nfds_t n = 0;
  if (fd >= 0) p[n++] = pollfd{fd, events, 0};
  const int request = TerminationRequestFd();
  if (request >= 0) p[n++] = pollfd{request, POLLIN, 0};
  if (poll(n > 0 ? p : nullptr, n, timeoutMs) <= 0 || fd < 0) return 0;
  return p[0].revents;
}

void BeginTelnetLocked(Line* l, bool offer) {
  l->telnetAwaited = false;
  l->telnet = telnet_init(TelnetOptions(l->wiring), TelnetEvent, 0, l);
  if (!offer) return;
  l->outSince = Clock::now();
  telnet_negotiate(l->telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(l->telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(l->telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(l->telnet, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(l->telnet, TELNET_DO, TELNET_TELOPT_BINARY);
}

namespace {

// Reads what the host has. With `untilShort` a read that fills less than
// the buffer ends it: the host had no more when it was read.
bool ReadHost(Line* l, bool untilShort) {
  if (!l->connected || l->closed) return false;
  // A line without a reader thread looks at its terminal's size here.
  bool changed = !l->threaded && TerminalWindowLocked(l);
  uint8_t buf[4096];
  // Read on even with the input queue full (the excess is dropped), so that
  // a hang-up behind typed-ahead input is seen at once; a bounded amount
  // each time, so that the lock is not held for long.
  for (int reads = 0; reads < 64 && l->connected; ++reads) {
    long n = l->transport->Read(buf, sizeof buf);
    if (n > 0) {
      ReceiveFromHost(l, buf, size_t(n));
      changed = true;
      if (untilShort && size_t(n) < sizeof buf) break;
      continue;
    }
    if (n < 0) {
      MarkGoneLocked(l);
      changed = true;
    }
    break;
  }
  if (ReleaseTypedLocked(l)) changed = true;
  return changed;
}

}  // namespace

bool ReadHostLocked(Line* l) { return ReadHost(l, false); }

bool ReadReadyLocked(Line* l, bool ended) {
  // A wait that saw no hang-up: a short read took all there was, and
  // anything that came after it (a hang-up too) shows at the next wait at
  // once. One that saw it reads on to it, so that it is noticed now,
  // however much input came before it.
  return ReadHost(l, !ended);
}

void MarkGoneLocked(Line* l) {
  if (!l->connected) return;
  l->connected = false;
  l->out.clear();
  // Typed ahead before the hang-up: no caller is there to answer it.
  l->input.clear();
  l->transport->HangUp();
  l->cv.notify_all();
  if (l->threaded) {
    WakeReader(l);  // the reader thread releases the host
  } else if (l->senders == 0) {
    if (l->idleFd) {
      IdleRemoveFd(l->transport->ReadFd());
      l->idleFd = false;
    }
    l->transport->Close();
    l->closed = true;
  }
}

void NotifyInput(Line* l) {
  LineListener listener;
  void* context;
  {
    std::lock_guard<std::mutex> g(l->mu);
    listener = l->listener;
    context = l->listenerContext;
  }
  if (listener && !gStepping) listener(context);
  IdleWake();
}

bool LineConnect(Line* l) {
  std::lock_guard<std::mutex> once(l->connectMu);
  {
    std::lock_guard<std::mutex> g(l->mu);
    if (l->connectTried) return l->connected;
  }
  std::string error;
  bool ok = l->transport->Connect(error);
  std::unique_lock<std::mutex> lk(l->mu);
  l->connectTried = true;
  l->connectTriedFlag.store(true, std::memory_order_release);
  if (!ok) {
    // The program reports it (the kit as a start-up error), where its
    // messages go.
    const std::string named = l->namedBy.empty() ? "MOLVAN_COM" + std::to_string(l->port) : l->namedBy;
    l->connectError = named + ": " + error;
    l->transport->Close();
    l->closed = true;
    return false;
  }
  l->connected = true;
  if (l->format.speed != 0) l->transport->ApplyFormat(l->format);
  if (l->transport->SpeaksTelnet()) {
    // A passive socket (a board's, handed over) speaks no telnet of its own
    // until the peer does.
    if (l->wiring.passive && !l->wiring.telnet) {
      l->telnetAwaited = true;
    } else {
      BeginTelnetLocked(l, true);
      FlushLocked(l, lk);
    }
  }
  StartTerminalLocked(l, lk);
  int rfd = l->transport->ReadFd();
  if (rfd >= 0 && l->connected) {
    if (!gStepping) {
      l->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      l->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      l->lateFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
      OpenReaderWaitSet(l, rfd);
      l->transport->SetWakeFd(l->wakeFd);
      if (l->terminal.followsTerminal) FollowTerminalWindow(l, l->wakeFd);
      l->threaded = true;
      // Signals go to the program's own thread, never to a reader.
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &old);
      l->reader = std::thread(ReaderMain, l);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    } else {
      IdleAddFd(rfd);
      l->idleFd = true;
    }
  }
  const bool connected = l->connected;
  // Registered without the line's lock: an idle wait takes the watches'
  // lock first, then the line's.
  const bool watch = l->epollFd >= 0 && !l->idleWatch;
  l->idleWatch = l->idleWatch || watch;
  lk.unlock();
  if (watch) IdleAddWatch(l, ArmIdleWatch, DisarmIdleWatch);
  return connected;
}

bool LineConnectTried(Line* l) { return l->connectTriedFlag.load(std::memory_order_acquire); }

std::string LineConnectError(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  return l->connectError;
}

void LineSetListener(Line* l, LineListener listener, void* context) {
  std::lock_guard<std::mutex> g(l->mu);
  l->listener = listener;
  l->listenerContext = context;
}

size_t LineAvailable(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  if (!l->threaded && l->input.empty()) ReadHostLocked(l);
  return l->input.size();
}

int LineTake(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  if (!l->threaded && l->input.empty()) ReadHostLocked(l);
  if (l->input.empty()) return -1;
  int b = l->input.front();
  l->input.pop_front();
  if (l->threaded && l->input.size() == kInputLimit - 1) WakeReader(l);
  return b;
}

int LinePeek(Line* l) {
  std::unique_lock<std::mutex> lk(l->mu);
  SendNowLocked(l);
  if (!l->threaded && l->input.empty()) ReadHostLocked(l);
  return l->input.empty() ? -1 : l->input.front();
}

bool LineWaitInput(Line* l) {
  std::unique_lock<std::mutex> lk(l->mu);
  for (;;) {
    SendNowLocked(l);
    StalledLocked(l);
    if (!l->threaded) ReadHostLocked(l);
    if (!l->input.empty()) return true;
    if (!l->connected || l->closed) return false;
    if (!l->transport->Modem(true).carrier) return false;
    int rfd = l->transport->ReadFd();
    if (l->threaded || rfd < 0) {
      l->cv.wait(lk);
    } else {
      // Output goes on while waiting; a caller who takes none of it is
      // noticed when the stall limit is up.
      const bool out = !l->out.empty();
      lk.unlock();
      pollfd p{rfd, short(POLLIN | POLLRDHUP | (out ? POLLOUT : 0)), 0};
      poll(&p, 1, out ? kRecheckMs : -1);
      lk.lock();
    }
  }
}

void LinePurgeInput(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  bool wasFull = l->input.size() >= kInputLimit;
  l->input.clear();
  if (wasFull && l->threaded) WakeReader(l);
}

void LineWrite(Line* l, uint8_t byte) {
  char c = char(byte);
  Write(l, std::string_view(&c, 1));
}

void LineWrite(Line* l, std::string_view bytes) { Write(l, bytes); }

size_t LineWriteUpTo(Line* l, std::string_view bytes) {
  std::unique_lock<std::mutex> lk(l->mu);
  if (!l->connected || l->closed) return bytes.size();  // a gone line takes all, as it drops all
  // What waits goes to the host first only when the block would not fit:
  // otherwise it gathers up to kOutputFlushAt, as every write does.
  if (l->out.size() + bytes.size() > kOutputLimit) SendNowLocked(l);
  if (StalledLocked(l)) return bytes.size();
  const size_t room = l->out.size() < kOutputLimit ? kOutputLimit - l->out.size() : 0;
  const size_t n = std::min(room, bytes.size());
  if (n > 0) WriteLocked(l, lk, bytes.substr(0, n));
  return n;
}

void LineFlush(Line* l) {
  TakeGathered(l);
  std::unique_lock<std::mutex> lk(l->mu);
  FlushLocked(l, lk);
}

void LinePurgeOutput(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  l->out.clear();
}

size_t LinePendingOutput(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  return l->out.size();
}

bool LineOutputFull(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  StalledLocked(l);
  return l->out.size() >= kOutputLimit;
}

bool LineWriteFull(Line* l, uint8_t byte) {
  std::unique_lock<std::mutex> lk(l->mu);
  char c = char(byte);
  WriteLocked(l, lk, std::string_view(&c, 1));
  StalledLocked(l);
  return l->out.size() >= kOutputLimit;
}

bool LineWriteRunFull(Line* l, std::string_view run) {
  std::unique_lock<std::mutex> lk(l->mu);
  WriteLocked(l, lk, run);
  StalledLocked(l);
  return l->out.size() >= kOutputLimit;
}

bool LineSetGatherer(Line* l, LineGatherer gather, void* context) {
  std::lock_guard<std::mutex> g(l->mu);
  if (!l->threaded) return false;
  l->gatherer = gather;
  l->gathererContext = context;
  if (!gather) l->gatheredSince = {};
  return true;
}

void LineNoteGathered(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  if (!l->gatherer || l->gatheredSince != Clock::time_point{}) return;
  l->gatheredSince = Clock::now();
  // With output waiting the reader wakes for it in any case, no later than
  // the run is due; otherwise the timer wakes it when the run is due (the
  // run has often gone by then, with the program's next idle wait).
  if (!l->out.empty() || !l->threaded) return;
  if (l->lateFd < 0) {
    WakeReader(l);
    return;
  }
  itimerspec t{};
  t.it_value.tv_nsec = long(kLateFlushMs) * 1000000;
  timerfd_settime(l->lateFd, 0, &t, nullptr);
}

void SetLineStallLimit(int ms) { gStallMs = ms > 0 ? ms : kStallMs; }

ModemLines LineModem(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  if (!l->threaded) ReadHostLocked(l);
  StalledLocked(l);
  return l->transport->Modem(l->connected && !l->closed);
}

LineState LineStatus(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  return StatusLocked(l);
}

LineState LineWriteStatus(Line* l, uint8_t byte) {
  std::unique_lock<std::mutex> lk(l->mu);
  char c = char(byte);
  WriteLocked(l, lk, std::string_view(&c, 1));
  return StatusLocked(l);
}

void LineSetDtr(Line* l, bool on) {
  std::unique_lock<std::mutex> lk(l->mu);
  if (l->dtr == on) return;
  l->dtr = on;
  if (!l->connected || l->closed) return;
  if (l->transport->SetDtr(on) && !on) {
    // What the port sent before the hang-up (the goodbye text) has left the
    // UART already, as a modem passes on what it got before it drops the
    // call: it goes to the caller before the connection ends. A caller who
    // reads nothing holds the hang-up up no longer than a close.
    FlushLocked(l, lk, kCloseFlushMs);
    MarkGoneLocked(l);
  }
}

void LineSetRts(Line* l, bool on) {
  std::lock_guard<std::mutex> g(l->mu);
  if (l->rts == on) return;
  l->rts = on;
  if (l->connected && !l->closed) l->transport->SetRts(on);
}

void LineSetFormat(Line* l, const LineFormat& format) {
  std::lock_guard<std::mutex> g(l->mu);
  if (l->format == format) return;
  l->format = format;
  if (l->connected && !l->closed && format.speed != 0) l->transport->ApplyFormat(format);
}

LineFormat LineGetFormat(Line* l) {
  std::lock_guard<std::mutex> g(l->mu);
  return l->format;
}

bool LinePoll(Line* l) {
  std::unique_lock<std::mutex> lk(l->mu);
  bool changed = !l->threaded && ReadHostLocked(l);
  SendNowLocked(l);
  if (StalledLocked(l)) changed = true;
  return changed;
}

void CloseLine(Line* l) {
  // What a gathering port holds goes out with the rest.
  TakeGathered(l);
  std::unique_lock<std::mutex> lk(l->mu);
  // A caller who stopped reading must not keep the program from ending.
  FlushLocked(l, lk, kCloseFlushMs);
  l->connectTried = true;
  l->connectTriedFlag.store(true, std::memory_order_release);
  l->stopping = true;
  bool joined = true;
  if (l->threaded && l->reader.joinable()) {
    WakeReader(l);
    lk.unlock();
    // The reader may be stuck behind the CPU of a thread that a signal
    // interrupted on its way out: give it a moment, then leave it.
    pollfd p{l->doneFd, POLLIN, 0};
    if (l->reader.get_id() != std::this_thread::get_id() && poll(&p, 1, kReaderEndMs) > 0) {
      l->reader.join();
    } else {
      l->reader.detach();
      l->readerLeft = true;
      joined = false;
    }
    lk.lock();
  }
  if (joined && l->connected && !l->closed && l->senders == 0) l->transport->Finish();
  ReleaseLocked(l, lk, false);
  if (joined && l->wakeFd >= 0) {
    l->transport->SetWakeFd(-1);
    if (l->terminal.followsTerminal) FollowTerminalWindow(l, -1);
    for (int* fd : {&l->wakeFd, &l->doneFd, &l->lateFd, &l->epollFd}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
}

}  // namespace pc
