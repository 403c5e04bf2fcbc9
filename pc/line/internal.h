// Inside pc/line: the line record and the host back ends ("transports")
// that it drives. Socket, stdio, tty and loopback are each one Transport;
// the record above them holds what every line shares (telnet, the code
// page, the queues, the modem lines), so a port sees the same line
// whatever is wired. Only pc/line's own files and tests include this; it
// brings in libtelnet.
#pragma once

#include <stddef.h>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pc/line/cp437.h"
#include "pc/line/line.h"
#include "pc/line/terminal_state.h"

namespace pc {

// A host back end: how bytes and modem lines reach the host. Every call but
// Connect is made with the line's lock held and must not wait.
struct Transport {
  virtual ~Transport() = default;
  // Makes the connection; may wait (listen). False with a reason.
  virtual bool Connect(std::string& error) = 0;
  // Descriptors to wait on for input and for room to send; -1 for none.
  virtual int ReadFd() const = 0;
  virtual int WriteFd() const = 0;
  // Bytes read without waiting; 0 when nothing is there now, -1 when the
  // connection is gone.
  virtual long Read(uint8_t* buffer, size_t size) = 0;
  // Bytes taken without waiting; 0 when the host cannot take any now (wait
  // for WriteFd), -1 when the connection is gone.
  virtual long Send(const uint8_t* buffer, size_t size) = 0;
  // The modem lines, given whether the line is still connected.
  virtual ModemLines Modem(bool connected) = 0;
  // True when dropping DTR ends the connection.
  virtual bool SetDtr(bool on) = 0;
  virtual void SetRts(bool) {}
  virtual void ApplyFormat(const LineFormat&) {}
  // Ends the connection so that a waiting reader wakes (a hang-up).
  virtual void HangUp() {}
  // Before the host resources go at the end: ends the sending side after
  // what was sent and takes what the far end still sends for a moment, so
  // that closing with input unread does not reset the connection and cost
  // the far end the last output it has not read yet.
  virtual void Finish() {}
  // Releases the host resources (without ending a passed-in connection).
  virtual void Close() = 0;
  // The descriptor that wakes the line's reader thread (for signals).
  virtual void SetWakeFd(int) {}
  // Whether telnet is spoken (a socket without the raw option).
  virtual bool SpeaksTelnet() const { return false; }
  // The size of the terminal the line is (stdio or a device that is a
  // terminal); false where there is none.
  virtual bool WindowSize(int& /*columns*/, int& /*rows*/) { return false; }
};

std::unique_ptr<Transport> MakeSocketTransport(const Wiring& wiring);
std::unique_ptr<Transport> MakeStdioTransport(int inFd, int outFd);
std::unique_ptr<Transport> MakeTtyTransport(const std::string& device);
std::unique_ptr<Transport> MakeLoopbackTransport();

// The termios speed code for a line speed: the fastest standard speed that
// does not exceed it.
unsigned int TermiosSpeed(long speed);

// The loopback back end's far end, reached through the line's transport.
struct LoopbackTransport;
LoopbackTransport* AsLoopback(Line* line);

constexpr size_t kInputLimit = 64 * 1024;   // typed-ahead input beyond this is dropped
constexpr size_t kOutputLimit = 64 * 1024;  // the line is full (a port's transmitter busy) from here
constexpr size_t kOutputHardLimit = 2 * kOutputLimit;  // a writer that ignores it waits beyond this
constexpr size_t kReplyLimit = 64 * 1024;   // telnet replies beyond this are a lost caller
constexpr int kStallMs = 60 * 1000;         // a caller who takes no byte this long is gone
constexpr size_t kOutputFlushAt = 49152;    // output is sent once this much gathered
constexpr int kLateFlushMs = 2;             // output is sent this long after its first byte
constexpr int kTypedHoldMs = 100;           // a UTF-8 sequence begun waits this long for its rest
// The wait in use: kTypedHoldMs; a test that must not depend on how fast it
// runs makes it longer.
inline std::atomic<int> gTypedHoldMs{kTypedHoldMs};
constexpr int kCloseFlushMs = 3000;         // the last output may take this long at close
constexpr int kReaderEndMs = 1000;          // and the reader thread this long to end

struct Line {
  int port = 0;
  Wiring wiring;
  std::string namedBy;           // what named the wiring, for messages; empty: MOLVAN_COM<port>
  std::unique_ptr<Transport> transport;

  std::mutex connectMu;          // one connection attempt at a time
  std::mutex mu;                 // everything below
  std::condition_variable cv;    // input arrived, carrier gone, a sender finished

  bool connectTried = false;
  std::string connectError;      // why the one attempt failed, with what named the wiring
  // connectTried, readable without the lock (set with it held).
  std::atomic<bool> connectTriedFlag{false};
  bool connected = false;        // the connection is up (sockets, stdio, tty)
  bool closed = false;           // host resources released
  bool stopping = false;         // the reader thread is asked to end

  std::deque<uint8_t> input;     // received, decoded bytes
  std::string out;               // encoded bytes for the host
  std::chrono::steady_clock::time_point outSince;  // when out stopped being empty
  // Since when the host has taken nothing of out (the epoch while it
  // takes what it is given): output waiting longer than the stall limit is
  // a caller gone.
  std::chrono::steady_clock::time_point stallSince;
  bool receiving = false;        // inside telnet_recv: what it sends are replies
  bool answerDue = false;        // an idle wait brought input: the next write goes at once
  int senders = 0;               // threads waiting for room outside the lock

