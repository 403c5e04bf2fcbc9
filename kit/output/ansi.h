// The local ANSI interpreter, which draws what the caller sees on the
// sysop's screen inside the output window (drawing itself: ansichar.h).
//
// The interpreter knows the sequences the kit's colour codes, cursor
// macros and prompts produce and that display files commonly hold: cursor
// moves (A B C D H f), erase (J K), save and restore (s u) and colours (m).
// Anything else, parameters of three digits and sequences longer than 50
// characters are shown as their characters. Its state lives from start-up
// to the end of the program, so a sequence may arrive in pieces.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/util/text.h"

namespace molvan {

struct AnsiState {
  Text AnsiPending;       // the open sequence from its ESC; empty when none
  int16_t AnsiFore;       // PC colour 0-7, +8 once bold applied, +16 once blink applied
  int16_t AnsiBack;
  bool AnsiBold;
  bool AnsiBlink;
  bool AnsiReverse;
  bool AnsiChanged;       // attributes requested since the last character
  int16_t AnsiSavedRow;   // ESC [ s; -1 when none
  int16_t AnsiSavedCol;
  int16_t AnsiParam;      // scratch while a sequence is acted on
  int16_t AnsiCol;
  int16_t AnsiRow;
};
extern AnsiState Ansi;

// Start values: nothing pending, saved position -1, colours 7 on 0, flags
// off; AnsiCol and AnsiRow take the cursor's position.
void AnsiReset();
// The characters of s through the interpreter, one state machine in which
// each is collected into a sequence, acted on at its final letter, or
// drawn by AnsiPutChar. Runs of glyphs are drawn together, a sequence
// that lies whole in s is acted on in one step, and a colour sequence met
// before sets what it set then (same result, less work); s may end and
// start anywhere in a sequence.
void AnsiFeedText(std::string_view s);
// AnsiFeedText of the one character.
void AnsiFeed(char ch);
// AnsiFeedText of the colour sequence ColourSequenceOf(number), the kit's
// own: with nothing pending, the colours are set as the sequence set them
// the first time, without reading it again.
void AnsiColourSequence(int number);
// Text in which every "@" begins a colour code ("@", "X" or "x" and two
// characters) fed as AnsiFeedText of the text between the codes, each code
// as AnsiColourSequence of its sequence when `ansi` (nothing in plain
// text), in one pass.
void AnsiFeedColourCoded(std::string_view s, bool ansi);
// The next parameter of AnsiPending: -1 when none is left, 0 for an empty
// one. A parameter of three digits rejects the sequence: it is shown with
// `final` as text, AnsiPending is emptied and the result is -1.
int AnsiNextParam(char final);

}  // namespace molvan
