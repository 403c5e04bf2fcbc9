// Line chat: sysop and caller type into one shared line across the screen,
// each in a colour of their own, with word wrap at column 78 and the typing
// replacements of WORDWRAP.CFG.
#include "kit/input/linechat.h"

#include <cstdint>

#include "kit/console/statusline.h"
#include "kit/core/log.h"
#include "kit/core/nodestatus.h"
#include "kit/core/session.h"
#include "kit/input/callerkeys.h"
#include "kit/input/chat.h"
#include "kit/input/chatkey.h"
#include "kit/input/display.h"
#include "kit/input/getkey.h"
#include "kit/input/prompts.h"
#include "kit/input/typedcharacter.h"
#include "kit/output/output.h"
#include "kit/util/util.h"

namespace molvan {

namespace {

struct LineChatState {
  Text Line;  // the screen line as typed so far; the next column is its length + 1
  ChatSide Side = ChatSide::Sysop;
  ChatSide PreviousSide = ChatSide::Caller;
  Text Colour;
  int Column() const { return Line.size() + 1; }
};

Text LastWord(const Text& line) {
  int count = 0;
  while (!WordAt(line, count + 1).empty()) ++count;
  return WordAt(line, count);
}

// A printable character that would go to column 79 first moves the
// unfinished word to a new line.
void WrapLine(LineChatState& chat) {
  Text& line = chat.Line;
  const bool severalWords = !WordAt(line, 2).empty();
  const bool endsWithBlank = !line.empty() && line[line.size() - 1] == ' ';
  if ((severalWords || line[0] == ' ') && !endsWithBlank) {
    const Text word = LastWord(line);
    ErasePrompt(word.size());
    PrintLine(Text());
    line = word;
    PrintTyped(Text(), line);
  } else {
    PrintLine(Text());
    line.clear();
  }
}

void ApplyReplacements(LineChatState& chat, const Replacement* table, int entries) {
  Text& line = chat.Line;
  for (int i = 0; i < entries; ++i) {
    const Text& pattern = table[i].Pattern;
    const Text& substitute = table[i].Substitute;
    // An entry of blanks has no pattern and never matches.
    if (pattern.empty() || line.size() < pattern.size()) continue;
    if (!(UpperCase(Text(line.view().substr(line.size() - pattern.size()))) == pattern)) continue;
    ErasePrompt(pattern.size());
    line.drop_back(pattern.size());
    // The replacement is the sysop's own text from WORDWRAP.CFG.
    if (substitute.size() + chat.Column() > 78) {
      PrintLine(Text());
      Print(chat.Colour + substitute);
      line = substitute;
    } else {
      Print(chat.Colour + substitute);
      line += substitute;
    }
  }
}

void TypeCharacter(LineChatState& chat, char c, const Replacement* table, int entries) {
  if (chat.Column() > 78 && c != 13 && c != 8 && c != ' ') WrapLine(chat);
  if (c == 8) {
    if (chat.Column() > 1) {
      ErasePrompt(1);
      chat.Line.drop_back(1);
    }
  } else if (c == 13) {
    PrintLine(Text());
    chat.Line.clear();
  } else {
    PrintTyped(chat.Colour, Text(std::string_view(&c, 1)));
    chat.Line += c;
    ApplyReplacements(chat, table, entries);
  }
}

}  // namespace

void LineChat(int kind) {
  SessionState& s = *Root->Session;
  WriteLog("Sysop started linechat.");
  WriteNodeStatus(17, Text());
  Replacement table[kMaxReplacements];
  const int entries = LoadReplacements(NodeConfig.TextPath + "\\WORDWRAP.CFG", table);
  DropInfo.ChatPending = 0;
  DrawStatusLine();
  ChatLanguage();
  ShowFile(LanguageDisplayPath() + (kind == 2 ? "\\CHATSTA1" : "\\CHATSTAR"));

  LineChatState chat;
  s.PagingOn = false;  // no page-end prompt interrupts the chat
  chat.Colour = ChatColour(ChatSide::Sysop);
  bool done = false;
  while (!done) {
    bool taken = false;
    char c = 0;
    if (PollSession()) {
      // ChatKey reads through GetKey, which may hand over a waiting
      // character of the caller first; it counts as the sysop's, but only
      // the sysop's own ESC or F1 ends the chat.
      const char key = ChatKey();
      if (key == 27 && s.KeySource == 1) {
        done = true;
      } else if (const char typed = TypedCharacter(key)) {
        c = typed;
        taken = true;
      }
      chat.PreviousSide = chat.Side;
      chat.Side = ChatSide::Sysop;
    }
    if (CallerCharReady() && !DropInfo.LocalMode) {
      char key = GetKey();
      // A cursor or function key types nothing.
      if (s.KeySource == 2 && key == 27) key = CallerEscapeKey();
      if (const char typed = TypedCharacter(key)) {
        c = typed;
        taken = true;
      }
      chat.PreviousSide = chat.Side;
      chat.Side = ChatSide::Caller;
    }
    if (chat.Side != chat.PreviousSide) {
      chat.Colour = ChatColour(chat.Side);
      chat.PreviousSide = chat.Side;
    }
    // A display file shown on the way (Alt-V, a sysop macro) turns paging
    // back on; inside the chat it stays off.
    s.PagingOn = false;
    if (taken) TypeCharacter(chat, c, table, entries);
  }

  ShowFile(LanguageDisplayPath() + "\\CHATEND");
  s.PagingOn = true;
  WriteLog("Sysop ended linechat.");
}

}  // namespace molvan
