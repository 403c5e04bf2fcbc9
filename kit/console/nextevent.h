// The node's event schedule, EVENTS.<node> in the board's system directory:
// which event comes next.
//
// The file holds one event per line, "hh:mm" followed by keywords (RESET,
// OFFHOOK, LOGOFF, ONHOOK, RUNDOOR, RUN, TYPE, CDPLAY, CDSTOP, BEEP, in any
// case); word 3 is the parameter of the keywords that take one. Lines
// beginning with ";" are comments.
#pragma once

namespace molvan {

// Puts the nearest event ahead of the current minute into NextEvent,
// counting forward through midnight. Lines for the current minute and for
// the time of LastEvent are passed over; of lines at the same distance the
// later one wins; a time that is not five characters counts as farthest
// away. A missing file, or one without a candidate line, leaves NextEvent
// unchanged. A read error ends the program through the run-time I/O error
// path.
void FindNextEvent();

}  // namespace molvan
