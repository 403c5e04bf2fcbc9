// Key input and supervision: the kit's one waiting loop and the
// supervision pass that runs while it waits.
//
// Every end of the session found here goes through Terminate with exit
// code 0 and hang-up requested ("User timeout", "Lost carrier", "Forced
// logoff", "Usertime expired"); the sysop's exit key ends with 100.
//
// The host's termination requests (SIGTERM, SIGHUP, SIGINT, noted by pc/;
// see pc::AcceptTerminationRequests) end the session the same way at the
// next cycle of GetKey or pass of PollSession: SIGHUP in a session with a
// caller as "Lost carrier", every other as kStoppedByHost.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// The reason of an end that the host asked for.
inline constexpr const char kStoppedByHost[] = "Stopped by the host";

// Returns one character from the caller or the local keyboard and sets
// KeySource (1 local, 2 caller); a local extended key returns 0 and leaves
// its scan code to be read next with pc::ReadKey. When both ends have a key
// the caller's comes first. Checks the caller's time on every cycle and
// ends the session after the sixth change of the clock's minute without a
// key (the first cycle counts as one unless the minute is 0).
char GetKey();
// One supervision pass: carrier, a termination request, the once-a-minute
// event check, the screen blanker, the incoming-call alert. True when a
// local key is waiting; the key stays in the keyboard buffer. Its look at
// the keyboard gives up the processor for a moment when no key is there,
// but never while a character of the caller's waits (CallerCharWaiting):
// the loop that called takes it next, so that typed-ahead or pasted text
// goes as fast as the loop runs.
bool PollSession();
// True when GetKey has a character of the caller's to take at once: one
// put back, or, in a session with a caller, one at the port while the
// carrier is there.
bool CallerCharWaiting();
// PortCharReady, or a character put back: what the chats look at before
// they read the caller's character with GetKey.
bool CallerCharReady();
// The caller's next character if it comes within ms milliseconds, -1 when
// none does; sets KeySource to 2 when one came. Meanwhile GetKey's
// supervision runs (the caller's time, a termination request, the pass of
// PollSession) and the processor is given up until a character comes or
// the time is over; local keys stay in the keyboard. May end the session.
int GetCallerCharWithin(int ms);
// Puts back a character of the caller's that GetCallerCharWithin gave:
// GetKey returns it next, before anything else. REQUIRES: none is put
// back already.
void UngetCallerChar(char c);
// SecondsLeft := TimeAllowed less the whole clock minutes since StartTime
// (less the whole seconds since the session's start, for a session started
// from another board's drop file: SharedDropSecondsUsed); warns the caller once below 180 seconds; below 1 second, with
// TimeCheck, shows NOTIME (from another board's drop file, without NOTIME:
// the kit's "Your time is up.") and ends the session.
void CheckTimeLeft();
// SecondsLeft counted now as CheckTimeLeft counts it (and kept there),
// without its warning or its end: the caller's time for a door to show.
int32_t CountSecondsLeftNow();
// The supervision that runs where the kit is kept from GetKey for long:
// while output waits for a caller who reads nothing (kit/serial/sendwait.h)
// and inside a display line that runs long: a termination request, the
// carrier, the
// caller's time (ended without the NOTIME screen, which such a caller would
// not take either), and the sysop's hang-up (Alt-H) and exit (Alt-X) keys;
// any other key stays for GetKey. Does nothing without a session.
void SuperviseWhileSending();
// The display-file directory of the caller's language; a Language outside
// 1 to 5 takes the first directory.
Text LanguageDisplayPath();

}  // namespace molvan
