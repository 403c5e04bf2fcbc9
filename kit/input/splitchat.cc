// Split-screen chat: the sysop writes in the upper window, the caller in
// the lower one, each with word wrap and a scroll of its own; the frame
// comes from the display file SPLIT.
#include "kit/input/splitchat.h"

#include <cstdint>
#include <string>

#include "kit/console/statusline.h"
#include "kit/core/log.h"
#include "kit/core/nodestatus.h"
#include "kit/core/session.h"
#include "kit/input/callerkeys.h"
#include "kit/input/chat.h"
#include "kit/input/display.h"
#include "kit/input/getkey.h"
#include "kit/input/prompts.h"
#include "kit/input/sysop.h"
#include "kit/input/sysopkeys.h"
#include "kit/input/typedcharacter.h"
#include "kit/input/viewfile.h"
#include "kit/output/output.h"
#include "kit/util/util.h"
#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"

namespace molvan {

namespace {

struct ChatWindow {
  Str<80> PreviousLine;
  Str<80> CurrentLine;
  uint8_t Column;  // of the next character, from 2
  uint8_t Row;
  uint8_t FirstRow;
  uint8_t LastRow;
};

bool EndsWithBlank(const Str<80>& s) { return !s.empty() && s[s.size() - 1] == ' '; }

Text LastWord(const Text& line) {
  int count = 0;
  while (!WordAt(line, count + 1).empty()) ++count;
  return WordAt(line, count);
}

void RedrawFrame() { ShowFile(LanguageDisplayPath() + "\\SPLIT"); }

// The window restarts with its last two lines at its top.
void Scroll(ChatWindow& w, const Text& colour) {
  const Text blanks(std::string(77, ' '));
  for (int row = w.FirstRow; row <= w.LastRow; ++row) {
    CursorTo(2, row);
    Print(blanks);
  }
  CursorTo(2, w.FirstRow);
  PrintTyped(colour, w.PreviousLine);
  CursorTo(2, w.FirstRow + 1);
  PrintTyped(colour, w.CurrentLine);
  w.Column = 2;
  w.Row = uint8_t(w.FirstRow + 2);
}

void WrapWindow(ChatWindow& w, char c, const Text& colour) {
  Text word;
  if (!WordAt(w.CurrentLine, 2).empty() && c != ' ' && !EndsWithBlank(w.CurrentLine)) {
    word = LastWord(w.CurrentLine);
    CursorTo(w.Column, w.Row);
    ErasePrompt(word.size());
    w.CurrentLine.drop_back(word.size());
  }
  w.Column = 2;
  ++w.Row;
  if (w.Row > w.LastRow) Scroll(w, colour);
  w.PreviousLine = w.CurrentLine;
  w.CurrentLine = word;
  CursorTo(w.Column, w.Row);
  PrintTyped(colour, w.CurrentLine);
  w.Column = uint8_t(w.CurrentLine.size() + 2);
}

void TypeCharacter(ChatWindow& w, const ChatWindow& other, char c, const Text& colour) {
  if (c == 8) {
    if (w.Column > 2) {
      CursorTo(w.Column, w.Row);
      ErasePrompt(1);
      --w.Column;
      w.CurrentLine.drop_back(1);
    }
  } else if (c == 13) {
    w.Column = 2;
    ++w.Row;
    CursorTo(w.Column, w.Row);
  } else {
    if (w.Column > 78) WrapWindow(w, c, colour);
    CursorTo(w.Column, w.Row);
    ++w.Column;
    w.CurrentLine += c;
    PrintTyped(colour, Text(std::string_view(&c, 1)));
  }
  if (w.Row > w.LastRow) Scroll(w, colour);
  if (c == 13) {
    w.PreviousLine = w.CurrentLine;
    w.CurrentLine.clear();
    // The cursor waits where the other side writes next.
    CursorTo(other.Column, other.Row);
  }
}

void ViewThenRedraw() {
  ViewLocalFile();
  RedrawFrame();
}
void CaptureThenStatusLine() {
  ToggleCapture();
  DrawStatusLine();
}

using enum AfterKey;
using namespace pc::scan;

// Every extended key counts as 0 in the chat.
constexpr SysopKey kSplitChatKeys[] = {
    {kF1, kF1, NoAction, EndsChat},
    {kAltV, kAltV, Plain<ViewThenRedraw>, ReturnsZero},
    {kAltR, kAltR, Plain<RedrawFrame>, ReturnsZero},
    {kAltQ, kAltQ, Plain<CaptureThenStatusLine>, ReturnsZero},
};

// A local key read straight from the keyboard: ESC and F1 end the chat,
// Alt-V, Alt-R and Alt-Q act; extended keys count as 0.
char ReadSysopKey(bool& done) {
  const char key = pc::ReadKey();
  if (key == 27) {
    done = true;
  } else if (key == 0) {
    const uint8_t scan = uint8_t(pc::ReadKey());
    if (const SysopKey* row = FindSysopKey(kSplitChatKeys, scan)) {
      row->action(scan);
      if (row->then == EndsChat) done = true;
    }
  }
  return key;
}

}  // namespace

void SplitChat() {
  SessionState& s = *Root->Session;
  WriteLog("Sysop started splitchat.");
  WriteNodeStatus(17, Text());
  s.PagingOn = false;
  DropInfo.ChatPending = 0;
  DrawStatusLine();
  ChatLanguage();
  RedrawFrame();
  s.PagingOn = false;  // showing the frame turned it on again
  CursorTo(60, 11);
  Print(FitText(NodeConfig.SysopName, 13, true));
  CursorTo(60, 22);
  // The caller chose this name: shown as text, like everything typed.
  PrintTyped(Text(), FitText(DropInfo.UserName, 13, true));

  ChatWindow sysop{{}, {}, 2, 2, 2, 10};
  ChatWindow caller{{}, {}, 2, 12, 12, 21};
  ChatSide side = ChatSide::Caller;
  ChatSide previousSide = ChatSide::Sysop;
  Text colour = ChatColour(ChatSide::Caller);
  bool done = false;
  while (!done) {
    bool taken = false;
    char c = 0;
    if (PollSession()) {
      const char key = ReadSysopKey(done);
      if (const char typed = TypedCharacter(key); !done && typed) {
        c = typed;
        taken = true;
      }
      previousSide = side;
      side = ChatSide::Sysop;
    }
    if (CallerCharReady() && !DropInfo.LocalMode) {
      char key = GetKey();
      // A cursor or function key types nothing.
      if (s.KeySource == 2 && key == 27) key = CallerEscapeKey();
      // A character of the caller's that is not taken leaves the cycle to
      // the sysop's, side and all, when the sysop typed one.
      if (const char typed = TypedCharacter(key)) {
        c = typed;
        taken = true;
        previousSide = side;
        side = ChatSide::Caller;
      } else if (!taken) {
        previousSide = side;
        side = ChatSide::Caller;
      }
    }
    if (side != previousSide) colour = ChatColour(side);
    // Alt-V and Alt-R show display files, which turn paging back on;
    // inside the chat it stays off.
    s.PagingOn = false;
    if (!taken) continue;
    if (side == ChatSide::Sysop) TypeCharacter(sysop, caller, c, colour);
    else TypeCharacter(caller, sysop, c, colour);
  }

  PrintLine("@CLS@");
  s.PagingOn = true;
  WriteLog("Sysop ended splitchat.");
}

}  // namespace molvan
