// The local ANSI interpreter, which draws what the caller sees on the
// sysop's screen inside the output window, and LocalWrite, which shows
// local-only texts with "@X" colour codes and "@CLS@".
#pragma once

#include "kit/util/text.h"

struct AnsiState {
  Text AnsiPending;
  int16_t AnsiFore;
  int16_t AnsiBack;
  bool AnsiBold;
  bool AnsiBlink;
  bool AnsiReverse;
  bool AnsiChanged;
  int16_t AnsiSavedRow;
  int16_t AnsiSavedCol;
  int16_t AnsiParam;
  int16_t AnsiCol;
  int16_t AnsiRow;
};
extern AnsiState Ansi;

// Start values: nothing pending, saved position -1, colours 7 on 0, flags off.
void AnsiReset();
void AnsiFeed(char ch);
void AnsiPutChar(char ch);
void AnsiPutText(const Text& s);
void LocalWrite(const Text& s);
