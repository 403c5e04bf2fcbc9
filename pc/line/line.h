// What is wired to a serial port: the link between the PC's serial port
// (the emulated UART or the FOSSIL driver) and the caller on the host.
//
// Port n (1 to 8) is wired by the environment variable MOLVAN_COM<n>:
//   listen:HOST:PORT   answers one telnet caller; connecting waits for it
//   connect:HOST:PORT  dials out to a telnet endpoint
//   fd:N               an already connected socket passed in (telnet)
//   stdio              the caller on standard input and output, raw bytes
//   tty:DEVICE         a serial device; speed and format through termios,
//                      carrier, ring, CTS and DTR through the modem lines
// followed by options after commas:
//   raw       no telnet on a socket
//   telnet    telnet on a socket from the start (the default, but for a
//             socket a drop file hands over)
//   passive   on a socket: no telnet of the line's own until the peer sends
//             a telnet command; then telnet both ways (IAC doubled from
//             then on). A socket named by a drop file starts so.
//   utf8      the caller's terminal speaks UTF-8: code page 437 out becomes
//             UTF-8, UTF-8 in becomes code page 437
//   cp437     the caller's terminal speaks code page 437
//   nodetect  the session starts at once, code page 437 unless CHARSET
//             chooses otherwise later
//   detect    accepted for older setups: fitting is the default
//   naws      the caller's page length follows the window height that the
//             telnet client reports, or a terminal's own size
//             (pc/line/terminal.h)
// Unless utf8, cp437 or nodetect is given, the line fits the caller's
// terminal before the session starts (terminal.h): over telnet it waits for
// the answers to its NAWS, TTYPE and CHARSET questions, and unless CHARSET
// chose, it finds out whether the terminal speaks UTF-8 from the cursor's
// move over a test character (ESC [6n); at most one second in all, then
// code page 437. utf8 and cp437 skip both CHARSET and the cursor test.
// Tests wire an in-process loopback instead (loopback.h).
//
// A line carries bytes of code page 437 both ways. What the caller sends is
// queued until the port takes it; telnet commands are stripped from it.
// Over telnet the line offers binary, echo and suppress-go-ahead; a client
// that answers is then asked for its window size, terminal type and
// character set, which the line keeps (terminal.h).
// What the port sends is buffered and reaches the host when 48 KiB have
// gathered, on LineFlush, when the port polls or waits (LinePeek,
// LineWaitInput), with the first write after an idle wait brought input
// (an echo goes at once), when the program's thread waits idle (with what
// a gathering port holds), on close, at program end, and otherwise within
// a few milliseconds of the first unsent byte. A caller who has gone away is
// carrier loss, never a signal.
//
// A caller who stops reading cannot hold the program for good: output is
// buffered without waiting; from 64 KiB on the line is full (a port's
// transmitter shows busy, LineOutputFull) and a writer who goes on
// regardless waits for room at twice that; a caller who has taken no byte
// of waiting output for the stall
// limit (60 s) has lost the carrier, as has one whose telnet negotiation
// outruns what the line can send. A hang-up is noticed at once, however
// much typed-ahead input it follows: input beyond 64 KiB is dropped, as a
// UART's full buffer drops it, and what waits when the connection goes is
// dropped with it.
//
// Threads: a connected host line has a reader thread (unless stepping is
// on) that reads the host, flushes late output and calls the listener after
// input arrived or the modem lines changed. Every operation is safe from
// any thread. The listener runs with no line lock held, so it may call back
// into the line. Idle waits (pc/dos/idle.h) end when the caller types: a
// line without a listener is watched by the waiting thread itself, which
// reads what arrives (the reader leaves input alone meanwhile, so that a
// key wakes one thread); the reader thread wakes them after input arrived
// on a line with a listener; a line without a reader thread has its
// descriptor registered as an idle source. Late output is sent by the
// reader when a timer that the writer sets runs out, not by waking it for
// every write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

struct Line;

// The line wired to serial port `port` (1 to 8), created from MOLVAN_COM<port>
// on the first call and the same object afterwards; nullptr when the port
// is unwired (or its value cannot be used: a message on standard error says
// why). Creating a line does not connect it.
Line* WiredLine(int port);

// Wires port `port` (1 to 8) by value, a wiring as MOLVAN_COM<n> takes
// (the door's command line names one so): it takes precedence over
// MOLVAN_COM<port>. namedBy says where the value came from in messages
// ("-W"). REQUIRES: the port has not been used yet. False with the reason
// when the value is no wiring.
bool WirePort(int port, std::string_view value, std::string_view namedBy, std::string& error);
// True when fd is an open socket (a connection a board may pass on).
bool DescriptorIsSocket(int fd);
// True when fd is a socket connected to a peer (not a listening one).
bool DescriptorIsConnectedSocket(int fd);

// Makes the connection: listen waits for the caller, connect dials, tty
// opens the device. Does nothing when already done (also after a failed
// attempt or a hang-up: a line connects once). True when connected now.
// Neither wait outlasts a termination request from the host (pc/dos/
// system.h): the attempt then fails. Nor does the fitting of the caller's
// terminal (terminal.h) that follows a connection.
bool LineConnect(Line* line);
// True once LineConnect has made its one attempt (or the line was closed);
// takes no lock, for a port that asks before every character.
bool LineConnectTried(Line* line);
// Why the one attempt failed, after what named the wiring
// ("-W listen:127.0.0.1:2323: Address already in use"); empty when it has
// not failed. Nothing is written anywhere: the program reports it.
std::string LineConnectError(Line* line);

