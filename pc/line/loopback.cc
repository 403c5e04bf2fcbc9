// The loopback back end: the far end lives in memory and a test drives it.
#include "pc/line/loopback.h"

#include "pc/line/internal.h"

namespace pc {

// Carries bytes between a test and a line through two strings: incoming holds what the line has
// yet to read, sent gathers what the port wrote. The modem lines are plain flags. The struct does
// no locking, so the test's functions reach it through Drive, which holds the line's mutex and
// wakes its waiters.
struct LoopbackTransport : Transport {
  std::string incoming;  // sent by the test's caller, not yet read
  std::string sent;      // what the port sent
  bool carrier = true;
  bool ring = false;
  bool cts = true;
  bool dsr = true;
  bool hangUpOnDtr = true;
  bool dtr = true;
  bool rts = true;
  int dtrDrops = 0;

  bool Connect(std::string&) override { return true; }
  // With no descriptor to poll, WaitForCaller looks again every 5 ms at most.
  int ReadFd() const override { return -1; }
  int WriteFd() const override { return -1; }

  // An empty queue gives 0, not -1, so a lost caller shows only in the carrier. With "HELLO"
  // waiting and size 4, "HELL" is read and "O" stays.
  long Read(uint8_t* buffer, size_t size) override {
    size_t n = std::min(size, incoming.size());
    incoming.copy(reinterpret_cast<char*>(buffer), n);
    incoming.erase(0, n);
    return long(n);
  }

  long Send(const uint8_t* buffer, size_t size) override {
    sent.append(reinterpret_cast<const char*>(buffer), size);
    return long(size);
  }

  ModemLines Modem(bool connected) override {
    ModemLines m;
    m.carrier = connected && carrier;
    m.ring = ring;
    m.dsr = dsr;
    m.cts = cts;
    return m;
  }

  bool SetDtr(bool on) override {
    // Only a fall counts: off, off, on, off makes two drops. Raising DTR does not bring the
    // carrier back.
    if (dtr && !on) {
      ++dtrDrops;
      if (hangUpOnDtr) carrier = false;
    }
    dtr = on;
    return false;
  }

  void SetRts(bool on) override { rts = on; }
  void Close() override {}
};

// The cast is unchecked: the line must have come from WireLoopback.
LoopbackTransport* AsLoopback(Line* line) { return static_cast<LoopbackTransport*>(line->transport.get()); }

std::unique_ptr<Transport> MakeLoopbackTransport() { return std::make_unique<LoopbackTransport>(); }

Line* WireLoopback(int port) {
  Wiring w;
  w.kind = "loopback";
  w.detect = false;  // the test plays the caller's terminal itself
  Line* line = NewLine(port, w, MakeLoopbackTransport());
  RegisterLine(port, line);
  return line;
}

namespace {

// Runs fn on the far end under the line's lock, then tells the listener.
template <typename Fn>
void Drive(Line* line, bool notify, Fn fn) {
  {
    std::lock_guard<std::mutex> g(line->mu);
    fn(*AsLoopback(line));
    line->cv.notify_all();
  }
  // Called after the lock is released, since a listener that calls these functions would lock the
  // same mutex again.
  if (notify) NotifyInput(line);
}

}  // namespace

void LoopbackSend(Line* line, std::string_view bytes) {
  Drive(line, true, [&](LoopbackTransport& t) {
    t.incoming.append(bytes);
    ReadHostLocked(line);
  });
}

std::string LoopbackTake(Line* line) {
  // Flushed before Drive takes the lock, so that buffered output is in sent when the swap empties
  // it.
  LineFlush(line);
  std::string s;
  Drive(line, false, [&](LoopbackTransport& t) { s.swap(t.sent); });
  return s;
}

void LoopbackSetCarrier(Line* line, bool on) {
  Drive(line, true, [&](LoopbackTransport& t) { t.carrier = on; });
}

void LoopbackSetRing(Line* line, bool on) {
  Drive(line, true, [&](LoopbackTransport& t) { t.ring = on; });
}

void LoopbackSetCts(Line* line, bool on) {
  Drive(line, true, [&](LoopbackTransport& t) { t.cts = on; });
}

void LoopbackSetDsr(Line* line, bool on) {
  Drive(line, true, [&](LoopbackTransport& t) { t.dsr = on; });
}

void LoopbackSetHangUpOnDtr(Line* line, bool hangsUp) {
  // No notice is given: the setting matters only at the next fall of DTR.
  Drive(line, false, [&](LoopbackTransport& t) { t.hangUpOnDtr = hangsUp; });
}

bool LoopbackDtr(Line* line) {
  bool v;
  Drive(line, false, [&](LoopbackTransport& t) { v = t.dtr; });
  return v;
}

bool LoopbackRts(Line* line) {
  bool v;
  Drive(line, false, [&](LoopbackTransport& t) { v = t.rts; });
  return v;
}

int LoopbackDtrDrops(Line* line) {
  int v;
  // Reading does not reset the count, so compare two readings to measure one step.
  Drive(line, false, [&](LoopbackTransport& t) { v = t.dtrDrops; });
  return v;
}

}  // namespace pc
