#include "kit/core/display.h"

#include <string>
#include <string_view>

#include "kit/core/kit.h"
#include "kit/core/session.h"
#include "kit/output/output.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace {

bool AnyVariantExists(const Text& name) {
  return FileExists(name + ".PCB") || FileExists(name + ".ANS") || FileExists(name + ".ASC");
}

// The "ALL" rule. ShowFile prefers the conference's own variant when one
// exists; ShowFilePlain keeps the given name when one of it exists.
Text ApplyAllRule(const Text& name, bool preferConference) {
  if (name.size() < 3 || UpperCase(Text(name.view().substr(name.size() - 3))) != "ALL") return name;
  Text conference = Text(name.view().substr(0, name.size() - 3)) + DropInfo.ConfCode;
  if (preferConference) return AnyVariantExists(conference) ? conference : name;
  return AnyVariantExists(name) ? name : conference;
}

bool HasExtension(const Text& name) {
  std::string_view s = name.view();
  size_t base = s.find_last_of("\\/:");
  size_t dot = s.rfind('.');
  return dot != std::string_view::npos && (base == std::string_view::npos || dot > base);
}

// The extension rule: a name without extension is the .PCB file when there
// is one, else the variant for the caller's display mode.
Text ResolveDisplayFile(const Text& name, bool preferConference) {
  Text file = ApplyAllRule(name, preferConference);
  if (HasExtension(file)) return file;
  if (FileExists(file + ".PCB")) return file + ".PCB";
  return file + "." + DropInfo.Graphics;
}

void PrintPiece(Text& piece) {
  if (!piece.empty()) PrintFromHeap(piece);
  piece.clear();
}

// One line through the full output, in pieces that fit a text; an ESC
// always begins a new piece so that its sequence is expanded whole.
void ShowLine(pc::TextFile& f, const Text& name) {
  Text piece;
  while (!pc::TextEoln(f)) {
    char c;
    pc::IoCheck(pc::TextReadChar(f, c), name.view());
    if (c == '\r' || c == '\n') continue;
    if (c == 27 || piece.size() == Text::capacity()) PrintPiece(piece);
    piece += c;
  }
  PrintPiece(piece);
  std::string lineEnd;
  pc::IoCheck(pc::TextReadLine(f, lineEnd), name.view());
}

}  // namespace

bool ShowFile(const Text& name) {
  SessionState& s = *Root->Session;
  Text file = ResolveDisplayFile(name, true);
  pc::TextFile f;
  bool opened = pc::TextOpenRead(f, file.view()) == 0;
  if (opened) {
    bool stopped = false;
    while (!pc::TextEof(f) && !stopped && !s.SkipDisplays) {
      ShowLine(f, file);
      if (!pc::TextEof(f)) PrintLine(Text());
      if (s.StopDisplay) {
        s.StopDisplay = false;
        stopped = true;
      }
    }
    pc::TextClose(f);
  }
  if (!s.PagingOn) s.LineCount = 1;
  s.PagingOn = true;
  return opened;
}

bool ShowFilePlain(const Text& name) {
  SessionState& s = *Root->Session;
  Text file = ResolveDisplayFile(name, false);
  pc::TextFile f;
  bool opened = pc::TextOpenRead(f, file.view()) == 0;
  if (opened) {
    bool stopped = false;
    while (!pc::TextEof(f) && !stopped && !s.SkipDisplays) {
      std::string line;
      pc::IoCheck(pc::TextReadLine(f, line, 255), file.view());
      PrintRawLine(Text(line));
      if (s.StopDisplay) {
        s.StopDisplay = false;
        stopped = true;
      }
    }
    pc::TextClose(f);
  }
  s.PagingOn = true;
  return opened;
}
