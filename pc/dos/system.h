// Process services as the kit's DOS run time gave them: the environment,
// the command line, the clock and delays, the heap arena and its free
// figure, and the program's end. Tests set the clock and catch the exit
// here, at the same seam the kit calls, so nothing of the kit needs a
// second path for them. When the program ends itself (Exit, a run-time
// error), the exit procedures run first, each once, newest first: what they
// put back (the terminal, the port, the line) is put back. A signal that
// ends it runs the signal-safe procedures instead, which put back what can
// be put back from a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pc {

// Environment variable, empty when unset.
std::string GetEnv(std::string_view name);
bool HasEnv(std::string_view name);

// Command line as DOS gave it: ParamStr(0) the program, 1.. the arguments.
void SetCommandLine(int argc, char** argv);
int ParamCount();
std::string ParamStr(int i);

// Local date and time. Tests set the clock (SetClock) and let it stand or
// run on; otherwise it is the host's local time.
struct DateTime {
  int year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  int hour, minute, second, hundredths;
};
DateTime Now();
// Milliseconds until the clock's next whole second (1 to 1000): what a
// wait for the next moment that the time of day can change needs. A clock
// that stands (SetClock without running) answers 1000.
int MsToNextSecond();
// Sets the clock to the given moment; with running, it goes on from there.
void SetClock(const DateTime& t, bool running = false);
// Moves the clock forward (a set one, or the host's as the kit sees it,
// until ResetClock).
void AdvanceClock(int seconds);
// Back to the host's clock.
void ResetClock();
// Milliseconds from an arbitrary origin on a clock that only goes forward
// (the host's steady clock: no step when the time of day is set or changes
// for daylight saving), for measuring how long something took. Where a
// test set the clock it is that clock's milliseconds, moved by
// AdvanceClock and Delay as the time of day is.
int64_t SteadyMs();

// Waits ms milliseconds (tests with a set, standing clock advance it
// instead of sleeping).
void Delay(int ms);

// Free heap memory in bytes, as the status line shows it: the kit's DOS
// heap is a fixed arena from which HeapAlloc takes blocks.
long MemAvail();
// Zero-filled; when the arena is used up, the heap overflow run-time error
// (RunError 203). HeapFree takes the size that was asked for.
void* HeapAlloc(size_t size);
// As HeapAlloc, for a block its taker fills before reading: not cleared.
void* HeapAllocUncleared(size_t size);
void HeapFree(void* p, size_t size);
// Whether HeapAlloc of blocks of these sizes, all held at once, would give
// them all rather than the run-time error: for a step that takes and gives
// back blocks only to find out.
bool HeapHasRoom(std::initializer_list<size_t> sizes);

// Exit procedures run, newest first, on every way out the program takes
// itself: Exit and RunError (and a return from main, for those that also
// register with atexit). Each runs at most once.
using ExitProc = void (*)();
void AddExitProc(ExitProc proc);

// A signal that ends the program (SIGSEGV, SIGABRT and the other fatal
// ones, or a termination request the program does not take) may strike
// anywhere, inside a lock too, so the exit procedures do not run then.
// What runs are these signal-safe procedures, newest first and each at
// most once: async-signal-safe steps only, such as putting a terminal back
// from a saved copy, shutting the caller's socket or removing a file being
// written. Then one line goes to the fatal-signal log and the signal ends
// the process as it would have.
void AddSignalSafeExitProc(ExitProc proc);
// The file (a DOS path) that a fatal signal appends its one line to,
// "hh:mm:ss  Ended by signal N" with a CR LF, as the node's log writes its
// entries; empty for none, and then the line (without the time) goes to
// standard error.
void SetFatalSignalLog(std::string_view dosPath);

// Termination requests: SIGTERM, SIGHUP and SIGINT. Until a program
// accepts them they end it at once, as the fatal signals do. Once accepted,
// the first one is only noted and any idle wait woken (IdleWake): the
// program sees it at its next poll through TerminationRequest and ends in
// its own order. A repeat within 3 seconds of the first is the same request
// (a board may signal again as the line goes); a request after that, while
// the first is still pending, ends the program at once, for a program that
// does not come back to its poll, unless the program's end has begun.
void AcceptTerminationRequests();
// The program's end has begun (Exit calls this; so does a program's own
// orderly end before its last steps): from now on every termination
// request is taken as already asked for, so the end runs to completion.
void BeginOrderlyEnd();
bool OrderlyEndBegun();
// The signal of the pending request; 0 when none.
int PendingTerminationRequest();
// A descriptor that is readable from the moment a request is noted until
// ResetTerminationRequests (-1 until requests are accepted): a wait that
// can last (for a caller, a dial, a terminal's answer) polls it beside its
// own and gives up on the request.
int TerminationRequestFd();
// Async-signal-safe, for the handlers that see these signals first (a
// front end's): notes sig as the request and wakes the idle wait. True
// when the request is taken (noted, a repeat of the pending one, or the
// end has begun already); false when requests are not accepted, or one has
// been pending for longer and the end has not begun: then the program must
// end now.
bool NoteTerminationRequest(int sig);
// Tests: forgets the pending request and the begun end, and stops
// accepting requests.
void ResetTerminationRequests();

// The one exit service: runs the exit procedures, restores the host
// terminal, closes what is wired and ends the process with the code.
[[noreturn]] void Exit(int code);

// Test seam: when set, Exit throws ProgramExit instead of ending the
// process (after the exit procedures ran), so a test sees the code and
// everything written before it.
struct ProgramExit {
  int code;
};
void SetExitThrows(bool throws);

}  // namespace pc
