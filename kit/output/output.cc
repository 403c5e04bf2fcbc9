// Print, PrintLine and the raw forms: the three sinks in their fixed order.
#include "kit/output/output.h"

#include "kit/core/session.h"
#include "kit/output/ansi.h"
#include "kit/output/ansichar.h"
#include "kit/output/callerwindow.h"
#include "kit/output/capture.h"
#include "kit/output/expand.h"
#include "kit/output/prompthook.h"
#include "kit/serial/port.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

// In a local session without capture the parts are drawn and nothing
// else: a text of colour codes alone is drawn as it is expanded, and the
// parts stay empty. `alongside`: the caller's own heap block.
bool DrawnAsExpanded(const Text& s, size_t alongside) {
  return DropInfo.LocalMode && !DropInfo.CaptureOn && ExpandColourCodesToScreen(s, alongside);
}

// Live expansion, local screen and capture copy; the caller's parts are
// left in l1 to l3. `tryDrawn`: unless the caller tried DrawnAsExpanded.
void ShowExpanded(const Text& s, Text& l1, Text& l2, Text& l3, bool line, bool tryDrawn = true) {
  if (tryDrawn && DrawnAsExpanded(s, 0)) {
    if (line) LocalAnsiWriteLine(Text("\r"));
    return;
  }
  ExpandMacros(s, l1, l2, l3, true);
  LocalAnsiWrite(l1);
  LocalAnsiWrite(l2);
  LocalAnsiWrite(l3);
  if (line) LocalAnsiWriteLine(Text("\r"));
  CaptureCopy(s, line);
}

void SendParts(const Text& l1, const Text& l2, const Text& l3) {
  PortSendString(l1.view());
  if (!l2.empty()) PortSendString(l2.view());
  if (!l3.empty()) PortSendString(l3.view());
}

void PrintParts(const Text& s, Text& l1, Text& l2, Text& l3, bool tryDrawn = true) {
  ShowExpanded(s, l1, l2, l3, false, tryDrawn);
  if (!DropInfo.LocalMode) SendParts(l1, l2, l3);
}

}  // namespace

void CountLine() {
  // A window report since the last line sets the page before this line
  // is counted; a line the caller's window wrapped counts as its rows.
  FollowCallerWindow();
  SessionState& session = *Root->Session;
  session.LineCount = uint8_t(session.LineCount + CallerLineRows());
  if (session.LineCount >= DropInfo.PageLength && session.PagingOn) {
    session.LineCount = 1;
    RunPageEndPrompt();
  }
}

void Print(const Text& s) {
  const Text text = s;
  Text l1, l2, l3;
  PrintParts(text, l1, l2, l3);
}

void PrintFromHeap(const Text& s) {
  // Drawn as expanded, the text needs no parts: the heap must only have
  // had room for them.
  if (DrawnAsExpanded(s, 3 * sizeof(Text))) return;
  const Text text = s;
  // The expansion empties its parts first: the block needs no clearing.
  Text* parts = static_cast<Text*>(pc::HeapAllocUncleared(3 * sizeof(Text)));
  for (int i = 0; i < 3; ++i) parts[i].len = 0;
  PrintParts(text, parts[0], parts[1], parts[2], false);
  pc::HeapFree(parts, 3 * sizeof(Text));
}

void PrintUnexpandedLocal(const Text& s) {
  LocalAnsiWrite(s);
  CaptureCopy(s, false);
}

void DrawUnexpandedLocal(std::string_view s) { AnsiFeedText(s); }

void PrintLine(const Text& s) {
  const Text text = s;
  Text l1, l2, l3;
  ShowExpanded(text, l1, l2, l3, true);
  if (!DropInfo.LocalMode) {
    SendParts(l1, l2, l3);
    PortSendLine(std::string_view());
  }
  CountLine();
}

// A raw text shows on the local screen in the colours in force on the
// caller's screen (the interpreter's), so that an echo looks the same at
// both ends even when the last colour code came after the last glyph.
void PrintRaw(const Text& s) {
  if (DropInfo.CaptureOn) CaptureWrite(s);
  pc::SetTextAttr(ColourAttribute());
  pc::WriteText(s.view());
  if (!DropInfo.LocalMode) PortSendString(s.view());
}

void PrintRawLine(const Text& s) {
  if (DropInfo.CaptureOn) CaptureWriteLine(s);
  pc::SetTextAttr(ColourAttribute());
  pc::WriteLine(s.view());
  if (!DropInfo.LocalMode) PortSendLine(s.view());
  FollowCallerWindow();
  Root->Session->LineCount = uint8_t(Root->Session->LineCount + CallerLineRows());
}

void LocalAnsiWrite(const Text& s) { AnsiFeedText(s.view()); }

void LocalAnsiWriteLine(const Text& s) {
  LocalAnsiWrite(s);
  pc::WriteText("\r\n");
}

void CursorLeft(int n) {
  Print("\x1b[" + IntToText(int16_t(n), 0) + "D");
}

void CursorTo(int x, int y) {
  Print("\x1b[" + IntToText(int16_t(y), 0) + ";" + IntToText(int16_t(x), 0) + "H");
}

}  // namespace molvan