  bool dtr = true;
  bool rts = true;
  LineFormat format;

  telnet_t* telnet = nullptr;
  bool telnetAwaited = false;    // passive: telnet begins with the peer's first command
  bool afterCr = false;          // the last received data byte was CR
  codec::Utf8Decoder utf8In;
  codec::Cp437Typing typedIn;    // UTF-8 typed at a code page 437 line
  std::chrono::steady_clock::time_point typedSince;  // since when typedIn holds bytes
  TerminalState terminal;        // encoding, names and window of the caller's terminal
  std::string brightOut;         // output with the bright colour codes added (scratch)

  std::thread reader;
  bool threaded = false;
  bool readerLeft = false;       // the reader thread was left running at close
  int wakeFd = -1;               // eventfd that wakes the reader thread
  // The reader's wait set (epoll): wakeFd, lateFd and the read descriptor;
  // -1 where the read descriptor cannot be in one (a regular file), and the
  // reader then polls.
  int epollFd = -1;
  // A timer that wakes the reader when output buffered since outSince is
  // due to go (kLateFlushMs), armed by the writer instead of a wake-up, so
  // that output the program sends on itself costs the reader nothing.
  int lateFd = -1;
  uint32_t readerEvents = 0;     // what the wait set asks of the read descriptor now
  bool readerWantsOut = false;   // the reader waits for room to send
  // Idle waits of the program's thread that watch the read descriptor
  // themselves (pc/dos/idle.h): meanwhile the reader does not wait for
  // input, so that a key wakes one thread, not the reader and then that one.
  int idleWatchers = 0;
  bool idleWatch = false;        // registered as an idle watch
  int doneFd = -1;               // eventfd the reader thread signals as it ends
  bool idleFd = false;           // the read descriptor is registered with idle

  LineListener listener = nullptr;
  void* listenerContext = nullptr;

  // The port that gathers runs (LineSetGatherer), and since when its run
  // waits (the epoch while none does).
  LineGatherer gatherer = nullptr;
  void* gathererContext = nullptr;
  std::chrono::steady_clock::time_point gatheredSince;
};

// Makes a line record for the transport (not registered, not connected).
Line* NewLine(int port, const Wiring& wiring, std::unique_ptr<Transport> transport);
// Closes the line: flushes, stops the reader thread, releases the host.
void CloseLine(Line* line);
// Registers a line for a port (tests); REQUIRES: the port has no line.
void RegisterLine(int port, Line* line);

// Decodes bytes from the host (telnet, UTF-8) into the input queue.
// REQUIRES: line->mu held.
void ReceiveFromHost(Line* line, const uint8_t* data, size_t size);
// Reads whatever the host has now; true when input arrived or the
// connection ended. REQUIRES: lock held.
bool ReadHostLocked(Line* line);
// The same after a wait said the host has something: `ended` when the wait
// saw the caller hang up (or the descriptor fail). Without it the read
// stops once the host has no more now. REQUIRES: lock held.
bool ReadReadyLocked(Line* line, bool ended);
// The connection is gone: hang up, drop unsent output and typed-ahead
// input, wake waiters. REQUIRES: lock held.
void MarkGoneLocked(Line* line);
// Calls the listener (when not stepping) and wakes idle waits; no lock held.
void NotifyInput(Line* line);
// Hands buffered output to the host (as LineFlush). REQUIRES: lock held.
void FlushOutputLocked(Line* line, std::unique_lock<std::mutex>& lk);

// The waits of a connection that can last (for a caller, for a dial, for
// the caller's terminal to answer): poll(2) on fd (-1: none) for events, up
// to timeoutMs (-1: no limit), that also ends once the host asks the
// program to end (pc/dos/system.h). The events seen on fd; 0 after the
// time, a signal or a request, which the caller then looks for with
// PendingTerminationRequest.
short WaitUnlessTerminated(int fd, short events, int timeoutMs);

// The caller's terminal (terminal.cc). The telnet options the line takes
// part in, for its wiring.
const telnet_telopt_t* TelnetOptions(const Wiring& wiring);
// Every telnet event passes here first: NAWS, TTYPE and CHARSET are kept,
// and the caller is known to speak telnet. REQUIRES: lock held.
void TerminalTelnetEvent(Line* line, const telnet_event_t* ev);
// After bytes from the caller (as received, before decoding): asks what
// the events called for, and takes a late cursor report out of the input.
// REQUIRES: lock held.
void TerminalAfterReceive(Line* line, const uint8_t* data, size_t size);
// At connect, before the reader starts: a terminal's size, then the
// fitting of the caller's terminal (terminal.h), which waits, with the lock
// released meanwhile, at most one second. REQUIRES: lock held.
void StartTerminalLocked(Line* line, std::unique_lock<std::mutex>& lk);
// A window-change signal since the last look: the terminal's size taken
// again; true when it changed. REQUIRES: lock held.
bool TerminalWindowLocked(Line* line);
// The descriptor that a window-change signal writes to, to wake the line's
// reader (-1: none); for a line whose window is its terminal's size.
void FollowTerminalWindow(Line* line, int wakeFd);
// Telnet begins: the protocol state, and with `offer` the line's opening
// (binary, echo, suppress-go-ahead). REQUIRES: lock held.
void BeginTelnetLocked(Line* line, bool offer);

}  // namespace pc
