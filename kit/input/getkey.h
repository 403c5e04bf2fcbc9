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
// event check, the screen blanker, the incoming-call alert. True when a local key is waiting; the
// key stays in the keyboard buffer.
bool PollSession();
// SecondsLeft := TimeAllowed less the whole clock minutes since StartTime
// (less the seconds since then, for a session started from another board's
// drop file); warns the caller once below 180 seconds; below 1 second, with
// TimeCheck, shows NOTIME (from another board's drop file, without NOTIME:
// the kit's "Your time is up.") and ends the session.
void CheckTimeLeft();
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
