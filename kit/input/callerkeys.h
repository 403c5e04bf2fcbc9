// The caller's keys that begin with ESC: the cursor, editing and function
// keys of today's terminals, read whole so that none of their bytes is
// taken as typed text.
//
// The forms understood: CSI (ESC "[", parameter bytes 0x30-0x3F such as
// "1;5", one final byte: the arrows "A" to "D", the VT220 keys "1~" to
// "34~", xterm's and PuTTY's function keys, rxvt's "$", "^" and "@"
// keys), SS3 (ESC "O", perhaps parameters, one final byte: the arrows and
// F1 to F4 in application mode, PuTTY's VT100+ F1 to F12 as "P" to "["),
// and the Linux console's F1 to F5 (ESC "[[" and "A" to "E"). The four
// arrows (and rxvt's shifted and controlled ones, "a" to "d") set the
// ArrowFlags of their direction, whatever their modifiers; the keypad in
// application mode (SS3 "j" to "y", "X" and "M") types its character, "M"
// (Enter) as carriage return; every other key is taken whole and means
// nothing. An ESC followed by a byte that begins no sequence is ESC alone,
// and that byte is a key of its own; a byte that cannot go on a sequence
// begun (a control character, a byte above 0x7E) ends it: the sequence so
// far is dropped, and that byte is a key of its own too.
#pragma once

#include <cstdint>

namespace molvan {

// What a caller's key that began with ESC is.
enum class CallerKeyKind : uint8_t {
  Escape,     // ESC alone
  Arrow,      // a cursor key: arrows holds its ArrowFlags
  Character,  // a keypad key that types ch
  Other,      // any other key, or what was cut off: taken whole, means nothing
};
struct CallerKey {
  CallerKeyKind kind = CallerKeyKind::Escape;
  uint8_t arrows = 0;
  char ch = 0;
};

// The decoder, one byte at a time after the ESC; begins afresh as
// KeySequence{}.
enum class SequenceState : uint8_t { Esc, CsiStart, CsiParams, LinuxFKey, Ss3Start, Ss3Params };
struct KeySequence {
  SequenceState state = SequenceState::Esc;
  bool params = false;  // parameter bytes came
  int length = 0;       // bytes taken after the ESC
};
// Longer sequences are no key: the one that reaches this many bytes after
// the ESC is taken as it stands, and what follows is read afresh.
constexpr int kMaxSequenceBytes = 32;

enum class SequenceStep : uint8_t {
  More,    // the byte was taken; the key goes on
  Whole,   // the byte was taken and ends the key, which is in key
  Broken,  // the byte is not the key's: the key ended before it (in key), and the byte is read afresh
};
SequenceStep KeySequenceFeed(KeySequence& s, uint8_t byte, CallerKey& key);
// The key when nothing more comes: ESC alone, or a sequence cut off.
CallerKey KeySequenceCutOff(const KeySequence& s);

// The wait for each next byte of a key: about what a terminal needs to
// send the rest of one, short enough that ESC alone acts at once.
constexpr int kSequenceWaitMs = 100;

// Reads the rest of the caller's key whose ESC GetKey has just returned:
// each next byte is waited for up to kSequenceWaitMs with the session's
// supervision running (GetCallerCharWithin), and not at all when it is
// there already; a byte that is not the key's is put back for GetKey.
// Sets KeySource to 2. May end the session, as GetKey may.
CallerKey ReadCallerSequence();

// The character that the rest of a caller's key after its ESC gives to
// text (line input, the chats): 27 for ESC alone, a keypad key's
// character, 0 for every other key.
char CallerEscapeKey();

}  // namespace molvan