// Called after input arrived or the modem lines changed, on the thread
// that noticed (the reader thread, or the thread feeding a loopback).
// Not called while stepping is on.
using LineListener = void (*)(void* context);
void LineSetListener(Line* line, LineListener listener, void* context);

// Received bytes. Without a reader thread these read the host first.
size_t LineAvailable(Line* line);
// The next byte, taken out of the queue; -1 when none waits.
int LineTake(Line* line);
// The next byte, left in the queue; -1 when none waits. Hands the host
// the output it takes now.
int LinePeek(Line* line);
// Waits until a byte waits or the carrier is gone; true when a byte waits.
// Output goes on meanwhile.
bool LineWaitInput(Line* line);
// Drops every received byte that waits.
void LinePurgeInput(Line* line);

// Sends bytes (buffered).
void LineWrite(Line* line, uint8_t byte);
void LineWrite(Line* line, std::string_view bytes);
// As much of bytes as the line takes without waiting (up to its output
// limit); the number of bytes taken, 0 while it is full.
size_t LineWriteUpTo(Line* line, std::string_view bytes);
// Hands every buffered byte to the host, waiting as long as the host needs
// (no longer than the stall limit).
void LineFlush(Line* line);
// Drops the buffered bytes that have not reached the host.
void LinePurgeOutput(Line* line);
// Bytes buffered and not yet handed to the host.
size_t LinePendingOutput(Line* line);
// True while a write would wait: 64 KiB or more are unsent (a port's
// transmitter is busy until the caller takes some).
bool LineOutputFull(Line* line);
// LineWrite of one byte, then LineOutputFull, under one lock (a UART's
// write to its holding register and the look at the line that follows).
bool LineWriteFull(Line* line, uint8_t byte);
// A run of bytes (a UART's gathered output), then LineOutputFull, under
// one lock.
bool LineWriteRunFull(Line* line, std::string_view run);
// A port that gathers what it sends into runs before handing them over
// (the UART) registers how the line takes them: the line calls gather,
// with none of its locks held, once the port's run has waited as long as
// unsent output may (LineNoteGathered), and before it flushes or closes.
// gather hands what the port holds to LineWriteRunFull; with `wait` false
// it may pass while another hand-off is under way. It answers true when it
// handed anything over or passed: the line looks again a moment later.
using LineGatherer = bool (*)(void* context, bool wait);
// True, and the gatherer registered, when the line keeps the time for the
// port's runs (it has a reader thread); false, and nothing registered,
// otherwise: the port then hands every byte on at once.
bool LineSetGatherer(Line* line, LineGatherer gather, void* context);
// The port began a run: the line takes it within a few milliseconds, as it
// sends unsent output.
void LineNoteGathered(Line* line);
// The stall limit in milliseconds for every line (tests shorten it); 0
// puts the default back.
void SetLineStallLimit(int ms);

// Modem lines as the serial port sees them.
struct ModemLines {
  bool carrier = false;   // DCD: the connection is up
  bool ring = false;      // RI: a caller waits to be answered
  bool dsr = false;       // the modem is there
  bool cts = false;       // the modem takes data
};
ModemLines LineModem(Line* line);
// The modem lines, the received bytes waiting (as LineAvailable) and the
// bytes not yet handed to the host (as LinePendingOutput), read together
// under one lock: what a port's status register shows.
struct LineState {
  ModemLines modem;
  size_t available = 0;
  size_t pendingOutput = 0;
  bool outputFull = false;  // a write would wait (LineOutputFull)
};
LineState LineStatus(Line* line);
// LineWrite of one byte, then LineStatus, under one lock (a port's
// transmit call, which answers with the status).
LineState LineWriteStatus(Line* line, uint8_t byte);
// DTR and RTS from the port. Where the line has no DTR wire (a socket,
// stdio, a device without modem lines), dropping DTR ends the connection.
void LineSetDtr(Line* line, bool on);
void LineSetRts(Line* line, bool on);

// Speed and character format as the port was programmed: speed in bit/s,
// data bits 5 to 8, parity 'N', 'O' or 'E', stop bits 1 or 2. Only a tty
// line applies it (termios); every line remembers it.
struct LineFormat {
  long speed = 0;
  int dataBits = 8;
  char parity = 'N';
  int stopBits = 1;
  bool operator==(const LineFormat&) const = default;
};
void LineSetFormat(Line* line, const LineFormat& format);
LineFormat LineGetFormat(Line* line);

// Stepped mode for tests: lines connected afterwards have no reader thread
// and never call their listener; whoever drives the test reads the host
// through LinePoll (or implicitly through LineAvailable, LineTake, LinePeek).
void SetLineStepping(bool stepped);
bool LineStepping();
// Reads what the host has and hands it the output it takes, without
// waiting; true when anything arrived or the modem lines changed.
bool LinePoll(Line* line);

// Flushes and closes every line (an exit procedure runs this at program
// end). Lines stay known and act as hung up.
void LinesCloseAll();
// Tests: closes and forgets every line; pointers to lines become invalid.
void LinesReset();

// The description of a wiring value, for messages and tests: kind and
// address, options. False when the value is not a wiring.
struct Wiring {
  std::string kind;     // listen, connect, fd, stdio, tty
  std::string host;     // listen, connect
  std::string service;  // listen, connect: the port
  int fd = -1;          // fd
  std::string device;   // tty
  bool raw = false;
  bool telnet = false;   // telnet from the start, even where passive would hold
  bool passive = false;  // telnet only once the peer shows it
  bool utf8 = false;
  bool cp437 = false;
  bool detect = true;    // fit the terminal before the session (off: nodetect)
  bool naws = false;
};
bool ParseWiring(std::string_view value, Wiring& wiring, std::string* error = nullptr);

}  // namespace pc
