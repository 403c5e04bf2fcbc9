// The sysop's actions that the key handlers share.
#pragma once

void ToggleStatusLine();
void ToggleGraphics();
void ToggleCapture();
void InformationPageStep();
// PgUp and PgDn: 300 seconds more or less.
void AddTime();
void TakeTime();
// Alt-L: the caller goes on the blacklist and the session ends, when
// UserSession is set; otherwise nothing.
void LockOut();
void ViewLocalFile();
// Line chat of kind 1 (F1) or 2 (F2), and the split-screen chat.
void LineChat(int kind);
void SplitChat();
